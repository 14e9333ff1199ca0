// NoteRelay's status bar, activity lights, MIDI monitor, All Notes Off, map warnings
// and keys, through the real widgets with the in-memory MIDI system; boxes and file
// dialogs answered by FakePrompts.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "relay/app/midi_monitor.h"
#include "relay/app/note_relay_window.h"
#include "relay/app/panel_button.h"
#include "relay/app/status_panel.h"
#include "relay/midi/memory_midi_system.h"
#include "relay/midi/short_message.h"
#include "tests/support/all_notes_off.h"
#include "tests/support/fake_prompts.h"
#include "tests/support/window_parts.h"

using engine::MemoryMidiSystem;
using noterelay::ActivityLight;
using noterelay::TformNoteRelay;
using Sent = MemoryMidiSystem::Sent;
using testsupport::controllersOnAllChannels;

namespace {

// A reference to the function itself, so a call reads pack(status, data 1, data 2): pack(0x90, 60,
// 100) is note 60 on at velocity 100 on channel 1.
constexpr auto& pack = engine::packShortMessage;

// A run whose settings name these devices and, when given, this map.
struct Relay : apptest::RelayRun {
    // The device lines go in directly behind the [MidiOutDevices] header and directly before
    // [Mapper], so each must end in its own \r\n. The text may also open a further section, as the
    // test with [MidiInDevices] does.
    TformNoteRelay& start(const QByteArray& devices = "MidiPortOut1=1\r\nMidiPortOut2=2\r\n",
                          const QString& map = QString()) {
        // Without a map the value after LastUsedMapper= stays empty, which the window shows as "No
        // map loaded". A given name is first turned into a path of this run.
        return RelayRun::start("[MidiOutDevices]\r\n" + devices + "[Mapper]\r\nLastUsedMapper=" +
                               QFile::encodeName(map.isEmpty() ? QString() : path(map)) + "\r\n");
    }
};

// Note 60 to note 72 on slot 1 at once; note 62 to note 74 on slot 1 after 5 ms.
const QByteArray kMap =
    "[Col 1, Chan0]\r\n60=72\r\n62=74\r\n[Col 2, Chan0]\r\n60=1\r\n62=1\r\n"
    "[Col 3, Chan0]\r\n60=1\r\n62=1\r\n[Col 4, Chan0]\r\n60=100\r\n62=100\r\n"
    "[Col 5, Chan0]\r\n62=5\r\n[Col 6, Chan0]\r\n60=-1\r\n62=-1\r\n"
    "[Col 7, Chan0]\r\n60=-1\r\n62=-1\r\n";

// Reads the tooltips, because the labels' visible text is shortened when the status bar is narrow.
// Index 0 is the input, 1 to 4 are the output slots.
QStringList deviceTexts(const TformNoteRelay& w) {
    QStringList texts;
    for (QLabel* label : apptest::statusPanel(w)->LabelDevices) texts << label->toolTip();
    return texts;
}

// The monitor's lines without their ticks (the clock runs in real time).
QStringList monitorLines(const TformNoteRelay& w) {
    // Cuts the first 11 characters, which hold the tick, and folds the padding between columns
    // into single spaces, so the expected lines don't depend on column widths.
    QStringList lines;
    for (const QString& line : w.midiMonitor()->ListMonitor->toPlainText().split('\n')) {
        // Splitting an empty text gives one empty string. Skipping it makes a cleared monitor
        // compare equal to an empty list.
        if (!line.isEmpty()) lines << line.mid(11).simplified();
    }
    return lines;
}

}  // namespace

