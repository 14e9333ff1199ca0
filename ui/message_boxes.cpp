/*
 * Puts questions and messages to the user, or answers them at once when nobody can. showMessageBox
 * and chooseFile both test gAnsweredOnStderr first and then print a line instead of opening
 * anything; otherwise they hold an ArrowWhileAsking until the dialog has closed. The other helpers
 * shape the titles and error texts such boxes carry.
 */
#include "ui/message_boxes.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <string>

#include "maps/ini_image.h"
#include "ui/desktop_files.h"
#include "ui/theme.h"

namespace ui {

QString errorBoxText(const QString& message) {
    // The empty test must come first, since back() needs a character. A closing bracket sorts
    // before ".", so a message ending in a reason in brackets gets no full stop.
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + '.';
    return message;
}

QString errorMessage(const std::exception& error) {
    return fileNameText(maps::errorText(error));
}

QString programTitle(const QString& programPath) {
    QString name = QFileInfo(programPath).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    // Only the last extension is cut, and a dot in first place is kept: "a.b.exe" gives "a.b",
    // while ".tool" stays whole.
    if (dot > 0) name.truncate(dot);
    for (const char* known : {"NoteRelay", "NoteGrid"}) {
        if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(known);
    }
    return name;
}

// active_ remembers whether an arrow was pushed, so the destructor pops only its own entry and the
// busy cursor beneath comes back.
ArrowWhileAsking::ArrowWhileAsking() : active_(QApplication::overrideCursor() != nullptr) {
    if (active_) QApplication::setOverrideCursor(Qt::ArrowCursor);
}

ArrowWhileAsking::~ArrowWhileAsking() {
    if (active_) QApplication::restoreOverrideCursor();
}

namespace {

// A plain bool without a lock, so it must stay on the window thread.
bool gAnsweredOnStderr = false;

// One line on stderr: what the box would have shown.
void printInsteadOfShowing(const QString& caption, const QString& text) {
    QString line = caption + QStringLiteral(": ") + text;
    // Line breaks become spaces, so a text of several lines still gives one line.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

void setBoxesAnsweredOnStderr(bool on) {
    gAnsweredOnStderr = on;
}

bool boxesAnsweredOnStderr() {
    return gAnsweredOnStderr;
}

void answerBoxesOnStderrWithoutDisplay() {
    const QString platform = QGuiApplication::platformName();
    // This can only switch the flag on; on other platforms an earlier setting stays.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        setBoxesAnsweredOnStderr(true);
    }
}

int showMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                   QMessageBox::StandardButtons buttons, const QString& objectName) {
    // Callers that offer Cancel get the cautious answer: QtPrompts::confirm returns false and
    // askToSave returns SaveChoice::Cancel, so nothing is taken as agreed.
    if (gAnsweredOnStderr) {
        printInsteadOfShowing(caption, text);
        // What closing the box answers.
        return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
    }
    // Declared before the box, so the arrow lasts until exec() has returned.
    ArrowWhileAsking arrow;
    QMessageBox box(icon, caption, text, buttons);
    if (!objectName.isEmpty()) box.setObjectName(objectName);
    box.setWindowModality(Qt::ApplicationModal);
    keepTitleInSight(&box);
    return box.exec();
}

bool isFilePattern(const QString& name) {
    return name.contains('*') || name.contains('?');
}

std::optional<QString> chooseFile(QFileDialog& dialog) {
    if (gAnsweredOnStderr) {
        printInsteadOfShowing(dialog.windowTitle(),
                              QStringLiteral("no file chosen (no one to ask)"));
        return std::nullopt;
    }
    ArrowWhileAsking arrow;
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        const QFileInfo chosen(files.first());
        // Just the last part of the path is tested, so a "?" in a folder name does not count as a
        // pattern.
        if (!isFilePattern(chosen.fileName())) return QDir::toNativeSeparators(files.first());
        // Typing "/maps/a*.map" sets the filter "a*.map" and the folder "/maps", then the loop
        // shows the dialog again.
        dialog.setNameFilter(chosen.fileName());
        dialog.setDirectory(chosen.absolutePath());
        dialog.selectFile(QString());
    }
}

}  // namespace ui
