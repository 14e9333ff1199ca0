// NoteGrid: builds and edits the maps that NoteRelay plays through.

#include <QApplication>
#include <QScreen>

#include "editor/dialogs.h"
#include "editor/ormel_note_grid.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    notegrid::QtDialogs dialogs(notegrid::programTitle(QCoreApplication::applicationFilePath()));
    notegrid::TFormOrmelNoteGrid window(dialogs, notegrid::defaultMappersFolder());
    dialogs.setWindow(&window);
    window.adjustSize();
    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    return app.exec();
}
