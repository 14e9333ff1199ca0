// NoteRelay: relays live MIDI notes through a map to up to four outputs.

#include <QApplication>
#include <QCommandLineParser>
#include <csignal>
#include <memory>

#include "relay/app/note_relay_window.h"
#include "relay/app/signal_closer.h"
#include "relay/midi/midi_factory.h"
#include "ui/desktop_files.h"
#include "ui/desktop_program.h"
#include "ui/message_boxes.h"
#include "ui/prompts.h"

namespace {

void describeCommandLine(QCommandLineParser& parser) {
    ui::setUpDesktopProgram(
        parser, QStringLiteral("org.ormel.NoteRelay"),
        QStringLiteral("Relays live MIDI notes through a map to up to four outputs."));
}

}  // namespace

int main(int argc, char* argv[]) {
    ui::answerHelpAndVersion(argc, argv, describeCommandLine);  // they need no display
    QApplication app(argc, argv);
    {
        QCommandLineParser parser;
        describeCommandLine(parser);
        parser.process(app);
    }
#ifdef SIGXFSZ
    // A file-size limit makes saving the settings fail with "Cannot create file", not
    // end the program before its notes are off.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Without a display nobody can click a box: each is printed on stderr instead.
    ui::answerBoxesOnStderrWithoutDisplay();
    // Before anything opens a device: a signal from here on ends the run politely.
    noterelay::SignalCloser closer;
    // JACK when a server runs, else ALSA. Made before the window, whose engine holds
    // devices of it.
    const std::unique_ptr<engine::MidiSystem> midi = engine::makeMidiSystem();
    ui::QtPrompts prompts(ui::programTitle(QCoreApplication::applicationFilePath()));

    int code = 0;
    {
        auto window = std::make_unique<noterelay::TformNoteRelay>(
            *midi, prompts, ui::relaySettingsPath(), ui::defaultMappersFolder());
        prompts.setWindow(window.get());
        closer.setWindow(window.get());  // closes it at once when a signal came already
        if (!closer.fired()) {
            ui::centreWindow(*window);
            window->show();
            code = app.exec();
        }
    }  // the window's destruction stops the clock, closes the devices and saves
    return code;
}
