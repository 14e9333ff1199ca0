#include "relay/app/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace noterelay {

namespace {

void showBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    ui::showMessageBox(icon, caption, text, QMessageBox::Ok, QStringLiteral("noteRelayMessageBox"));
}

}  // namespace

void QtDialogs::notice(const QString& text) {
    showBox(QMessageBox::NoIcon, title_, text);
}

void QtDialogs::errorBox(const QString& text) {
    showBox(QMessageBox::Critical, title_, text);
}

std::optional<QString> QtDialogs::openFile(const QString& preset) {
    QFileDialog dialog(window_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name need not exist: the load then finds no file and changes nothing.
    dialog.setFileMode(QFileDialog::AnyFile);
    // A pattern such as "*.map" (the first preset, or what the user types) filters the
    // list instead of naming a file, as in the system dialogs.
    const QFileInfo info(preset);
    if (info.isAbsolute()) dialog.setDirectory(info.absolutePath());
    if (ui::isFilePattern(info.fileName())) {
        dialog.setNameFilter(info.fileName());
    } else if (!info.fileName().isEmpty()) {
        dialog.selectFile(info.fileName());
    }
    return ui::chooseFile(dialog);
}

}  // namespace noterelay
