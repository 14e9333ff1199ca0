#include "ui/message_boxes.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace ui {

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + '.';
    return message;
}

QString programTitle(const QString& programPath) {
    QString name = QFileInfo(programPath).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    if (dot > 0) name.truncate(dot);
    if (name.isEmpty()) return name;
    return name.left(1) + name.mid(1).toLower();
}

ArrowWhileAsking::ArrowWhileAsking() : active_(QApplication::overrideCursor() != nullptr) {
    if (active_) QApplication::setOverrideCursor(Qt::ArrowCursor);
}

ArrowWhileAsking::~ArrowWhileAsking() {
    if (active_) QApplication::restoreOverrideCursor();
}

int showMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                   QMessageBox::StandardButtons buttons, const QString& objectName) {
    ArrowWhileAsking arrow;
    QMessageBox box(icon, caption, text, buttons);
    if (!objectName.isEmpty()) box.setObjectName(objectName);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec();
}

bool isFilePattern(const QString& name) {
    return name.contains('*') || name.contains('?');
}

std::optional<QString> chooseFile(QFileDialog& dialog) {
    ArrowWhileAsking arrow;
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        const QFileInfo chosen(files.first());
        if (!isFilePattern(chosen.fileName())) return QDir::toNativeSeparators(files.first());
        dialog.setNameFilter(chosen.fileName());
        dialog.setDirectory(chosen.absolutePath());
        dialog.selectFile(QString());
    }
}

}  // namespace ui
