// NoteGrid: builds and edits the maps that NoteRelay plays through.

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <memory>

#include "editor/ormel_note_grid.h"
#include "ui/prompts.h"
#if defined(NOTEGRID_MIDI_DEVICES)
#include "relay/midi/midi_factory.h"
#else
#include "relay/midi/memory_midi_system.h"
#endif
#include "ui/desktop_files.h"
#include "ui/desktop_program.h"
#include "ui/message_boxes.h"

namespace {

void describeCommandLine(QCommandLineParser& parser) {
    ui::setUpDesktopProgram(parser, QStringLiteral("org.ormel.NoteGrid"),
                            QStringLiteral("Edits the maps that NoteRelay plays through."));
    parser.addPositionalArgument(QStringLiteral("map"), QStringLiteral("A map file to open."),
                                 QStringLiteral("[map]"));
}

}  // namespace

int main(int argc, char* argv[]) {
    ui::answerHelpAndVersion(argc, argv, describeCommandLine);  // they need no display
    QApplication app(argc, argv);
    QCommandLineParser parser;
    describeCommandLine(parser);
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fputs("NoteGrid: one map at a time (see NoteGrid --help)\n", stderr);
        return 2;
    }
#ifdef SIGXFSZ
    // A file-size limit makes a save fail with "Cannot create file", not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Without a display nobody can click a box: each is printed on stderr instead.
    ui::answerBoxesOnStderrWithoutDisplay();

#if defined(NOTEGRID_MIDI_DEVICES)
    // Without a MIDI system that answers, one without devices: the input list offers
    // only "(none)".
    const std::unique_ptr<engine::MidiSystem> midi = engine::makeMidiSystem("NoteGrid");
#else
    // Built without the MIDI libraries: nothing to listen to.
    const auto midi = std::make_unique<engine::MemoryMidiSystem>(0, 0);
#endif
    ui::QtPrompts prompts(ui::programTitle(QCoreApplication::applicationFilePath()));
    notegrid::TFormOrmelNoteGrid window(prompts, *midi, notegrid::defaultPlaces());
    prompts.setWindow(&window);
    window.adjustSize();
    ui::centreWindow(window);
    window.show();
    // Absolute, so that Save writes back where the map came from, not into Mappers.
    if (!files.isEmpty()) window.openMap(QFileInfo(files.first()).absoluteFilePath());
    return app.exec();
}
