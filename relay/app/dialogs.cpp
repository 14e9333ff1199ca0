#include "relay/app/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace noterelay {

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

// Start-up holds the busy cursor while it reports; the box itself shows the
// ordinary cursor, as system dialogs do.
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
void showBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    ArrowWhileAsking arrow;
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("noteRelayMessageBox"));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace

void QtDialogs::notice(const QString& text) {
    showBox(QMessageBox::NoIcon, title_, text);
}

void QtDialogs::errorBox(const QString& text) {
    showBox(QMessageBox::Critical, title_, text);
}

std::optional<QString> QtDialogs::openFile(const QString& preset) {
    ArrowWhileAsking arrow;
    QFileDialog dialog(window_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name need not exist: the load then finds no file and changes nothing.
    dialog.setFileMode(QFileDialog::AnyFile);
    // A pattern such as "*.map" (the first preset, or what the user types) filters the
    // list instead of naming a file, as in the system dialogs.
    const auto isPattern = [](const QString& name) {
        return name.contains('*') || name.contains('?');
    };
    const QFileInfo info(preset);
    if (info.isAbsolute()) dialog.setDirectory(info.absolutePath());
    if (isPattern(info.fileName())) {
        dialog.setNameFilter(info.fileName());
    } else if (!info.fileName().isEmpty()) {
        dialog.selectFile(info.fileName());
    }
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

}  // namespace noterelay
