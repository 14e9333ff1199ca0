#include "ui/desktop_program.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include "version.h"

namespace ui {

void setUpDesktopProgram(QCommandLineParser& parser, const QString& desktopId,
                         const QString& description) {
    QApplication::setApplicationVersion(QStringLiteral(NOTERELAY_VERSION));
    QGuiApplication::setDesktopFileName(desktopId);
    QApplication::setWindowIcon(QIcon::fromTheme(desktopId));
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
}

}  // namespace ui
