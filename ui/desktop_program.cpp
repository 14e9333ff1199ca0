#include "ui/desktop_program.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <algorithm>
#include <iterator>
#include <string_view>

#include "version.h"

namespace ui {

void setUpDesktopProgram(QCommandLineParser& parser, const QString& desktopId,
                         const QString& description) {
    QCoreApplication::setApplicationVersion(QStringLiteral(NOTERELAY_VERSION));
    // The icon needs the platform, which --help and --version go without.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        QGuiApplication::setDesktopFileName(desktopId);
        QGuiApplication::setWindowIcon(QIcon::fromTheme(desktopId));
    }
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
}

void answerHelpAndVersion(int argc, char* argv[],
                          const std::function<void(QCommandLineParser&)>& describe) {
    static constexpr std::string_view kAnswered[] = {"-h",         "-?", "--help",
                                                     "--help-all", "-v", "--version"};
    bool asked = false;
    for (int i = 1; i < argc && !asked; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--") break;  // what follows are names, not options
        asked =
            std::find(std::begin(kAnswered), std::end(kAnswered), argument) != std::end(kAnswered);
    }
    if (!asked) return;
    QCoreApplication core(argc, argv);
    QCommandLineParser parser;
    describe(parser);
    // The whole command line as the program's own parser takes it, which ends here.
    if (parser.parse(QCoreApplication::arguments())) parser.process(core);
    // Options only the windowed program knows (Qt's own, such as -platform) stand beside
    // the question: it is answered all the same.
    if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
    parser.showHelp();
}

}  // namespace ui
