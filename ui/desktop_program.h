#pragma once
// What both programs tell the desktop and the command line about themselves.

#include <QString>
#include <functional>

class QCommandLineParser;

namespace ui {

// Gives the application its version, and, once a QApplication exists, the id of its menu
// entry (`desktopId`, the name of its installed .desktop file without ".desktop") and the
// window icon of the same name from the icon theme; and adds --help and --version, with
// `description`, to `parser`, which the caller completes and processes.
void setUpDesktopProgram(QCommandLineParser& parser, const QString& desktopId,
                         const QString& description);

// Answers --help and --version (also -h, -?, --help-all and -v) before the program needs
// a display: when the command line asks for one of them, prints the answer and ends the
// program without making a QApplication, whose platform would abort where no window can
// open; otherwise returns. `describe` sets up a parser as the program's own one is set
// up (setUpDesktopProgram and the positional arguments). Call first in main.
void answerHelpAndVersion(int argc, char* argv[],
                          const std::function<void(QCommandLineParser&)>& describe);

}  // namespace ui