// The tests share no state: those that open a window make their own Relay, write the map files the
// window is to load at its start, and only then call start(). Where lights or monitor lines are
// compared, TimerActivity is stopped and ticked by hand, so its real-time ticks can't change the
// result between two checks.
class NoteRelayStatusTest : public QObject {
    Q_OBJECT

private slots:
    // By default Qt ends the application when its last visible window closes. Windows come and go
    // here within one process, so that is turned off.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void statusBarWithoutAMap() {
        Relay r;
        TformNoteRelay& w = r.start();
        QCOMPARE(apptest::statusPanel(w)->LabelMap->text(), QStringLiteral("No map loaded"));
        QVERIFY(apptest::statusPanel(w)->LabelMap->font().bold());
        QCOMPARE(apptest::statusPanel(w)->LabelClock->text(), QStringLiteral("Clock running"));
        // The settings name devices for slots 1 and 2 only. Slots 3 and 4 have no line and fall
        // back to device 0.
        QCOMPARE(deviceTexts(w), (QStringList{"Input: Memory In 0", "Output 1: Memory Out 1",
                                              "Output 2: Memory Out 2", "Output 3: Memory Out 0",
                                              "Output 4: Memory Out 0"}));
        // The accessible name carries the whole device name, while the visible text may be cut to
        // fit. That is why the text is compared by its beginning only.
        QCOMPARE(apptest::statusPanel(w)->LabelDevices[1]->accessibleName(),
                 QStringLiteral("1: Memory Out 1"));
        QVERIFY(apptest::statusPanel(w)->LabelDevices[1]->text().startsWith(
            QStringLiteral("1: Memory")));
        QVERIFY(apptest::statusPanel(w)->LabelTrouble->isHidden());
        // The window grows by the status bar; what stood above it stays.
        QCOMPARE(w.width(), 525);
        QCOMPARE(w.height(), 168 + w.statusBar()->sizeHint().height());
        // Stopping the clock closes the outputs as well, which the tooltip reports with ", closed"
        // behind the device name.
        apptest::action(w, "mnuStopClock")->trigger();
        QCOMPARE(apptest::statusPanel(w)->LabelClock->text(), QStringLiteral("Clock stopped"));
        QCOMPARE(deviceTexts(w).at(1), QStringLiteral("Output 1: Memory Out 1, closed"));
    }

    void statusBarWithALoadedMap() {
        Relay r;
        r.write(QStringLiteral("song.map"), kMap);
        // For an output, -1 picks the system's default device. The map is given as "song", without
        // its extension, and the label still names song.map.
        TformNoteRelay& w = r.start("MidiPortOut1=-1\r\n", QStringLiteral("song"));
        QCOMPARE(apptest::statusPanel(w)->LabelMap->text(), QStringLiteral("song.map"));
        QVERIFY(!apptest::statusPanel(w)->LabelMap->font().bold());
        QCOMPARE(deviceTexts(w).at(1), QStringLiteral("Output 1: Memory default output"));
    }

    void statusBarNamesAMissingOutput() {
        Relay r;
        // Device 99 doesn't exist in the memory system. The failure must give one error box for
        // slot 2 and leave the other slots' states alone.
        TformNoteRelay& w = r.start("MidiPortOut1=1\r\nMidiPortOut2=99\r\n");
        QCOMPARE(r.prompts.shown,
                 QStringList{"error: Unable to open port\nOutput 2: device 99 is not available."});
        // The other slots open on their own and the clock runs.
        QCOMPARE(apptest::statusPanel(w)->LabelClock->text(), QStringLiteral("Clock running"));
        QCOMPARE(deviceTexts(w), (QStringList{"Input: Memory In 0", "Output 1: Memory Out 1",
                                              "Output 2: device 99, missing",
                                              "Output 3: Memory Out 0", "Output 4: Memory Out 0"}));
        QCOMPARE(apptest::statusPanel(w)->Lights[2]->state(), ActivityLight::State::missing);
        QCOMPARE(apptest::statusPanel(w)->Lights[1]->state(), ActivityLight::State::open);
    }

    void statusBarSaysNotUsedAndKeepsMissingInSight() {
        Relay r;
        r.midi.addOutput("Studio Synthesizer With A Long Name:midi_in", 3);
        // The two kinds of port use different numbers: -1 means "not used" for the input but the
        // default device for an output, so an output is kept closed with -2.
        TformNoteRelay& w = r.start(
            "MidiPortOut1=1\r\nMidiPortOut2=-2\r\nMidiPortOut3=3\r\n"
            "MidiPortOut3Name=Studio Synthesizer With A Long Name:midi_in\r\n"
            "[MidiInDevices]\r\nMidiPortIn1=-1\r\n");
        const auto& labels = apptest::statusPanel(w)->LabelDevices;
        QCOMPARE(labels[0]->text(), QStringLiteral("In: not used"));
        QCOMPARE(labels[2]->text(), QStringLiteral("2: not used"));
        QCOMPARE(deviceTexts(w).at(2), QStringLiteral("Output 2: not used"));
        QCOMPARE(apptest::statusPanel(w)->Lights[2]->state(), ActivityLight::State::unused);
        QVERIFY(r.prompts.shown.isEmpty());  // kept closed on purpose: nothing to report
        // The long name is cut short; while it is missing, that word stays in sight.
        QVERIFY(labels[3]->text().startsWith(QStringLiteral("3: Studio")));
        // The window learns of the removal when its poll timer fires, so the test fires that timer
        // itself instead of waiting.
        r.midi.removeOutput("Studio Synthesizer With A Long Name:midi_in");
        apptest::tick(w, "TimerDevicePoll");
        // In the label "missing" stands before the name, so that shortening the name can't hide
        // it. The tooltip has room for the whole name and puts the word last.
        QVERIFY2(labels[3]->text().startsWith(QStringLiteral("3: missing: S")),
                 qPrintable(labels[3]->text()));
        QCOMPARE(deviceTexts(w).at(3),
                 QStringLiteral("Output 3: Studio Synthesizer With A Long Name:midi_in, missing"));
        QCOMPARE(apptest::statusPanel(w)->Lights[3]->state(), ActivityLight::State::missing);
    }

    void aLightLightsAfterAMessageAndGoesDark() {
        Relay r;
        r.write(QStringLiteral("song.map"), kMap);
        TformNoteRelay& w = r.start("", QStringLiteral("song"));
        apptest::part<QTimer>(w, "TimerActivity")->stop();  // the test ticks it
        // This tick gives a baseline: the input light is seen open first, so "lit" further down
        // must come from the injected note.
        apptest::tick(w, "TimerActivity");
        QCOMPARE(apptest::statusPanel(w)->Lights[0]->state(), ActivityLight::State::open);
        // The map sends note 60 to slot 1, so the lights of the input (0) and of output 1 must
        // light, while output 2, which got nothing, stays merely open.
        QVERIFY(r.midi.inject(0, pack(0x90, 60, 100)));
        apptest::tick(w, "TimerActivity");
        QCOMPARE(apptest::statusPanel(w)->Lights[0]->state(), ActivityLight::State::lit);
        QCOMPARE(apptest::statusPanel(w)->Lights[1]->state(), ActivityLight::State::lit);
        QCOMPARE(apptest::statusPanel(w)->Lights[2]->state(), ActivityLight::State::open);
        // The tick that saw the note has already passed. After kLitTicks more ticks without
        // traffic both lights must be back to open.
        for (int i = 0; i < noterelay::RelayStatusPanel::kLitTicks; ++i)
            apptest::tick(w, "TimerActivity");
        QCOMPARE(apptest::statusPanel(w)->Lights[0]->state(), ActivityLight::State::open);
        QCOMPARE(apptest::statusPanel(w)->Lights[1]->state(), ActivityLight::State::open);
    }

    void monitorShowsDecodedLinesQueuedOnesInReleaseOrder() {
        Relay r;
        r.write(QStringLiteral("song.map"), kMap);
        TformNoteRelay& w = r.start("", QStringLiteral("song"));
        apptest::part<QTimer>(w, "TimerActivity")->stop();
        QCOMPARE(apptest::action(w, "mnuMidiMonitor")->shortcut(),
                 QKeySequence(QStringLiteral("Ctrl+M")));
        apptest::action(w, "mnuMidiMonitor")->trigger();
        QVERIFY(w.midiMonitor()->isVisible());
        QVERIFY(!w.midiMonitor()->isModal());
        // Drops what was sent before this point, so that the count of two below covers just the
        // two mapped notes.
        r.midi.clearSent();
        // The delayed note goes in first on purpose. Its input line comes first, but its output
        // line must come last, behind that of note 60.
        QVERIFY(r.midi.inject(0, pack(0x90, 62, 100)));  // queued for 5 ms
        QVERIFY(r.midi.inject(0, pack(0x90, 60, 100)));  // at once
        // Runs the event loop until the delayed note is out as well. A tick before that would list
        // three lines instead of four.
        QTRY_COMPARE(r.midi.sent().size(), size_t{2});
        apptest::tick(w, "TimerActivity");
        // Note 62 (D4) becomes 74 (D5) and note 60 (C4) becomes 72 (C5). "at once" and "queued"
        // tell which way each took, and status 0x90 reads as channel 1.
        QCOMPARE(monitorLines(w), (QStringList{
                                      "In Ch 1 Note On D4 (62) vel 100",
                                      "In Ch 1 Note On C4 (60) vel 100",
                                      "Out 1 at once Ch 1 Note On C5 (72) vel 100",
                                      "Out 1 queued Ch 1 Note On D5 (74) vel 100",
                                  }));
        QCOMPARE(w.midiMonitor()->LabelDropped->text(), QStringLiteral("Nothing dropped"));

        // Paused: nothing new is listed; Clear empties the list.
        w.midiMonitor()->ButPause->click();
        // Listed, this note-off would add at least its input line, so a count still at 4 shows
        // that the pause holds.
        QVERIFY(r.midi.inject(0, pack(0x80, 60, 0)));
        apptest::tick(w, "TimerActivity");
        QCOMPARE(monitorLines(w).size(), 4);
        // The same button resumes. No tick comes between resuming and clearing, so nothing can be
        // added to the list in between.
        w.midiMonitor()->ButPause->click();
        w.midiMonitor()->ButClear->click();
        QCOMPARE(monitorLines(w), QStringList());

        // Closed: the engine stops filling the ring.
        w.midiMonitor()->close();
        QVERIFY(!w.engine().traffic().monitoring());
    }

    void monitorCountsWhatItsFullRingDropped() {
        Relay r;
        r.write(QStringLiteral("song.map"), kMap);
        TformNoteRelay& w = r.start("", QStringLiteral("song"));
        apptest::part<QTimer>(w, "TimerActivity")->stop();
        apptest::action(w, "mnuMidiMonitor")->trigger();
        // Asked from the ring rather than written as a number, so the test still fills it if its
        // size changes.
        const size_t capacity = w.engine().traffic().ring().capacity();
        // Two records a note (in and out), none read meanwhile.
        for (size_t i = 0; i < capacity; ++i) QVERIFY(r.midi.inject(0, pack(0x90, 60, 100)));
        apptest::tick(w, "TimerActivity");
        // With a capacity of 1000, for example, 1000 notes make 2000 records: 1000 fit and are
        // listed, the other 1000 are dropped. Listed lines and dropped count therefore both equal
        // the capacity. Note 60 suits this because the map sends it on without delay.
        QCOMPARE(w.midiMonitor()->ListMonitor->blockCount(), static_cast<int>(capacity));
        QCOMPARE(w.midiMonitor()->LabelDropped->text(),
                 QStringLiteral("%1 not listed: too many at once").arg(capacity));
    }

    void allNotesOffSwitchesOffHeldNotesAndEmptiesTheQueue_data() {
        QTest::addColumn<bool>("button");
        QTest::newRow("Tools menu") << false;
        QTest::newRow("status bar button") << true;
    }
    void allNotesOffSwitchesOffHeldNotesAndEmptiesTheQueue() {
        QFETCH(bool, button);
        Relay r;
        r.write(QStringLiteral("song.map"), kMap);
        TformNoteRelay& w = r.start(
            "MidiPortOut1=1\r\nMidiPortOut2=1\r\nMidiPortOut3=1\r\n"
            "MidiPortOut4=1\r\n",
            QStringLiteral("song"));
        // All four slots name device 1. With slots 2 to 4 closed, whatever that device receives
        // comes from slot 1, and the expected list holds each message once.
        w.engine().MidiOutputPort(2).setActive(false);  // only slot 1 stays open
        w.engine().MidiOutputPort(3).setActive(false);
        w.engine().MidiOutputPort(4).setActive(false);
        // The map turns this into note 72, so the note-off expected below is for 72, the note that
        // sounds on the output, not for 60.
        QVERIFY(r.midi.inject(0, pack(0x90, 60, 100)));
        // The map has entries for channel 1 alone, so this note holds nothing on an output and no
        // note-off for it is expected.
        QVERIFY(r.midi.inject(0, pack(0x93, 60, 100)));  // channel 4: not mapped
        w.engine().sendToSlot(1, 0x95, 40, 90);          // a second held note
        // Due 60000 ticks ahead, so it can't be released during the test. An empty queue
        // afterwards shows it was taken out, and as note 50 never sounded it must not get a
        // note-off either.
        w.engine().AddItemToHeap({0x90, 50, 100, 1, w.engine().tickCount() + 60000});
        // Must come after the notes are held and before the trigger, so that the comparison sees
        // just what All Notes Off sends.
        r.midi.clearSent();
        if (button) {
            apptest::statusPanel(w)->ButAllNotesOff->click();
        } else {
            apptest::action(w, "mnuAllNotesOff")->trigger();
        }
        // The whole sequence is compared, order included: note-offs for the held notes first, then
        // the controllers. The note-off keeps the channel of its note-on, so 0x95 is answered by
        // 0x85.
        std::vector<Sent> expected{{1, 0x80, 72, 0}, {1, 0x85, 40, 0}};
        const std::vector<Sent> controllers = controllersOnAllChannels(1);
        expected.insert(expected.end(), controllers.begin(), controllers.end());
        QCOMPARE(r.midi.sent(), expected);
        QCOMPARE(w.engine().queue().size(), 0u);
        // All Notes Off silences the outputs but leaves the relay working.
        QVERIFY(w.engine().ClockRunning());
        QCOMPARE(apptest::labelInfo(w)->text(), QStringLiteral("All notes switched off"));
    }

    void mapWarningsAfterEveryLoad_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("warning");
        // The length is given because the bytes contain zeros, where a plain C string would end.
        // The literal is split after \x7f because the E that follows would otherwise be read as
        // another hex digit.
        QTest::newRow("garbage") << QByteArray(
                                        "\x7f"
                                        "ELF\x02\x01\x01\0\0\0 not a map",
                                        12)
                                 << QStringLiteral("w.map: no map entries");
        // The values 5, 0 and 17 are the three counted, so the count runs across sections and
        // channels of the file.
        QTest::newRow("out of range")
            << QByteArray("[Col 3, Chan0]\r\n60=5\r\n61=0\r\n[Col 2, Chan9]\r\n1=17\r\n")
            << QStringLiteral("w.map: 3 values out of range");
        // A map without faults shows its bare file name, which the test below also takes as the
        // sign that the label must not be bold.
        QTest::newRow("clean") << kMap << QStringLiteral("w.map");
    }
    void mapWarningsAfterEveryLoad() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, warning);
        Relay r;
        r.write(QStringLiteral("w.map"), contents);
        // At start-up...
        TformNoteRelay& w = r.start("", QStringLiteral("w.map"));
        QCOMPARE(apptest::statusPanel(w)->LabelMap->text(), warning);
        QCOMPARE(apptest::statusPanel(w)->LabelMap->font().bold(),
                 warning != QStringLiteral("w.map"));
        // ...and from the File menu, after another map.
        r.write(QStringLiteral("song.map"), kMap);
        // The answers are used up in order, one for each file dialog. The second leaves out the
        // extension and must still load w.map.
        r.prompts.fileAnswers = {r.path(QStringLiteral("song.map")), r.path(QStringLiteral("w"))};
        apptest::action(w, "OpenNoteRelay1")->trigger();
        // The good map in between replaces the start-up warning, so the warning seen after the
        // next load must come from that load.
        QCOMPARE(apptest::statusPanel(w)->LabelMap->text(), QStringLiteral("song.map"));
        apptest::action(w, "OpenNoteRelay1")->trigger();
        QCOMPARE(apptest::statusPanel(w)->LabelMap->text(), warning);
        // Map warnings appear in the status bar alone and raise no message box.
        QCOMPARE(r.prompts.shown, QStringList());
    }

    void keysOpenHelpLoadAndExit() {
        Relay r;
        TformNoteRelay& w = r.start();
        QCOMPARE(apptest::action(w, "mnuHelp2")->shortcut(), QKeySequence(Qt::Key_F1));
        QCOMPARE(apptest::action(w, "OpenNoteRelay1")->shortcut(),
                 QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(apptest::action(w, "mnuExit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        w.show();
        // Qt gives a window's shortcuts their keys while that window is active, so the key clicks
        // have to wait for this.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_F1);
        // FakePrompts records the box instead of showing it, so F1 returns at once and the test
        // can go on.
        QCOMPARE(r.prompts.shown.size(), 1);
        QVERIFY(r.prompts.shown.at(0).startsWith("notice: This application uses mappers"));
        QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(r.prompts.fileDialogs.size(), 1);
    }

    // The clock and the panic button from the keyboard, wherever the focus is: the
    // panel's fields and buttons take no Ctrl key, and the panic key also works in the
    // monitor's window.
    void keysStartAndStopTheClockAndSwitchOffAllNotes_data() {
        QTest::addColumn<QString>("focus");  // an object name, or "monitor"
        QTest::addColumn<QString>("keys");   // as QKeySequence reads them, one after another
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("heldNoteOff");  // the held note got its note-off
        // Stopping the clock also switches off the held note, hence true in the last column.
        QTest::newRow("Ctrl+T in the note field stops the clock")
            << "SpinEditNoteNr"
            << "Ctrl+T"
            << "Running Stopped" << false << true;
        // The one note-off expected here belongs to the stop. Starting again must not send a
        // second.
        QTest::newRow("Ctrl+R starts it again") << "SpinEditNoteNr"
                                                << "Ctrl+T Ctrl+R"
                                                << "Now Running..." << true << true;
        // An empty label means that the text stays as it was. The held note stays on, which shows
        // that the outputs were not closed and reopened.
        QTest::newRow("Ctrl+R while it runs changes nothing") << "SpinEditMidChan"
                                                              << "Ctrl+R"
                                                              << "" << true << false;
        QTest::newRow("panic in the note field") << "SpinEditNoteNr"
                                                 << "Ctrl+Shift+Space"
                                                 << "All notes switched off" << true << true;
        // Space alone presses a button that has the focus, so here the shortcut has to win over
        // the button's own use of that key.
        QTest::newRow("panic on the note button") << "ButNoteOnOff"
                                                  << "Ctrl+Shift+Space"
                                                  << "All notes switched off" << true << true;
        // The key is typed in the monitor, but the label checked afterwards is the one in the main
        // window.
        QTest::newRow("panic in the MIDI monitor") << "monitor"
                                                   << "Ctrl+Shift+Space"
                                                   << "All notes switched off" << true << true;
    }
    void keysStartAndStopTheClockAndSwitchOffAllNotes() {
        QFETCH(QString, focus);
        QFETCH(QString, keys);
        QFETCH(QString, label);
        QFETCH(bool, running);
        QFETCH(bool, heldNoteOff);
        Relay r;
        TformNoteRelay& w = r.start();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QWidget* target = nullptr;
        // The monitor has to be opened and become the active window before its list can take the
        // focus. The other rows name a widget of the main window, found by its object name.
        if (focus == "monitor") {
            apptest::action(w, "mnuMidiMonitor")->trigger();
            target = w.midiMonitor()->ListMonitor;
            w.midiMonitor()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w.midiMonitor()));
        } else {
            target = w.findChild<QWidget*>(focus);
        }
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        // Sent once the focus is settled and then cleared from the record, so a note-off found
        // later was caused by the keys.
        w.engine().sendToSlot(1, 0x90, 40, 90);  // a note held on slot 1 (device 1)
        r.midi.clearSent();
        const QString before = apptest::labelInfo(w)->text();
        // A blank separates the shortcuts, which works because the space key is spelled "Space" in
        // them. "Ctrl+T Ctrl+R" gives two key clicks, sent in that order.
        for (const QString& key : keys.split(' ')) {
            const QKeyCombination combination = QKeySequence(key)[0];
            QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
        }
        QCOMPARE(apptest::labelInfo(w)->text(), label.isEmpty() ? before : label);
        QCOMPARE(w.engine().ClockRunning(), running);
        const std::vector<Sent> sent = r.midi.sent();
        // Counts this one note-off instead of comparing the whole list, because All Notes Off
        // sends controllers too. The exact count also catches a note-off sent twice.
        QCOMPARE(std::count(sent.begin(), sent.end(), Sent{1, 0x80, 40, 0}), heldNoteOff ? 1 : 0);
        QCOMPARE(r.prompts.shown, QStringList());
    }

    // Help lists every key the menus have.
    void helpNamesEveryShortcut() {
        Relay r;
        TformNoteRelay& w = r.start();
        const QString help = noterelay::helpText();
        QStringList keys;
        // Searches the window's children at all depths. Actions without a shortcut simply add
        // nothing in the inner loop.
        for (const QAction* item : w.findChildren<QAction*>()) {
            for (const QKeySequence& key : item->shortcuts()) {
                keys << key.toString(QKeySequence::PortableText);
                // The blank behind the key stops a longer name from passing for a shorter one: "F1
                // " isn't found in "F10 ".
                QVERIFY2(help.contains(keys.last() + ' '), qPrintable(keys.last()));
            }
        }
        keys.sort();
        // Sorted as text, so Ctrl+Shift+Space comes before Ctrl+T. Repeats are not removed, so a
        // key given to two actions fails here, and a new shortcut has to be added both to this
        // list and to the help text.
        QCOMPARE(keys, QStringList({"Ctrl+D", "Ctrl+M", "Ctrl+O", "Ctrl+Q", "Ctrl+R",
                                    "Ctrl+Shift+Space", "Ctrl+T", "F1", "F5"}));
    }

    void tabGoesThroughTheSendPanelLeftToRight() {
        Relay r;
        TformNoteRelay& w = r.start();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        apptest::field(w, "SpinEditMidChan")->setFocus();
        QStringList order;
        // The name is noted before Tab is pressed, so nine rounds cover the nine stops of the
        // panel, and where the ninth Tab leads is not checked.
        for (int i = 0; i < 9; ++i) {
            order << QApplication::focusWidget()->objectName();
            // Tab goes to whichever widget has the focus now, so the walk follows the window's
            // real tab order.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order,
                 (QStringList{"SpinEditMidChan", "SpinEditPort", "SpinEditNoteNr", "ButNoteOnOff",
                              "SpinEditPatchNr", "ButSendPatch", "SpinEditControlNr",
                              "SpinEditControlValue", "ButSendControl"}));
    }
};

// Supplies main(), which makes the QApplication and runs the private slots. The .moc include that
// follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(NoteRelayStatusTest)
#include "noterelay_status_test.moc"
