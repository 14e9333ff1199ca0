#pragma once
// What NoteRelay and NoteGrid share about talking to the user: the error box text,
// the program title, message boxes without an owner, and file dialogs in which a
// pattern filters the list.

#include <QMessageBox>
#include <QString>
#include <exception>
#include <optional>

class QFileDialog;

namespace ui {

// The error box shows the error's message with a "." added when its last character
// sorts after ".", so "... value" ends with a full stop and "...!" stays as it is.
QString errorBoxText(const QString& message);

// What the user is told of an error: its message and, for a file error that knows why,
// the reason in brackets, as notemap prints it ("Cannot open file /x/song.map (not a
// regular file)"). The bytes are taken as fileNameText takes a file name: the message
// carries one.
QString errorMessage(const std::exception& error);

// The caption of the program's boxes: "NoteRelay" or "NoteGrid" whatever the letter
// case of the program file ("/usr/bin/notegrid" and "C:/Ormel/NOTEGRID.EXE" give
// "NoteGrid"); any other program file's name without folder and extension as it stands.
QString programTitle(const QString& programPath);

// Boxes that nobody can answer: once set (the program was told to stop by a signal,
// or it runs without a display), every box is printed on stderr as one line,
// "caption: text", and takes at once the answer that closing it gives (Cancel where
// it has one, else OK); a file dialog is cancelled the same way. So the program never
// waits for a click nobody can give. Window thread.
void setBoxesAnsweredOnStderr(bool on);
bool boxesAnsweredOnStderr();
// Sets it when the program runs on a platform without a display (offscreen). Call
// once the application object exists.
void answerBoxesOnStderrWithoutDisplay();

// A box without an owner window, modal to the whole program, showing the ordinary
// arrow even while a command holds the busy cursor. Returns the button pressed (or
// the one taken for it, see setBoxesAnsweredOnStderr).
int showMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                   QMessageBox::StandardButtons buttons, const QString& objectName = {});

// True for a name such as "*.map": it filters a file dialog's list, naming no file.
bool isFilePattern(const QString& name);

// Runs a prepared file dialog until the user picks a name that is no pattern (a
// typed pattern becomes the dialog's filter, as in the system dialogs) or cancels.
std::optional<QString> chooseFile(QFileDialog& dialog);

// Shows the ordinary arrow while it lives, if a command holds the busy cursor.
class ArrowWhileAsking {
public:
    ArrowWhileAsking();
    ~ArrowWhileAsking();
    ArrowWhileAsking(const ArrowWhileAsking&) = delete;
    ArrowWhileAsking& operator=(const ArrowWhileAsking&) = delete;

private:
    bool active_;
};

}  // namespace ui
