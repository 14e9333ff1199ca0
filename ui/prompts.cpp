#include "ui/prompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "ui/message_boxes.h"

namespace ui {

void Prompts::failed(const std::exception& error) {
    errorBox(errorBoxText(errorMessage(error)));
}

bool QtPrompts::confirm(const QString& text) {
    return showMessageBox(QMessageBox::NoIcon, QStringLiteral("Warning"), text,
                          QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void QtPrompts::notice(const QString& text) {
    showMessageBox(QMessageBox::NoIcon, title_, text, QMessageBox::Ok);
}

void QtPrompts::inputError(const QString& text) {
    showMessageBox(QMessageBox::NoIcon, QStringLiteral("Wrong Input"), text, QMessageBox::Ok);
}

void QtPrompts::errorBox(const QString& text) {
    showMessageBox(QMessageBox::Critical, title_, text, QMessageBox::Ok);
}

SaveChoice QtPrompts::askToSave(const QString& text) {
    switch (showMessageBox(QMessageBox::Warning, title_, text,
                           QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel)) {
        case QMessageBox::Save:
            return SaveChoice::Save;
        case QMessageBox::Discard:
            return SaveChoice::Discard;
        default:
            return SaveChoice::Cancel;
    }
}

std::optional<QString> QtPrompts::openFile(const QString& folder, const QString& fileName) {
    return chooseFile(false, folder, fileName);
}

std::optional<QString> QtPrompts::saveFile(const QString& folder, const QString& fileName) {
    return chooseFile(true, folder, fileName);
}

std::optional<QString> QtPrompts::chooseFile(bool save, const QString& folder,
                                             const QString& fileName) {
    QFileDialog dialog(window_);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The open dialog also returns a name that does not exist (a load then finds no file
    // and changes nothing); the save dialog does not warn about an existing file: the
    // program asks its own question.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilter(QStringLiteral("*.map"));
    // A pattern such as "*.map" filters the list instead of naming a file, as in the
    // system dialogs; so does a pattern the user types.
    const QFileInfo preset(fileName);
    dialog.setDirectory(!fileName.isEmpty() && preset.isAbsolute() ? preset.absolutePath()
                                                                   : folder);
    if (!fileName.isEmpty() && !isFilePattern(preset.fileName())) {
        dialog.selectFile(preset.fileName());
    }
    return ui::chooseFile(dialog);
}

}  // namespace ui
