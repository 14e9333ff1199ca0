#include "editor/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace notegrid {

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

namespace {

// A command may hold the busy cursor while it asks something; the box itself shows
// the ordinary cursor, as system dialogs do.
class ArrowWhileAsking {
public:
    ArrowWhileAsking() : active_(QApplication::overrideCursor() != nullptr) {
        if (active_) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowWhileAsking() {
        if (active_) QApplication::restoreOverrideCursor();
    }
    ArrowWhileAsking(const ArrowWhileAsking&) = delete;
    ArrowWhileAsking& operator=(const ArrowWhileAsking&) = delete;

private:
    bool active_;
};

// Boxes have no owner window: they are modal to the whole program.
int showBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
            QMessageBox::StandardButtons buttons) {
    ArrowWhileAsking arrow;
    QMessageBox box(icon, caption, text, buttons);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec();
}

}  // namespace

bool QtDialogs::confirm(const QString& text) {
    return showBox(QMessageBox::NoIcon, QStringLiteral("Warning"), text,
                   QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void QtDialogs::notice(const QString& text) {
    showBox(QMessageBox::NoIcon, title_, text, QMessageBox::Ok);
}

void QtDialogs::inputError(const QString& text) {
    showBox(QMessageBox::NoIcon, QStringLiteral("Wrong Input"), text, QMessageBox::Ok);
}

void QtDialogs::errorBox(const QString& text) {
    showBox(QMessageBox::Critical, title_, text, QMessageBox::Ok);
}

std::optional<QString> QtDialogs::openFile(const QString& folder, const QString& fileName) {
    return chooseFile(false, folder, fileName);
}

std::optional<QString> QtDialogs::saveFile(const QString& folder, const QString& fileName) {
    return chooseFile(true, folder, fileName);
}

std::optional<QString> QtDialogs::chooseFile(bool save, const QString& folder,
                                             const QString& fileName) {
    ArrowWhileAsking arrow;
    QFileDialog dialog(window_);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The open dialog also returns a name that does not exist; the save dialog does not
    // warn about an existing file: the program asks its own question.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilter(QStringLiteral("*.map"));
    // A pattern such as "*.map" filters the list instead of naming a file, as in the
    // system dialogs; so does a pattern the user types.
    const auto isPattern = [](const QString& name) {
        return name.contains('*') || name.contains('?');
    };
    const QFileInfo preset(fileName);
    dialog.setDirectory(!fileName.isEmpty() && preset.isAbsolute() ? preset.absolutePath()
                                                                   : folder);
    if (!fileName.isEmpty() && !isPattern(preset.fileName())) dialog.selectFile(preset.fileName());
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        const QFileInfo chosen(files.first());
        if (!isPattern(chosen.fileName())) return QDir::toNativeSeparators(files.first());
        dialog.setNameFilter(chosen.fileName());
        dialog.setDirectory(chosen.absolutePath());
        dialog.selectFile(QString());
    }
}

}  // namespace notegrid
