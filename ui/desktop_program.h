#pragma once
// What both programs tell the desktop and the command line about themselves.

#include <QString>

class QCommandLineParser;

namespace ui {

// Gives the application its version, the id of its menu entry (`desktopId`, the name of
// its installed .desktop file without ".desktop") and the window icon of the same name
// from the icon theme; and adds --help and --version, with `description`, to `parser`,
// which the caller completes and processes.
void setUpDesktopProgram(QCommandLineParser& parser, const QString& desktopId,
                         const QString& description);

}  // namespace ui
