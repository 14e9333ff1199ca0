// NoteRelay's main window and device dialog, driven through their real widgets with
// the in-memory MIDI system; boxes and file dialogs answered by FakePrompts.

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "maps/file_path.h"
#include "maps/map_file.h"
#include "relay/app/map_set_dialog.h"
#include "relay/app/note_relay_window.h"
#include "relay/app/panel_button.h"
#include "relay/app/select_midi_devices.h"
#include "relay/app/signal_closer.h"
#include "relay/app/status_panel.h"
#include "relay/midi/gm_names.h"
#include "relay/midi/memory_midi_system.h"
#include "relay/midi/short_message.h"
#include "tests/support/fake_prompts.h"
#include "tests/support/unreadable_files.h"
#include "tests/support/window_parts.h"
#include "ui/desktop_files.h"
#include "ui/message_boxes.h"
#include "ui/prompts.h"

using engine::MemoryMidiSystem;
using noterelay::TFormMapSet;
using noterelay::TformNoteRelay;
using noterelay::TFormSelectMidiDevices;

namespace {

// A settings file written where none was, after a run on the first devices: the
// numbers, then the names of the devices they stood for.
const QByteArray kNewSettings =
    "[MidiInDevices]\r\nMidiPortIn1=0\r\nMidiPortIn1Name=Memory In 0\r\n\r\n"
    "[MidiOutDevices]\r\nMidiPortOut1=0\r\nMidiPortOut2=0\r\nMidiPortOut3=0\r\nMidiPortOut4=0\r\n"
    "MidiPortOut1Name=Memory Out 0\r\nMidiPortOut2Name=Memory Out 0\r\n"
    "MidiPortOut3Name=Memory Out 0\r\nMidiPortOut4Name=Memory Out 0\r\n"
    "\r\n[Mapper]\r\nLastUsedMapper=\r\n\r\n";
// The same written from the defaults, without names.
const QByteArray kDefaultSettings =
    "[MidiInDevices]\r\nMidiPortIn1=0\r\nMidiPortIn1Name=\r\n\r\n"
    "[MidiOutDevices]\r\nMidiPortOut1=0\r\nMidiPortOut2=0\r\nMidiPortOut3=0\r\nMidiPortOut4=0\r\n"
    "MidiPortOut1Name=\r\nMidiPortOut2Name=\r\nMidiPortOut3Name=\r\nMidiPortOut4Name=\r\n"
    "\r\n[Mapper]\r\nLastUsedMapper=\r\n\r\n";

// Note 60 on channel 1, which the small map turns into note 72.
const uint32_t kNoteOn60 = engine::packShortMessage(0x90, 60, 100);

// A file that cannot be opened reads as a marker text and an empty one as empty bytes, so a
// comparison can tell "not written" from "written empty".
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// The parent folders are made first: the settings file lies in a subfolder that a fresh temporary
// folder does not have.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // QVERIFY returns from this helper alone. The test is marked as failed, but the caller goes on
    // with its next line.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Replaces `to` by `from` in one step, as a program saves: rename(2) on Linux, a
// replacing MoveFileEx on Windows (where std::rename refuses an existing file).
bool renameOver(const QString& from, const QString& to) {
    // With an error code the rename reports failure instead of throwing, so the caller can check
    // the result with QVERIFY.
    std::error_code error;
    // Both names go through the same conversions as the program's own map names, so a name with
    // non-ASCII characters means the same file to the test and to the window.
    std::filesystem::rename(maps::filePath(ui::fileNameBytes(from)),
                            maps::filePath(ui::fileNameBytes(to)), error);
    return !error;
}

// "d0 90 40 64 | d3 80 40 00": device, then the three bytes in hex.
QString describe(const std::vector<MemoryMidiSystem::Sent>& sent) {
    // Nothing sent gives an empty string, which the tests compare with to show that no message
    // went out. The order is the order of sending.
    QStringList parts;
    for (const auto& s : sent) {
        parts << QStringLiteral("d%1 %2 %3 %4")
                     .arg(s.device)
                     .arg(s.status, 2, 16, QLatin1Char('0'))
                     .arg(s.data1, 2, 16, QLatin1Char('0'))
                     .arg(s.data2, 2, 16, QLatin1Char('0'))
                     .toUpper()
                     .replace(QLatin1Char('D'), QLatin1Char('d'));
    }
    return parts.join(QStringLiteral(" | "));
}

QString onOff(bool enabled) {
    return enabled ? QStringLiteral("on") : QStringLiteral("off");
}

// The clock menu items, the device item and the status line in one line.
QString menuState(const TformNoteRelay& w) {
    // All six texts go in with one call of arg, so a percent sign inside a menu text would not be
    // taken for a place to fill.
    return QStringLiteral("start=%1(%2) stop=%3(%4) devices=%5 label=%6")
        .arg(apptest::action(w, "mnuStartClock")->text(),
             onOff(apptest::action(w, "mnuStartClock")->isEnabled()),
             apptest::action(w, "mnuStopClock")->text(),
             onOff(apptest::action(w, "mnuStopClock")->isEnabled()),
             onOff(apptest::action(w, "mnuSelectDevices")->isEnabled()),
             apptest::labelInfo(w)->text());
}

// The two states differ in which of the clock items can be chosen and in the status line. The
// device item stays on in both, as devices may be changed while the clock runs. The ampersands are
// the menu's shortcut marks and part of the text compared.
const QString kRunning = QStringLiteral(
    "start=Clock i&s running...(off) stop=S&top Clock...(on) devices=on label=Now Running...");
const QString kStopped = QStringLiteral(
    "start=&Start Clock...(on) stop=Clock is s&topped...(off) devices=on label=Running Stopped");

// One run of NoteRelay in a temporary folder: the settings file, a maps folder and
// the in-memory MIDI system.
struct Relay {
    // Members are destroyed in reverse order, so the window goes first, while the folder, the MIDI
    // system and the prompts still exist. It needs all three then: it closes its devices, saves
    // the settings and reports a failure to save. Keep the window last.
    QTemporaryDir dir;
    MemoryMidiSystem midi;
    FakePrompts prompts;
    std::unique_ptr<TformNoteRelay> window;

    // The devices are named by their numbers, "Memory Out 0" to "Memory Out 7" and "Memory In 0"
    // by default. Tests that need a second keyboard, or none, pass the number of inputs.
    explicit Relay(int outputs = 8, int inputs = 1) : midi(outputs, inputs) {}
    // Names as the window shows them: with the system's own separators.
    QString settingsPath() const {
        return QDir::toNativeSeparators(dir.filePath(QStringLiteral("Ormel/MidiPortSettings.ini")));
    }
    QString mappersFolder() const {
        return QDir::toNativeSeparators(dir.filePath(QStringLiteral("Mappers")));
    }
    QString path(const QString& name) const { return QDir::toNativeSeparators(dir.filePath(name)); }
    // Call this before start, since the window reads its settings as it is constructed.
    void writeSettings(const QByteArray& text) { writeFile(settingsPath(), text); }
    QByteArray settingsText() const { return readFile(settingsPath()); }

    // Constructing the window reads the settings, loads the map or map set and starts the clock. A
    // second run needs end first: the assignment destroys the old window after the new one is
    // built, so the new one would read the settings before the old one had saved them.
    TformNoteRelay& start() {
        window = std::make_unique<TformNoteRelay>(midi, prompts, settingsPath(), mappersFolder());
        return *window;
    }
    // Destroying the window closes the devices and writes the settings. Tests look at the saved
    // file after this call; a reference returned by start is dangling from here on.
    void end() { window.reset(); }
};

// A map file that sets only To of channel 1, note 60.
const QByteArray kSmallMap = "[Col 1, Chan0]\r\n60=72\r\n";
// Channel 1, note 60 plays note 72 on channel 1 through slot 1, at once.
const QByteArray kPlayMap =
    "[Col 1, Chan0]\r\n60=72\r\n[Col 2, Chan0]\r\n60=1\r\n[Col 3, Chan0]\r\n60=1\r\n"
    "[Col 4, Chan0]\r\n60=100\r\n[Col 6, Chan0]\r\n60=-1\r\n[Col 7, Chan0]\r\n60=-1\r\n";

// A map file that sends channel 1's note 60 as note `to` on channel 1, slot 1.
QByteArray noteMap(int to) {
    QByteArray text;
    // The values stand in column order: target note, channel, slot, velocity percent, delay,
    // patch, controller and controller value. The velocity of 100 percent lets a played 100 come
    // out as 100, hexadecimal 64.
    const int values[8] = {to, 1, 1, 100, 0, -1, -1, 0};
    for (int column = 1; column <= 8; ++column) {
        text += "[Col " + QByteArray::number(column) +
                ", Chan0]\r\n60=" + QByteArray::number(values[column - 1]) + "\r\n";
    }
    return text;
}

// The map set dialog's rows as "program file" lines, and its switch channel.
QString dialogState(const TFormMapSet& d) {
    // The rows are read in the list's order, so moving a row shows in the text. An empty list
    // leaves nothing before the bar.
    QStringList rows;
    for (int i = 0; i < d.ListMaps->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = d.ListMaps->topLevelItem(i);
        rows << item->text(0) + " " + item->text(1);
    }
    return rows.join(QStringLiteral(", ")) + " | channel " + d.ComboSwitchChannel->currentText();
}

// Channel 1's note 60 plays note 72 on channel 1 through slot 1, note 62 note 48 on
// channel 2 through slot 2.
const QByteArray kTwoSlotMap = [] {
    // Played at velocity 100, note 60 leaves slot 1 as 90 48 64 and note 62 leaves slot 2 as 91 30
    // 64. Note, channel and slot all differ, so a message sent to the wrong place shows at once.
    const int note60[8] = {72, 1, 1, 100, 0, -1, -1, 0};
    const int note62[8] = {48, 2, 2, 100, 0, -1, -1, 0};
    QByteArray text;
    // A section carries the lines of both notes, as a column's section appears once in the file.
    for (int column = 1; column <= 8; ++column) {
        text += "[Col " + QByteArray::number(column) +
                ", Chan0]\r\n60=" + QByteArray::number(note60[column - 1]) +
                "\r\n62=" + QByteArray::number(note62[column - 1]) + "\r\n";
    }
    return text;
}();

// Sets the device of the input (0) or slot 1-4 to a number with no name, as a settings
// file from before holds it.
void setDevice(engine::NoteRelayEngine& e, int slot, int32_t number) {
    // The name has to go as well as the number: a remembered name is looked up before the number,
    // so a name left behind would point to its own device whatever number is set.
    if (slot == 0) {
        e.MidiInDeviceId = number;
        e.MidiInDeviceName.clear();
        return;
    }
    e.MidiOutDeviceId(slot) = number;
    e.MidiOutDeviceName(slot).clear();
}

// The number and name the engine holds for the input (0) or slot 1-4.
QPair<int, QString> deviceOf(engine::NoteRelayEngine& e, int slot) {
    // Number and name come as a pair so that one comparison checks both.
    if (slot == 0) return {e.MidiInDeviceId, QString::fromStdString(e.MidiInDeviceName)};
    return {e.MidiOutDeviceId(slot), QString::fromStdString(e.MidiOutDeviceName(slot))};
}

// The device window's list of the input (0) or slot 1-4.
QListWidget* deviceList(const TformNoteRelay& w, int slot) {
    // The input's list has a name of its own; the outputs' lists end in their slot number, 1 to 4.
    return apptest::part<QListWidget>(
        w, slot == 0 ? QStringLiteral("ListMidiIn") : QStringLiteral("ListMidiOut%1").arg(slot));
}

// Clicks the row of that text; the test stops when there is none.
void selectRow(QListWidget* list, const QString& text) {
    // The match is on the whole text, so "Memory Out 1" does not find "Memory Out 1 (missing)".
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    // qFatal ends the whole test program. A missing row means the test's own setup is wrong, and
    // the lines below would use an empty list.
    if (found.isEmpty()) qFatal("no row %s", qPrintable(text));
    // The click goes to a point in the visible part of the list, so a row further down must be
    // scrolled into view before its rectangle is taken.
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(found.first()).center());
    QCOMPARE(list->currentItem(), found.first());
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once for a row. The slots
// initTestCase and cleanup are called by name, before the first test and after each one.
class NoteRelayAppTest : public QObject {
    Q_OBJECT

private slots:
    // Tests close windows again and again. With Qt's default the last one closing would ask the
    // application to quit, which the tests of exit and quit must bring about by themselves.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    // A signal test leaves boxes answered on stderr: the next test shows them again.
    void cleanup() { ui::setBoxesAnsweredOnStderr(false); }

    // A start without a settings file must come up playing on the defaults, ask for the devices
    // without a message box, and leave the disk alone until the end.
    void startsRunningWithoutSettingsFile() {
        Relay r;
        TformNoteRelay& w = r.start();
        QCOMPARE(r.prompts.shown, QStringList());
        QCOMPARE(w.windowTitle(), QStringLiteral("Ormel Mapper = "));
        QCOMPARE(menuState(w), kRunning);
        QVERIFY(w.engine().ClockRunning());
        // Every output slot on device 0, not the default output.
        QVERIFY(r.midi.isOpen(0));
        // Number -1 is the virtual default output, a device apart from device 0.
        QVERIFY(!r.midi.isOpen(-1));
        QCOMPARE(w.engine().MidiInDeviceId, 0);
        QCOMPARE(w.gmPatchNames()[19], QStringLiteral("Church Organ"));
        // A wait cursor set during loading would still be on the override stack if it had not been
        // taken back.
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(w.width(), 525);                    // and 168 pixels above the status bar
        // The dialog is waited for, since it may come up once the event loop runs and not inside
        // the constructor.
        QTRY_VERIFY(w.deviceDialog()->isVisible());  // the first start asks for the devices
        QCOMPARE(r.settingsText(), QByteArray("<missing>"));  // written at the end only
        r.end();
        QVERIFY(!r.midi.isOpen(0));
        // The names in the file were not set by the test: they come from the devices opened in
        // this run. With the file in place the next start no longer counts as the first.
        QCOMPARE(r.settingsText(), kNewSettings);
        // The next start has its devices: no window asks.
        QVERIFY(!r.start().deviceDialog()->isVisible());
    }

    void readsSettingValuesByTheIntegerRule_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << QByteArray("3") << 3;
        QTest::newRow("0x is hexadecimal") << QByteArray("0x10") << 16;
        QTest::newRow("$ is hexadecimal") << QByteArray("$10") << 16;
        QTest::newRow("blanks around are dropped") << QByteArray("   7   ") << 7;
        // The whole text must be a number. The leading 12 is not taken from "12abc"; the value
        // falls back to 0.
        QTest::newRow("trailing letters give the default") << QByteArray("12abc") << 0;
        QTest::newRow("empty gives the default") << QByteArray("") << 0;
        QTest::newRow("negative") << QByteArray("-1") << -1;
    }
    void readsSettingValuesByTheIntegerRule() {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        // Twenty inputs make 3, 7 and 16 numbers of devices that exist, so the values are judged
        // by the reading rule and no box about a missing device gets in the way.
        Relay r(8, 20);
        // Section and key are written in small letters here and are found all the same: names are
        // compared without regard to case.
        r.writeSettings("[midiindevices]\r\nmidiportin1=" + value + "\r\n");
        TformNoteRelay& w = r.start();
        QCOMPARE(w.engine().MidiInDeviceId, expected);
        QCOMPARE(r.prompts.shown, QStringList());
    }

    // Saving changes the keys the program owns inside the file as it was read, so sections and
    // keys it does not know survive. Comments and the blanks around the equals sign do not.
    void rewritesSettingsKeepingOtherSectionsAndKeyCase() {
        Relay r(8, 2);
        // The input number is in hexadecimal and the key in small letters. The output section is
        // left out, to see where a new section goes.
        r.writeSettings(
            "; a comment\r\n"
            "[Other]\r\n"
            "Keep = me\r\n"
            "[midiindevices]\r\n"
            "midiportin1=0x01\r\n"
            "Extra=1\r\n"
            "[Mapper]\r\n"
            "LastUsedMapper=" +
            r.path("gone.map").toUtf8() + "\r\n");
        TformNoteRelay& w = r.start();
        // A map that no longer exists: no message, its path in the caption and saved again.
        QCOMPARE(r.prompts.shown, QStringList());
        // The text 0x01 is read as 1, which is why there are two inputs here. It is saved in
        // decimal.
        QCOMPARE(w.engine().MidiInDeviceId, 1);
        // Changed while the window runs, this must reach the file. The virtual output has no name
        // to remember, so MidiPortOut4Name is saved empty.
        w.engine().MidiOutDeviceId4 = -1;
        r.end();
        // The known key keeps its place but takes the program's spelling, while the section keeps
        // the spelling it had. A key that was not there, MidiPortIn1Name, goes after Extra, and
        // the new output section goes to the end of the file.
        QCOMPARE(r.settingsText(),
                 "[Other]\r\nKeep=me\r\n\r\n"
                 "[midiindevices]\r\nMidiPortIn1=1\r\nExtra=1\r\nMidiPortIn1Name=Memory In 1\r\n"
                 "\r\n"
                 "[Mapper]\r\nLastUsedMapper=" +
                     r.path("gone.map").toUtf8() +
                     "\r\n\r\n"
                     "[MidiOutDevices]\r\nMidiPortOut1=0\r\nMidiPortOut2=0\r\nMidiPortOut3=0\r\n"
                     "MidiPortOut4=-1\r\nMidiPortOut1Name=Memory Out 0\r\n"
                     "MidiPortOut2Name=Memory Out 0\r\nMidiPortOut3Name=Memory Out 0\r\n"
                     "MidiPortOut4Name=\r\n\r\n");
    }

    void captionShowsTheLastThirtyCharacters_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("caption");
        const QString thirty = QStringLiteral("/maps/abcdefghijklmnopq/xy.map");
        // The rows rest on this sample being exactly as long as the limit, so its length is
        // checked before it is used.
        QCOMPARE(thirty.size(), 30);
        QTest::newRow("no map: the prefix alone") << QString() << "Ormel Mapper = ";
        QTest::newRow("30 characters shown whole") << thirty << "Ormel Mapper = " + thirty;
        // One character more than the limit is enough to cut: the leading x is dropped, five dots
        // take its place and the last 30 characters follow.
        QTest::newRow("31 characters: dots and the last 30")
            << "x" + thirty << "Ormel Mapper = ....." + thirty;
        QTest::newRow("long path")
            << "/home/someone/Documents/Ormel/Mappers/" + thirty << "Ormel Mapper = ....." + thirty;
    }
    void captionShowsTheLastThirtyCharacters() {
        QFETCH(QString, path);
        QFETCH(QString, caption);
        Relay r;
        // None of these maps exists. The caption follows the path in the settings and does not
        // depend on a map having been loaded.
        r.writeSettings("[Mapper]\r\nLastUsedMapper=" + path.toUtf8() + "\r\n");
        TformNoteRelay& w = r.start();
        QCOMPARE(w.windowTitle(), caption);
        QCOMPARE(noterelay::mapCaption(path), caption);
    }

    void startWithAMissingDeviceStillLoadsTheMapAndTheNames() {
        // Synth A (output 1) is off: it is reported by name, never replaced by the
        // device that now holds its old number; the other slots play.
        Relay r;
        writeFile(r.path("song.map"), kSmallMap);
        // The four slots cover the cases: slot 1 names a device that is gone while number 1
        // belongs to "Memory Out 1", slot 2 matches by name, slot 3 is -2 for not used, and slot 4
        // is -1 for the virtual output.
        r.writeSettings(
            "[MidiOutDevices]\r\nMidiPortOut1=1\r\nMidiPortOut1Name=Synth A\r\n"
            "MidiPortOut2=5\r\nMidiPortOut2Name=Memory Out 5\r\nMidiPortOut3=-2\r\n"
            "MidiPortOut4=-1\r\n[Mapper]\r\nLastUsedMapper=" +
            r.path("song.map").toUtf8() + "\r\n");
        TformNoteRelay& w = r.start();
        // One box with one line: the unused slot 3 is no error, and a map that loads gives no
        // message.
        QCOMPARE(
            r.prompts.shown,
            QStringList{"error: Unable to open port\nOutput 1: \"Synth A\" is not available."});
        QCOMPARE(w.windowTitle(), noterelay::mapCaption(r.path("song.map")));
        QCOMPARE(menuState(w), kRunning);
        QVERIFY(w.engine().ClockRunning());
        // The device error must not cut the start short; the map is loaded and the clock runs.
        QCOMPARE(w.engine().runtimeMap().get(maps::kTo, 0, 60), 72);  // the map is loaded
        QCOMPARE(w.gmPatchNames()[0], QStringLiteral("Acoustic Grand Piano"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(!w.engine().MidiOutputPort(1).Active());
        QVERIFY2(!r.midi.isOpen(1), "never the device at the old number");
        QVERIFY(r.midi.isOpen(5));
        QVERIFY(!w.engine().MidiOutputPort(3).Active());  // not used, not reported
        QVERIFY(r.midi.isOpen(-1));
        // The panel's patch names are there (slot 2 plays, slot 1 is missing).
        apptest::field(w, "SpinEditPort")->setValue(2);
        // The panel sends through slot 2, set just above, because a send on slot 1 would be
        // refused and would not show the patch name.
        QTest::mousePress(apptest::button(w, "ButSendPatch"), Qt::LeftButton);
        QCOMPARE(apptest::labelInfo(w)->text(),
                 QStringLiteral("Patch \"Acoustic Grand Piano\" has been sent."));
        r.end();
        // The missing device's name is kept for the next run.
        QVERIFY(r.settingsText().contains("MidiPortOut1=1\r\n"));
        // Number and name are both saved as they were read, so the device is found by its name
        // once it is switched on again. The unused slot keeps its -2.
        QVERIFY(r.settingsText().contains("MidiPortOut1Name=Synth A\r\n"));
        QVERIFY(r.settingsText().contains("MidiPortOut3=-2\r\n"));
        QVERIFY(r.settingsText().contains("MidiPortOut4Name=\r\n"));
    }

    // A device may be pulled out during a performance. The slot then goes quiet without a box,
    // remembers its device by name and takes it up again when the name is listed once more.
    void aDeviceThatVanishesAndReturnsIsMarkedMissingThenReopened() {
        Relay r;
        writeFile(r.path("song.map"), kPlayMap);
        r.writeSettings(
            "[MidiOutDevices]\r\nMidiPortOut1=3\r\nMidiPortOut1Name=Memory Out 3\r\n"
            "[Mapper]\r\nLastUsedMapper=" +
            r.path("song.map").toUtf8() + "\r\n");
        TformNoteRelay& w = r.start();
        QCOMPARE(r.prompts.shown, QStringList());
        // The timer looks for changes once a second while the clock runs. The test calls its tick
        // by hand instead of waiting.
        QVERIFY(apptest::timer(w, "TimerDevicePoll")->isActive());
        QCOMPARE(apptest::timer(w, "TimerDevicePoll")->interval(), 1000);
        // The panel's note is 64, hexadecimal 40, and is sent as it is, without the map. The
        // button stays down while the device disappears.
        QTest::mousePress(apptest::button(w, "ButNoteOnOff"),
                          Qt::LeftButton);  // a note held on device 3
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d3 90 40 64"));

        // Removing the device changes nothing in the window yet; the tick after it is what
        // notices.
        r.midi.removeOutput("Memory Out 3");
        apptest::tick(w, "TimerDevicePoll");
        QCOMPARE(apptest::labelInfo(w)->text(),
                 QStringLiteral("Output 1: \"Memory Out 3\" is not available"));
        QVERIFY(w.engine().deviceMissing(1));
        QVERIFY(!r.midi.isOpen(3));
        // Held notes are counted by channel from 0. The count must fall to zero with the device,
        // or a later note-off would be owed to a device that is not there.
        QCOMPARE(w.engine().MidiOutputPort(1).heldCount(0, 64), 0u);  // gone with the device
        // The note-on went out before the device left. Its note-off has nowhere to go and must be
        // dropped without an error.
        QTest::mouseRelease(apptest::button(w, "ButNoteOnOff"), Qt::LeftButton);
        // The input still works and the message is accepted, although the slot it is mapped to
        // sends nothing.
        QVERIFY(r.midi.inject(0, kNoteOn60));
        // Nothing goes to a missing device, and no box comes up while playing.
        QCOMPARE(describe(r.midi.takeSent()), QString());
        QCOMPARE(r.prompts.shown, QStringList());

        // The device comes back at the front of the list, so its old number 3 is no longer its
        // place and the name must find it.
        r.midi.addOutput("Memory Out 3", 0);  // back, at another place in the list
        apptest::tick(w, "TimerDevicePoll");
        QCOMPARE(apptest::labelInfo(w)->text(),
                 QStringLiteral("Output 1: \"Memory Out 3\" is connected again"));
        // The engine now holds the new place, 0. The memory system still reports the device under
        // its first number, 3, so isOpen and the sent messages below go on saying 3.
        QCOMPARE(w.engine().MidiOutDeviceId1, 0);
        QVERIFY(r.midi.isOpen(3));
        QVERIFY(r.midi.inject(0, kNoteOn60));
        // The map is still in use after the interruption: note 60 comes out as 72, hexadecimal 48.
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d3 90 48 64"));
        apptest::tick(w, "TimerDevicePoll");  // nothing changed: the label stays
        QCOMPARE(apptest::labelInfo(w)->text(),
                 QStringLiteral("Output 1: \"Memory Out 3\" is connected again"));
        apptest::action(w, "mnuStopClock")->trigger();
        // With the clock stopped no device is open, so there is nothing to look after.
        QVERIFY(!apptest::timer(w, "TimerDevicePoll")->isActive());
    }

    // When a keyboard disappears, its note-off and pedal release can no longer arrive. The program
    // must send them itself, or the synth would sound on.
    void aKeyboardThatGoesAwayHasItsHeldNoteReleased() {
        Relay r(8, 2);
        writeFile(r.path("song.map"), kPlayMap);
        // The keyboard is the second input and slot 1 is on device 3, so neither is at the default
        // number. The output has no name in the file and is found by its number.
        r.writeSettings(
            "[MidiInDevices]\r\nMidiPortIn1=1\r\nMidiPortIn1Name=Memory In 1\r\n"
            "[MidiOutDevices]\r\nMidiPortOut1=3\r\n[Mapper]\r\nLastUsedMapper=" +
            r.path("song.map").toUtf8() + "\r\n");
        TformNoteRelay& w = r.start();
        QVERIFY(r.midi.inject(1, kNoteOn60));
        // Controller 64 is the sustain pedal, and 127 presses it. The engine must remember it
        // besides the note.
        QVERIFY(r.midi.inject(1, engine::packShortMessage(0xB0, 64, 127)));
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d3 90 48 64 | d3 B0 40 7F"));
        r.midi.removeInput("Memory In 1");
        apptest::tick(w, "TimerDevicePoll");
        // The release goes out as the notes did: the note-off is for the mapped note 72,
        // hexadecimal 48, and not for the key 60. The pedal follows with value 0.
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d3 80 48 00 | d3 B0 40 00"));
        QCOMPARE(apptest::labelInfo(w)->text(),
                 QStringLiteral("Input: \"Memory In 1\" is not available: 1 held note and 1 "
                                "pedal released"));
        QCOMPARE(r.prompts.shown, QStringList());
    }

    // Pitch bends and controllers either take the route of the channel's notes or go unchanged to
    // slot 1. The choice is read from the settings, switched by the menu item and saved.
    void controllersFollowTheNotesUnlessTheMenuSaysOtherwise_data() {
        // The written column holds the opposite of what was found, since the test triggers the
        // item once before it saves.
        QTest::addColumn<QByteArray>("options");  // the [Options] section as found
        QTest::addColumn<bool>("follow");         // the menu item's check as read
        QTest::addColumn<QString>("bend");        // a pitch bend on channel 1, sent
        QTest::addColumn<QByteArray>("written");  // the section after unticking or ticking
        // kPlayMap sends channel 1's note to slot 1 channel 1; the map here to slot 2
        // channel 3, so the bend shows where it goes.
        QTest::newRow("no section: follow") << QByteArray() << true << QStringLiteral("d1 E2 00 40")
                                            << QByteArray("[Options]\r\nControllers=slot1\r\n");
        // The value is compared exactly: "slot1" chooses the old rule, while "Slot1" in the last
        // row counts as anything else and means follow.
        QTest::newRow("slot1: the old rule")
            << QByteArray("[Options]\r\nControllers=slot1\r\n") << false
            << QStringLiteral("d0 E0 00 40") << QByteArray("[Options]\r\nControllers=follow\r\n");
        QTest::newRow("anything else: follow")
            << QByteArray("[Options]\r\nControllers=Slot1\r\n") << true
            << QStringLiteral("d1 E2 00 40") << QByteArray("[Options]\r\nControllers=slot1\r\n");
    }
    void controllersFollowTheNotesUnlessTheMenuSaysOtherwise() {
        QFETCH(QByteArray, options);
        QFETCH(bool, follow);
        QFETCH(QString, bend);
        QFETCH(QByteArray, written);
        Relay r;
        // Note 60 goes to channel 3 through slot 2, which is on device 1. A bend that follows is
        // sent as d1 E2; one that goes unchanged is sent as d0 E0.
        writeFile(r.path("split.map"),
                  "[Col 1, Chan0]\r\n60=60\r\n[Col 2, Chan0]\r\n60=3\r\n"
                  "[Col 3, Chan0]\r\n60=2\r\n[Col 4, Chan0]\r\n60=100\r\n"
                  "[Col 6, Chan0]\r\n60=-1\r\n[Col 7, Chan0]\r\n60=-1\r\n");
        r.writeSettings(
            "[MidiOutDevices]\r\nMidiPortOut1=0\r\nMidiPortOut2=1\r\n[Mapper]\r\n"
            "LastUsedMapper=" +
            r.path("split.map").toUtf8() + "\r\n" + options);
        TformNoteRelay& w = r.start();
        QAction* item = apptest::action(w, "mnuControllersFollowNotes");
        QVERIFY(item->isCheckable());
        QCOMPARE(item->isChecked(), follow);
        // No note has been played yet, so the route of a controller comes from the map and does
        // not wait for a note.
        QVERIFY(r.midi.inject(0, engine::packShortMessage(0xE0, 0, 0x40)));
        QCOMPARE(describe(r.midi.takeSent()), bend);
        // The same bend is sent again after the switch, without a restart or a reload, and must
        // take the other route.
        item->trigger();  // the other rule, at once
        QCOMPARE(item->isChecked(), !follow);
        QVERIFY(r.midi.inject(0, engine::packShortMessage(0xE0, 0, 0x40)));
        QCOMPARE(describe(r.midi.takeSent()),
                 follow ? QStringLiteral("d0 E0 00 40") : QStringLiteral("d1 E2 00 40"));
        QCOMPARE(apptest::labelInfo(w)->text(),
                 follow ? QStringLiteral("Controllers go unchanged to output 1")
                        : QStringLiteral("Controllers follow the notes"));
        r.end();
        // In the row without an Options section the section has to be created; in the others its
        // value is replaced.
        QVERIFY2(r.settingsText().contains(written), r.settingsText().constData());
    }

    // A comparison of device lists alone would miss this case, since the lists before and after
    // are the same. The check has to see that the connection itself is gone.
    void aDeviceThatLeavesAndComesBackBetweenTwoLooksIsReopened() {
        Relay r;
        writeFile(r.path("song.map"), kPlayMap);
        r.writeSettings(
            "[MidiInDevices]\r\nMidiPortIn1=0\r\nMidiPortIn1Name=Memory In 0\r\n"
            "[MidiOutDevices]\r\nMidiPortOut1=3\r\nMidiPortOut1Name=Memory Out 3\r\n"
            "[Mapper]\r\nLastUsedMapper=" +
            r.path("song.map").toUtf8() + "\r\n");
        TformNoteRelay& w = r.start();
        QCOMPARE(r.prompts.shown, QStringList());
        QTest::mousePress(apptest::button(w, "ButNoteOnOff"),
                          Qt::LeftButton);  // a note held on device 3
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d3 90 40 64"));

        // Both leave and come back before the next look: listed both times, but the
        // connections went with the devices that left.
        r.midi.removeOutput("Memory Out 3");
        r.midi.addOutput("Memory Out 3", 3);
        r.midi.removeInput("Memory In 0");
        r.midi.addInput("Memory In 0", 0);
        // The input is listed again, but inject reports false because the program is not connected
        // to the device that came back.
        QVERIFY(!r.midi.inject(0, kNoteOn60));
        apptest::tick(w, "TimerDevicePoll");
        // The input and the output returned within one look, so their messages share one line, the
        // input first.
        QCOMPARE(apptest::labelInfo(w)->text(),
                 QStringLiteral("Input: \"Memory In 0\" is connected again; "
                                "Output 1: \"Memory Out 3\" is connected again"));
        // Opened once at the start and once by this tick. The count shows that the slot was really
        // opened again and not just reported so.
        QCOMPARE(r.midi.timesOpened(3), 2);
        // The note held before belongs to the connection that is gone, so it must not be counted
        // on the new one.
        QCOMPARE(w.engine().MidiOutputPort(1).heldCount(0, 64), 0u);  // gone with the device
        QVERIFY(r.midi.inject(0, kNoteOn60));
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d3 90 48 64"));
        apptest::tick(w, "TimerDevicePoll");  // connected: nothing happens
        // A look that finds the connections alive must not open them again, as that would cut
        // notes off once a second.
        QCOMPARE(r.midi.timesOpened(3), 2);
        QTest::mouseRelease(apptest::button(w, "ButNoteOnOff"), Qt::LeftButton);
    }

    // Opening goes on past a slot that fails. The failures are collected into one box, a line for
    // a slot, and the slots that work stay open.
    void startAfterAStopReportsEverySlotItCannotOpen() {
        Relay r;
        TformNoteRelay& w = r.start();
        apptest::action(w, "mnuStopClock")->trigger();
        // Number 99 is beyond the eight outputs and has no name, so the message can give the
        // number alone. Slot 3 has a name, and the message gives that, although its number 1
        // belongs to a device that exists.
        w.engine().MidiOutDeviceId2 = 99;
        w.engine().MidiOutDeviceName2.clear();
        w.engine().MidiOutDeviceId3 = 1;
        w.engine().MidiOutDeviceName3 = "Gone";
        apptest::action(w, "mnuStartClock")->trigger();
        QCOMPARE(r.prompts.shown,
                 QStringList{"error: Unable to open port\nOutput 2: device 99 is not available\n"
                             "Output 3: \"Gone\" is not available."});
        // A start with some slots missing still counts as running.
        QCOMPARE(menuState(w), kRunning);  // with the two that opened
        QVERIFY(w.engine().MidiOutputPort(1).Active());
        QVERIFY(w.engine().MidiOutputPort(4).Active());
    }

    void stopAndStartSetMenusAndLabel() {
        Relay r;
        TformNoteRelay& w = r.start();
        apptest::action(w, "mnuStopClock")->trigger();
        QCOMPARE(menuState(w), kStopped);
        QVERIFY(!w.engine().ClockRunning());
        // Stopping closes the devices, so other programs may use them.
        QVERIFY(!r.midi.isOpen(0));
        apptest::action(w, "mnuStopClock")->trigger();  // stopping again is harmless
        QCOMPARE(menuState(w), kStopped);
        apptest::action(w, "mnuStartClock")->trigger();
        // Starting again brings back the same menu texts and opens the device once more, without a
        // message.
        QCOMPARE(menuState(w), kRunning);
        QVERIFY(w.engine().ClockRunning());
        QCOMPARE(r.prompts.shown, QStringList());
    }

    // The last map is named by the settings, from another run: the notice says which
    // file it was and why it could not be read.
    void unreadableMapAtStartShowsNoMapperSelected_data() {
        // The kind tells the test support what to put in the map's place. The reason is what the
        // message must give in brackets.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder") << "folder"
                                  << "a folder";
        // Opening a FIFO for reading would block until another program writes to it, and the start
        // would hang. It must be refused before that.
        QTest::newRow("a FIFO: refused, not waited on") << "fifo"
                                                        << "not a regular file";
        QTest::newRow("larger than a map may be") << "too large"
                                                  << "larger than 64 MiB";
        QTest::newRow("links in a loop") << "link loop"
                                         << "symbolic links in a loop";
    }
    void unreadableMapAtStartShowsNoMapperSelected() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Some of these cannot be made on every system; the row is then skipped and not counted as
        // a failure.
        if (!testsupport::canMakeUnreadable(kind.toStdString())) QSKIP("not on this system");
        Relay r;
        QVERIFY(testsupport::makeUnreadable(kind.toStdString(),
                                            ui::fileNameBytes(r.path("broken.map"))));
        r.writeSettings("[Mapper]\r\nLastUsedMapper=" + r.path("broken.map").toUtf8() + "\r\n");
        TformNoteRelay& w = r.start();
        // This is a notice and not an error box, because the user has not asked for the file just
        // now. It names the file and the reason.
        QCOMPARE(r.prompts.shown, QStringList{"notice: No Mapper selected!\nCannot open file " +
                                              r.path("broken.map") + " (" + reason + ")"});
        QCOMPARE(apptest::labelInfo(w)->text(), QStringLiteral("No Mapper selected!"));
        QCOMPARE(w.windowTitle(), noterelay::mapCaption(r.path("broken.map")));
        // The map's failure must not stop the rest of the start: the clock runs and the patch
        // names are filled to the last one, 127.
        QVERIFY(w.engine().ClockRunning());
        QCOMPARE(w.gmPatchNames()[127], QStringLiteral("Gunshot"));
        r.end();
        // The path is saved although it could not be read, so a map that is back in its place
        // loads at the next start.
        QVERIFY(r.settingsText().contains("LastUsedMapper=" + r.path("broken.map").toUtf8()));
    }

    void fileMenuLoadsMapAndSetsCaption() {
        Relay r;
        writeFile(r.path("song.map"), kSmallMap);
        // A folder with the map's name makes the read fail on any system and for any user.
        QDir().mkpath(r.path("broken.map"));
        TformNoteRelay& w = r.start();
        // A chosen name with another extension loads its ".map" file.
        r.prompts.fileAnswers = {r.path("song.txt"), std::nullopt, r.path("broken.map")};
        // The dialogs take the answers in order: the first loads, the empty one cancels, and the
        // last gives the folder.
        apptest::action(w, "OpenNoteRelay1")->trigger();
        // Column 1 is the target note. Note 61 is not in the file and stays at 0, so the map in
        // use holds what the file says and no values of an earlier one.
        QCOMPARE(w.engine().runtimeMap().get(1, 0, 60), 72);
        QCOMPARE(w.engine().runtimeMap().get(1, 0, 61), 0);
        // The caption shows the name as it was chosen, with .txt, although the .map file beside it
        // was read.
        QCOMPARE(w.windowTitle(), noterelay::mapCaption(r.path("song.txt")));
        // Cancel: nothing changes; the dialog offers the last choice.
        apptest::action(w, "OpenNoteRelay1")->trigger();
        QCOMPARE(w.windowTitle(), noterelay::mapCaption(r.path("song.txt")));
        // Without an earlier choice the dialog gets the maps folder and a pattern. After one it
        // gets the chosen name.
        QCOMPARE(r.prompts.fileDialogs, QStringList({"open||" + r.mappersFolder() + "/*.map",
                                                     "open||" + r.path("song.txt")}));
        // A file that cannot be read: its error, the caption of before, the new path kept.
        apptest::action(w, "OpenNoteRelay1")->trigger();
        // Here the user asked for the file, so the failure is an error box, unlike the notice at
        // the start.
        QCOMPARE(r.prompts.shown,
                 QStringList{"error: Cannot open file " + r.path("broken.map") + " (a folder)"});
        QCOMPARE(w.windowTitle(), noterelay::mapCaption(r.path("song.txt")));
        QCOMPARE(w.engine().runtimeMap().get(1, 0, 60), 72);
        // From here the file name and the map in use differ: the name is already the new one,
        // while the table and the caption belong to the map loaded before. Code that uses this
        // name must allow for that.
        QCOMPARE(QString::fromStdString(w.engine().MapperFileName), r.path("broken.map"));
        QCOMPARE(menuState(w), kRunning);  // the clock ran on throughout
    }

    void mapWithANonAsciiNameLoads() {
        // NoteGrid writes a map under the name's bytes as both programs convert it.
        Relay r;
        // The name holds one accented Latin letter and one Chinese character, which take different
        // numbers of bytes in UTF-8.
        const QString name = r.path(QString::fromUtf8("Str\u00f6me \u66f2.map"));
        maps::MapTable song = maps::MapTable::newMap();
        song.set(maps::kTo, 0, 60, 72);
        // The file is written through the map library and chosen through the window, so both must
        // turn the name into the same bytes or the window would not find it.
        maps::writeMapFile(ui::fileNameBytes(name), song);
        TformNoteRelay& w = r.start();
        r.prompts.fileAnswers = {name};
        apptest::action(w, "OpenNoteRelay1")->trigger();
        QCOMPARE(r.prompts.shown, QStringList());
        QCOMPARE(w.engine().runtimeMap().get(maps::kTo, 0, 60), 72);
        QCOMPARE(w.windowTitle(), noterelay::mapCaption(name));
        QCOMPARE(w.engine().MapperFileName, ui::fileNameBytes(name));
    }

    void mapSetDialogStoresAndRestoresItsList() {
        Relay r;
        // The maps send note 60 as 70, 71 and 72, by their letter, so the note that comes out
        // tells which map is in use. The single map song.map sends it as 60.
        for (const char* name : {"a", "b", "c"}) {
            writeFile(r.path(QStringLiteral("%1.map").arg(name)), noteMap(70 + name[0] - 'a'));
        }
        writeFile(r.path("song.map"), noteMap(60));
        r.writeSettings("[Mapper]\r\nLastUsedMapper=" + r.path("song.map").toUtf8() + "\r\n");
        TformNoteRelay& w = r.start();
        // The answers go to the four clicks on Add below. The empty one is a cancelled dialog and
        // must add no row.
        r.prompts.fileAnswers = {r.path("a.map"), r.path("b.map"), std::nullopt, r.path("c.map")};
        apptest::action(w, "mnuMapSet")->trigger();
        TFormMapSet* d = w.mapSetDialog();
        QVERIFY(d && d->isVisible());
        QCOMPARE(dialogState(*d), QStringLiteral(" | channel Off"));
        for (int i = 0; i < 4; ++i) d->ButAdd->click();  // the third is cancelled
        QCOMPARE(dialogState(*d), QStringLiteral("0 a.map, 1 b.map, 2 c.map | channel Off"));
        // The dialog starts from the last file added, b.map, and the cancelled one in between does
        // not change that.
        QCOMPARE(r.prompts.fileDialogs.last(), "open||" + r.path("b.map"));
        d->ButUp->click();  // c, the row just added, moves up
        // After c moved up the order is a, c, b. Moving the first row down gives c, a, b. The
        // first column is the program number; it belongs to the place and not to the file, so it
        // is counted afresh.
        d->ListMaps->setCurrentItem(d->ListMaps->topLevelItem(0));
        d->ButDown->click();
        QCOMPARE(dialogState(*d), QStringLiteral("0 c.map, 1 a.map, 2 b.map | channel Off"));
        d->ButRemove->click();  // a, still selected
        // Entry 0 of the box is Off, so the index equals the channel.
        d->ComboSwitchChannel->setCurrentIndex(16);
        QCOMPARE(dialogState(*d), QStringLiteral("0 c.map, 1 b.map | channel 16"));
        d->ButOK->click();
        QVERIFY(!d->isVisible());
        QCOMPARE(apptest::labelInfo(w)->text(),
                 QStringLiteral("Map Set of 2 maps: program change on channel 16"));
        // Its first map is in use at once.
        QCOMPARE(w.windowTitle(), noterelay::mapCaption(r.path("c.map")) + " (Map Set, program 0)");
        QCOMPARE(apptest::statusPanel(w)->LabelMap->text(),
                 QStringLiteral("c.map (Map Set, program 0)"));

        // Program 1 on channel 16 switches to b; caption and status follow.
        QVERIFY(r.midi.inject(0, engine::packShortMessage(0xCF, 1)));
        // The label is waited for, as the window learns of the switch by way of the event loop and
        // not within the call that brings the message in.
        QTRY_COMPARE(apptest::labelInfo(w)->text(), QStringLiteral("Map Set: program 1, b.map"));
        QCOMPARE(w.windowTitle(), noterelay::mapCaption(r.path("b.map")) + " (Map Set, program 1)");
        QCOMPARE(apptest::statusPanel(w)->LabelMap->text(),
                 QStringLiteral("b.map (Map Set, program 1)"));
        QVERIFY(r.midi.inject(0, kNoteOn60));
        QVERIFY(r.midi.inject(0, engine::packShortMessage(0x80, 60)));
        // Map b turns note 60 into 71, hexadecimal 47. The program change is not among the
        // messages: on the switch channel it is used up and not sent on.
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d0 90 47 64 | d0 80 47 00"));
        r.end();
        const QByteArray saved = r.settingsText();
        // Program=1 is the entry switched to by MIDI, not the first one chosen by OK. The numbers
        // in Map0 and Map1 are the programs.
        QVERIFY2(saved.contains("[MapSet]\r\nSwitchChannel=16\r\nProgram=1\r\nMap0=" +
                                r.path("c.map").toUtf8() + "\r\nMap1=" + r.path("b.map").toUtf8() +
                                "\r\n"),
                 saved.constData());
        // The single map stays remembered beside the set, although the set is what was played.
        QVERIFY(saved.contains("LastUsedMapper=" + r.path("song.map").toUtf8()));

        // The next run chooses the set again over the last map, with the program it was
        // left at, and the dialog shows it.
        TformNoteRelay& again = r.start();
        QCOMPARE(again.windowTitle(),
                 noterelay::mapCaption(r.path("b.map")) + " (Map Set, program 1)");
        // The set is used at the start because it was saved, not because the dialog was opened.
        QVERIFY(again.engine().activeMapSet() != nullptr);
        apptest::action(again, "mnuMapSet")->trigger();
        QCOMPARE(dialogState(*again.mapSetDialog()),
                 QStringLiteral("0 c.map, 1 b.map | channel 16"));
        again.mapSetDialog()->ButCancel->click();
        // The new map counts for the very next note, with no wait for the window: c gives 72,
        // hexadecimal 48.
        QVERIFY(r.midi.inject(0, 0xCF));  // program 0: c
        QVERIFY(r.midi.inject(0, kNoteOn60));
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d0 90 48 64"));
        // OK goes on with the program in use, not the one the run started with.
        apptest::action(again, "mnuMapSet")->trigger();
        again.mapSetDialog()->ButOK->click();
        // The window was started with program 1 and was switched to 0 since. OK must read the
        // entry in use from the engine, or it would jump back to b in the middle of playing.
        QCOMPARE(again.engine().mapSetEntryInUse(), 0);
        QCOMPARE(again.mapSetList().program, 0);
        QCOMPARE(r.prompts.shown, QStringList());
    }

    // A set that fails to load must not be lost from the settings, since the cause may be gone at
    // the next start.
    void mapSetSurvivesAStartThatCouldNotOpenItsDevicesNorItsMaps() {
        Relay r;
        // The device is listed but refuses to open, which is a different failure from a missing
        // device.
        r.midi.setUnopenable(5);
        // Map0 is empty on purpose: program 0 has no map, and this gap must come back from the
        // save as well.
        const QByteArray set =
            "[MapSet]\r\nSwitchChannel=3\r\nMap0=\r\nMap1=" + r.path("b.map").toUtf8() + "\r\n";
        r.writeSettings("[MidiOutDevices]\r\nMidiPortOut1=5\r\n\r\n" + set);
        r.start();
        // A box for the device, then one for the set's map, which does not exist.
        QCOMPARE(r.prompts.shown.size(), 2);
        QVERIFY(r.prompts.shown[0].startsWith("error: Unable to open port"));
        QCOMPARE(r.prompts.shown[1], "error: Cannot open file " + r.path("b.map") + ".");
        r.end();
        // The switch channel and both map lines, the empty one included, are in the saved file as
        // they were read.
        QVERIFY2(r.settingsText().contains(set), r.settingsText().constData());
    }

    void savedMapSetMapsFromTheStart_data() {
        QTest::addColumn<QByteArray>("programLine");  // as in the settings file, or none
        QTest::addColumn<bool>("withMap0");           // else entry 0 holds no map
        QTest::addColumn<bool>("withLastMap");        // a single map loaded before the set
        QTest::addColumn<int>("entry");               // the entry in use from the start
        QTest::addColumn<QString>("played");          // what note 60 sends at once
        // The played column tells the maps apart: a sends note 60 as 70, hexadecimal 46, b as 71,
        // hexadecimal 47, and the single map would send 3C.
        QTest::newRow("the program last used")
            << QByteArray("Program=1\r\n") << true << true << 1 << QStringLiteral("d0 90 47 64");
        QTest::newRow("a file from before without a program: the first entry")
            << QByteArray() << true << true << 0 << QStringLiteral("d0 90 46 64");
        // Program 2 is a valid number, but the set has two entries, 0 and 1, so the first one with
        // a map is taken.
        QTest::newRow("a program without a map: the first entry with one")
            << QByteArray("Program=2\r\n") << true << true << 0 << QStringLiteral("d0 90 46 64");
        // Entry 0 is empty, so the first entry with a map is 1. Its number stays 1 and does not
        // move up to fill the gap.
        QTest::newRow("no program, no entry 0 and no single map: the first entry with a map")
            << QByteArray() << false << false << 1 << QStringLiteral("d0 90 47 64");
    }
    void savedMapSetMapsFromTheStart() {
        QFETCH(QByteArray, programLine);
        QFETCH(bool, withMap0);
        QFETCH(bool, withLastMap);
        QFETCH(int, entry);
        QFETCH(QString, played);
        Relay r;
        writeFile(r.path("a.map"), noteMap(70));
        writeFile(r.path("b.map"), noteMap(71));
        writeFile(r.path("song.map"), noteMap(60));
        const QByteArray lastMap = withLastMap ? r.path("song.map").toUtf8() : QByteArray();
        r.writeSettings("[Mapper]\r\nLastUsedMapper=" + lastMap +
                        "\r\n[MapSet]\r\nSwitchChannel=5\r\n" + programLine +
                        "Map0=" + (withMap0 ? r.path("a.map").toUtf8() : QByteArray()) +
                        "\r\nMap1=" + r.path("b.map").toUtf8() + "\r\n");
        TformNoteRelay& w = r.start();
        // The entry is chosen while the window is built, before a MIDI message arrives.
        QCOMPARE(w.engine().mapSetEntryInUse(), entry);
        // Before any program change: the set's map, not the last single map; the map
        // field names it, also without a single map (not "No map loaded").
        QVERIFY(r.midi.inject(0, kNoteOn60));
        QCOMPARE(describe(r.midi.takeSent()), played);
        const QString file = entry == 0 ? QStringLiteral("a.map") : QStringLiteral("b.map");
        const QString inUse = QStringLiteral(" (Map Set, program %1)").arg(entry);
        QCOMPARE(apptest::statusPanel(w)->LabelMap->text(), file + inUse);
        QCOMPARE(w.windowTitle(), noterelay::mapCaption(r.path(file)) + inUse);
        // The count leaves out entries without a map, so one map is reported when Map0 is empty,
        // even though that map has program 1.
        QCOMPARE(apptest::labelInfo(w)->text(),
                 QStringLiteral("Map Set of %1 maps: program change on channel 5")
                     .arg(withMap0 ? 2 : 1));
        QCOMPARE(r.prompts.shown, QStringList());
        r.end();
        // The entry really in use is saved, so a program that was absent or had no map is put
        // right in the file.
        QVERIFY2(r.settingsText().contains("Program=" + QByteArray::number(entry) + "\r\n"),
                 r.settingsText().constData());
    }

    void mapSetProgramIsReadAndWrittenBack_data() {
        QTest::addColumn<QByteArray>("section");  // the [MapSet] section as found
        QTest::addColumn<int>("program");         // as read
        QTest::addColumn<QByteArray>("written");  // the section as written back
        // The rows share this beginning, which also shows that the keys before Program are written
        // back unchanged.
        const QByteArray head = "[MapSet]\r\nSwitchChannel=16\r\n";
        QTest::newRow("the program last used") << head + "Program=5\r\nMap0=a\r\n"
                                               << 5 << head + "Program=5\r\nMap0=a\r\n";
        // The missing key is added after the keys that were there, the unknown Extra included, and
        // nothing is moved.
        QTest::newRow("a file from before: 0, written after the keys it had")
            << head + "Map0=a\r\nExtra=1\r\n"
            << 0 << head + "Map0=a\r\nExtra=1\r\nProgram=0\r\n";
        QTest::newRow("the highest program") << head + "Program=127\r\n"
                                             << 127 << head + "Program=127\r\n";
        // A MIDI program is 0 to 127. The first number past that is not cut down to 127 but gives
        // 0, as a negative one or a word does.
        QTest::newRow("past the highest program: 0") << head + "Program=128\r\n"
                                                     << 0 << head + "Program=0\r\n";
        QTest::newRow("negative: 0") << head + "Program=-1\r\n" << 0 << head + "Program=0\r\n";
        QTest::newRow("no number: 0") << head + "Program=one\r\n" << 0 << head + "Program=0\r\n";
    }
    void mapSetProgramIsReadAndWrittenBack() {
        QFETCH(QByteArray, section);
        QFETCH(int, program);
        QFETCH(QByteArray, written);
        // This works on the settings text in memory, with no window and no file, so it tests the
        // reading and writing alone.
        maps::IniImage ini = maps::IniImage::fromText(section.toStdString());
        const noterelay::RelaySettings read = noterelay::readSettingsImage(ini);
        QCOMPARE(read.mapSet.program, program);
        noterelay::writeSettingsImage(ini, read);
        const QByteArray text = QByteArray::fromStdString(ini.toText());
        // The blank line ends the section, so the comparison also shows that nothing else was
        // added to it.
        QVERIFY2(text.startsWith(written + "\r\n"), text.constData());
        const noterelay::RelaySettings again =
            noterelay::readSettingsImage(maps::IniImage::fromText(ini.toText()));
        // What was written is read again and must give equal settings, or values would drift from
        // one run to the next.
        QVERIFY(again == read);
    }

    void aNewMapSetIsWrittenWithItsProgram() {
        noterelay::RelaySettings settings;
        // The list has a gap at program 1; the 3 is the switch channel and the 2 the program in
        // use.
        settings.mapSet = {{"a", "", "c"}, 3, 2};
        maps::IniImage ini = maps::IniImage::fromText("");
        noterelay::writeSettingsImage(ini, settings);
        const QByteArray text = QByteArray::fromStdString(ini.toText());
        // In a new section Program stands before the maps, while one added to an old section goes
        // last. The gap gets no line of its own: Map2 follows Map0.
        QVERIFY2(
            text.endsWith("[MapSet]\r\nSwitchChannel=3\r\nProgram=2\r\nMap0=a\r\nMap2=c\r\n\r\n"),
            text.constData());
        // The absent Map1 must be read as an empty entry. If the list closed up, c would move from
        // program 2 to program 1.
        QVERIFY(noterelay::readSettingsImage(maps::IniImage::fromText(ini.toText())) == settings);
    }

    // OK takes the set over as a whole or not at all. A map that cannot be read leaves the dialog
    // open with its rows, so the user can correct the list.
    void mapSetThatCannotBeReadKeepsTheDialogOpen() {
        Relay r;
        writeFile(r.path("a.map"), noteMap(70));
        QDir().mkpath(r.path("broken.map"));
        TformNoteRelay& w = r.start();
        r.prompts.fileAnswers = {r.path("a.map"), r.path("broken.map")};
        apptest::action(w, "mnuMapSet")->trigger();
        TFormMapSet* d = w.mapSetDialog();
        d->ButAdd->click();
        d->ButAdd->click();
        d->ComboSwitchChannel->setCurrentIndex(1);
        d->ButOK->click();
        QCOMPARE(r.prompts.shown,
                 QStringList{"error: Cannot open file " + r.path("broken.map") + " (a folder)"});
        QVERIFY(d->isVisible());
        QCOMPARE(dialogState(*d), QStringLiteral("0 a.map, 1 broken.map | channel 1"));
        // The readable a.map is not used alone either; the engine still has no set.
        QVERIFY(w.engine().activeMapSet() == nullptr);
        d->ButRemove->click();  // broken, the last added
        d->ButOK->click();
        QVERIFY(!d->isVisible());
        QVERIFY(w.engine().activeMapSet() != nullptr);

        // A single map from the File menu leaves the set inactive: program changes
        // on the switch channel pass again, and switch nothing.
        r.prompts.fileAnswers = {r.path("a.map")};
        // Loading a single map puts it in place of the set, but the list itself is kept.
        apptest::action(w, "OpenNoteRelay1")->trigger();
        QVERIFY(w.engine().activeMapSet() == nullptr);
        // This is a program change on channel 1, the set's switch channel a moment ago. With the
        // set inactive it goes out like other messages.
        QVERIFY(r.midi.inject(0, 0xC0));
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d0 C0 00 00"));
        QCOMPARE(w.windowTitle(), noterelay::mapCaption(r.path("a.map")));
        // Cancel keeps the list as it was.
        apptest::action(w, "mnuMapSet")->trigger();
        d->ButRemove->click();
        d->ButCancel->click();
        // The row was removed in the dialog's own copy, which Cancel throws away. The window's
        // list still has its one map.
        QCOMPARE(w.mapSetList().files.size(), size_t{1});
    }

    // The table gives what a slot held, which row the window marks for it and what OK or Cancel
    // leaves in the engine.
    void deviceWindowStoresNumbersAndNames_data() {
        QTest::addColumn<int>("slot");  // 0 the input, 1-4 an output
        QTest::addColumn<int>("inputs");
        QTest::addColumn<int>("stored");  // the number before the window opens, no name
        QTest::addColumn<QString>("preselected");
        QTest::addColumn<QString>("choose");  // the text of the row to select; "" none
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("expectedName");
        // OK without a new choice leaves the empty name empty. A name is stored when a row is
        // chosen, not because the window was opened.
        QTest::newRow("output at 0 preselects device 0") << 1 << 1 << 0 << "Memory Out 0"
                                                         << "" << true << 0 << "";
        QTest::newRow("(not used) stores -2") << 1 << 1 << 0 << "Memory Out 0"
                                              << "(not used)" << true << -2 << "";
        // For an output -1 is the virtual device and -2 stands for not used. An input has no
        // virtual device, and there -1 stands for not used.
        QTest::newRow("the virtual output stores -1")
            << 1 << 1 << 0 << "Memory Out 0"
            << "Memory default output" << true << -1 << "";
        QTest::newRow("a device stores its number and name")
            << 4 << 1 << 0 << "Memory Out 0"
            << "Memory Out 3" << true << 3 << "Memory Out 3";
        QTest::newRow("not used preselects (not used)") << 2 << 1 << -2 << "(not used)"
                                                        << "" << true << -2 << "";
        QTest::newRow("the input preselects its device") << 0 << 2 << 1 << "Memory In 1"
                                                         << "" << true << 1 << "";
        QTest::newRow("the input's (not used) stores -1") << 0 << 2 << 1 << "Memory In 1"
                                                          << "(not used)" << true << -1 << "";
        QTest::newRow("no input devices: only (not used), kept as it is")
            << 0 << 0 << -1 << "(not used)"
            << "" << true << -1 << "";
        // There are eight outputs, so number 50 has no row. An extra one is shown for it, so that
        // OK does not change a slot the user has not touched.
        QTest::newRow("a number beyond the list shows missing and is kept")
            << 3 << 1 << 50 << "device 50 (missing)"
            << "" << true << 50 << "";
        QTest::newRow("Cancel stores nothing") << 2 << 1 << 0 << "Memory Out 0"
                                               << "Memory Out 4" << false << 0 << "";
    }
    void deviceWindowStoresNumbersAndNames() {
        QFETCH(int, slot);
        QFETCH(int, inputs);
        QFETCH(int, stored);
        QFETCH(QString, preselected);
        QFETCH(QString, choose);
        QFETCH(bool, ok);
        QFETCH(int, expected);
        QFETCH(QString, expectedName);
        Relay r(8, inputs);
        // With a settings file in place this is not a first start, so the device window does not
        // open by itself before the test opens it.
        r.writeSettings("[Mapper]\r\nLastUsedMapper=\r\n");
        TformNoteRelay& w = r.start();
        apptest::action(w, "mnuStopClock")->trigger();
        // The slot is set after the start, as the start has already filled in the names of the
        // devices it opened.
        setDevice(w.engine(), slot, stored);
        apptest::action(w, "mnuSelectDevices")->trigger();
        TFormSelectMidiDevices* d = w.deviceDialog();
        QVERIFY(d->isVisible());
        // The window is not modal, so the main window can be used while it is open, and it stays
        // on top so as not to get lost behind.
        QVERIFY(!d->isModal());
        QVERIFY(d->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(d->windowTitle(), QStringLiteral("Select MIDI Devices"));
        QListWidget* list = deviceList(w, slot);
        QCOMPARE(list->item(0)->text(), QStringLiteral("(not used)"));
        // The outputs have the virtual device in their second row. The input has no such row.
        if (slot > 0) QCOMPARE(list->item(1)->text(), QStringLiteral("Memory default output"));
        QCOMPARE(list->currentItem()->text(), preselected);
        if (!choose.isEmpty()) selectRow(list, choose);
        QTest::mouseClick(ok ? d->ButSelectDeviceOK : d->ButSelectDeviceCancel, Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QCOMPARE(deviceOf(w.engine(), slot), qMakePair(expected, expectedName));
        // The loop runs from 0, the input, to the last output slot. Storing one list must leave
        // the numbers of the others as they were.
        for (int other = 0; other <= engine::kSlotCount; ++other) {
            if (other != slot)
                QCOMPARE(deviceOf(w.engine(), other).first, other == 0 && inputs == 0 ? -1 : 0);
        }
    }

    // The name is what identifies a device. The number is its place in the list when it was last
    // used, and that place can change.
    void deviceWindowFindsTheRememberedNameWhereverItStands() {
        Relay r;
        r.writeSettings("[MidiOutDevices]\r\nMidiPortOut1=0\r\nMidiPortOut1Name=Memory Out 6\r\n");
        TformNoteRelay& w = r.start();
        apptest::action(w, "mnuStopClock")->trigger();
        // The number is set back to 0, so that the name alone can lead to device 6.
        w.engine().MidiOutDeviceId1 = 0;
        apptest::action(w, "mnuSelectDevices")->trigger();
        TFormSelectMidiDevices* d = w.deviceDialog();
        QCOMPARE(deviceList(w, 1)->currentItem()->text(), QStringLiteral("Memory Out 6"));
        d->ButSelectDeviceCancelClick();
        // Gone: shown as missing rather than whatever holds its old number, and OK keeps it.
        w.engine().MidiOutDeviceName1 = "Synth A";
        apptest::action(w, "mnuSelectDevices")->trigger();
        // A device that is gone gets a row of its own, in italics, which is the current one. Its
        // tool tip says that it will be opened when it comes back.
        QListWidgetItem* missing = deviceList(w, 1)->currentItem();
        QCOMPARE(missing->text(), QStringLiteral("Synth A (missing)"));
        QVERIFY(missing->font().italic());
        QVERIFY(missing->toolTip().contains(QStringLiteral("opened when it comes back")));
        d->ButSelectDeviceOKClick();
        // OK on the missing row keeps number and name, so the slot goes on waiting for its device.
        QCOMPARE(deviceOf(w.engine(), 1), qMakePair(0, QStringLiteral("Synth A")));
    }

    void deviceWindowFitsItsTitleAndShowsLongNamesWhole() {
        Relay r;
        const QString longName = QStringLiteral(
            "a2j:Midi Through [14] (playback): Midi Through Port-0 of a rather long synth");
        // The device is added before the start, so the window finds it in the list like the
        // others.
        r.midi.addOutput(longName.toStdString());
        TformNoteRelay& w = r.start();
        apptest::action(w, "mnuSelectDevices")->trigger();
        TFormSelectMidiDevices* d = w.deviceDialog();
        QListWidget* list = deviceList(w, 2);
        selectRow(list, longName);
        // The list cuts long names in the middle, since the parts that tell devices apart often
        // stand at both ends. The tool tip gives the whole name.
        QCOMPARE(list->currentItem()->toolTip(), longName);  // elided in the list, whole here
        QCOMPARE(list->textElideMode(), Qt::ElideMiddle);
        QVERIFY(list->width() >= 120);
        // The added 100 pixels leave room for what the frame puts beside the title.
        QVERIFY(d->width() >= d->fontMetrics().horizontalAdvance(d->windowTitle()) + 100);
        d->ButSelectDeviceCancelClick();
    }

    // The device window while playing: only the slot changed closes and opens again; the
    // others keep their notes and the clock runs on.
    void deviceWindowChangesOneSlotWhileTheOthersPlayOn() {
        Relay r;
        writeFile(r.path("two.map"), kTwoSlotMap);
        // Slots 1 and 2 are on devices of their own and the other two are not used, so a message
        // or an opening can be put down to one slot.
        r.writeSettings(
            "[MidiOutDevices]\r\nMidiPortOut1=1\r\nMidiPortOut1Name=Memory Out 1\r\n"
            "MidiPortOut2=2\r\nMidiPortOut2Name=Memory Out 2\r\n"
            "MidiPortOut3=-2\r\nMidiPortOut4=-2\r\n[Mapper]\r\nLastUsedMapper=" +
            r.path("two.map").toUtf8() + "\r\n");
        TformNoteRelay& w = r.start();
        const uint32_t noteOn62 = engine::packShortMessage(0x90, 62, 100);
        // Both notes stay held while the device of slot 2 is changed. A note lost on slot 1 would
        // show that the whole engine had been restarted.
        QVERIFY(r.midi.inject(0, kNoteOn60));
        QVERIFY(r.midi.inject(0, noteOn62));  // a note held on each slot
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d1 90 48 64 | d2 91 30 64"));
        // The count is taken before the change, to be compared with the one after it.
        const int openedOut1 = r.midi.timesOpened(1);

        apptest::action(w, "mnuSelectDevices")->trigger();
        TFormSelectMidiDevices* d = w.deviceDialog();
        QVERIFY(d->isVisible());  // while the clock runs
        selectRow(deviceList(w, 2), QStringLiteral("Memory Out 5"));
        d->ButSelectDeviceOKClick();

        // Slot 2's held note is switched off on its old device, which closes; slot 1 is
        // left alone.
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d2 81 30 00"));
        QVERIFY(!r.midi.isOpen(2));
        QVERIFY(r.midi.isOpen(5));
        QVERIFY(r.midi.isOpen(1));
        QCOMPARE(r.midi.timesOpened(1), openedOut1);
        QVERIFY(w.engine().ClockRunning());
        // Slot 1 still counts its mapped note 72 as held, so the key's note-off further down finds
        // its note.
        QCOMPARE(w.engine().MidiOutputPort(1).heldCount(0, 72), 1u);
        QCOMPARE(apptest::labelInfo(w)->text(), QStringLiteral("Output 2: Memory Out 5"));
        QCOMPARE(r.prompts.shown, QStringList());

        // Notes flow on: the note-off ends slot 1's note; slot 2 plays on its new device.
        QVERIFY(r.midi.inject(0, engine::packShortMessage(0x80, 60, 0)));
        QVERIFY(r.midi.inject(0, noteOn62));
        // The first message ends the note begun before the change. The second shows the same map
        // entry playing on device 5.
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d1 80 48 00 | d5 91 30 64"));
        // OK with nothing changed reopens nothing.
        apptest::action(w, "mnuSelectDevices")->trigger();
        d->ButSelectDeviceOKClick();
        // OK compares the choice with what is in use. Opening a slot again without need would cut
        // its notes off.
        QCOMPARE(r.midi.timesOpened(5), 1);
        QCOMPARE(describe(r.midi.takeSent()), QString());
        r.end();
        QVERIFY(r.settingsText().contains("MidiPortOut2=5\r\n"));
        QVERIFY(r.settingsText().contains("MidiPortOut2Name=Memory Out 5\r\n"));
    }

    // A change of keyboard has the same risk as one that goes away: the note-off of a held key
    // will not be heard any more, so the program sends it.
    void deviceWindowChangingTheInputReleasesWhatItHeld() {
        Relay r(8, 2);
        writeFile(r.path("song.map"), kPlayMap);
        r.writeSettings(
            "[MidiInDevices]\r\nMidiPortIn1=0\r\nMidiPortIn1Name=Memory In 0\r\n"
            "[MidiOutDevices]\r\nMidiPortOut1=3\r\n[Mapper]\r\nLastUsedMapper=" +
            r.path("song.map").toUtf8() + "\r\n");
        TformNoteRelay& w = r.start();
        QVERIFY(r.midi.inject(0, kNoteOn60));
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d3 90 48 64"));
        apptest::action(w, "mnuSelectDevices")->trigger();
        selectRow(deviceList(w, 0), QStringLiteral("Memory In 1"));
        w.deviceDialog()->ButSelectDeviceOKClick();
        // The note ends as it began, as 72 on device 3, at the moment OK is clicked.
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d3 80 48 00"));
        // The old input is closed, so its messages are no longer taken. The new one plays through
        // the same map and the same open output.
        QVERIFY(!r.midi.inject(0, kNoteOn60));
        QVERIFY(r.midi.inject(1, kNoteOn60));
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d3 90 48 64"));
        QVERIFY(r.midi.isOpen(3));
        QCOMPARE(apptest::labelInfo(w)->text(), QStringLiteral("Input: Memory In 1"));
    }

    void aFirstStartWithoutAKeyboardAsksInsteadOfComplaining() {
        Relay r(8, 0);  // no settings file, no input device
        TformNoteRelay& w = r.start();
        QCOMPARE(r.prompts.shown, QStringList());
        // The defaults ask for input 0, which does not exist here. On a first start that is
        // expected, so the status line invites the user to choose instead of a box reporting an
        // error.
        QCOMPARE(apptest::labelInfo(w)->text(), QStringLiteral("Choose the MIDI devices"));
        QTRY_VERIFY(w.deviceDialog()->isVisible());
        // The list shows the default number as missing, for no name is known yet.
        QCOMPARE(deviceList(w, 0)->currentItem()->text(), QStringLiteral("device 0 (missing)"));
    }

    void noMidiSystemIsOneClearLine() {
        Relay r;
        // The system is there to be called but answers nothing, as when no MIDI service runs. The
        // devices are removed as well, so the lists come back empty.
        r.midi.setAnswers(false);
        r.midi.removeInput("Memory In 0");
        for (int d = 0; d < 8; ++d) r.midi.removeOutput("Memory Out " + std::to_string(d));
        // The settings name devices for the input and all four slots. Without a check for this
        // case the start would report five missing devices.
        r.writeSettings(kNewSettings);
        TformNoteRelay& w = r.start();
        // One box with the reason, not one line per device.
        QCOMPARE(r.prompts.shown.size(), 1);
        QVERIFY2(r.prompts.shown[0].contains(QStringLiteral("No MIDI system answers")),
                 qPrintable(r.prompts.shown[0]));
        QVERIFY(!r.prompts.shown[0].contains(QStringLiteral("not available")));
        QCOMPARE(apptest::labelInfo(w)->text(),
                 QStringLiteral("No MIDI system: nothing is relayed"));
        apptest::action(w, "mnuSelectDevices")->trigger();
        TFormSelectMidiDevices* d = w.deviceDialog();
        // The device window gives the same reason and tells the user to start the program again.
        QVERIFY(d->LabelMidiSystem->text().startsWith(QStringLiteral("No MIDI system answers")));
        QVERIFY(
            d->LabelMidiSystem->text().contains(QStringLiteral("then start the program again")));
        // No virtual output where there is no system; the devices remembered show missing.
        QCOMPARE(deviceList(w, 1)->count(), 2);
        QCOMPARE(deviceList(w, 1)->currentItem()->text(), QStringLiteral("Memory Out 0 (missing)"));
        d->ButSelectDeviceCancelClick();
    }

    void panelButtonsSendAndReport_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<Qt::MouseButton>("mouse");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("sent");
        // There are two texts because the note button acts on the press and again on the release,
        // while the other buttons leave the release without effect.
        QTest::addColumn<QString>("textAfterPress");
        QTest::addColumn<QString>("textAfterRelease");
        const QString noteOn = "NoteOn Nr. \"64\" has been sent";
        const QString noteOff = "NoteOff Nr. \"64\" has been sent";
        const QString patch = "Patch \"Acoustic Grand Piano\" has been sent.";
        const QString control = "Control Nr. \"7\" with value \"100\" has been sent.";
        // Slot 3 is on device 3, the others on device 0.
        QTest::newRow("note on press, off on release")
            << "note" << Qt::LeftButton << 1 << 1 << "d0 90 40 64 | d0 80 40 00" << noteOn
            << noteOff;
        // Channel 16 is 15 in the low half of the status byte: 90 becomes 9F and 80 becomes 8F.
        // Port 3 leads to device 3. Other mouse buttons work like the left one.
        QTest::newRow("right button, channel 16, port 3")
            << "note" << Qt::RightButton << 16 << 3 << "d3 9F 40 64 | d3 8F 40 00" << noteOn
            << noteOff;
        QTest::newRow("patch on press only")
            << "patch" << Qt::LeftButton << 1 << 1 << "d0 C0 00 00" << patch << patch;
        QTest::newRow("patch, channel 16, port 3")
            << "patch" << Qt::MiddleButton << 16 << 3 << "d3 CF 00 00" << patch << patch;
        // Control 7 with value 100 is sent as 07 64. These are the panel's values at the start,
        // which the test does not change.
        QTest::newRow("control on press only")
            << "control" << Qt::LeftButton << 1 << 2 << "d0 B0 07 64" << control << control;
        QTest::newRow("control, channel 16, port 3")
            << "control" << Qt::RightButton << 16 << 3 << "d3 BF 07 64" << control << control;
    }
    void panelButtonsSendAndReport() {
        QFETCH(QString, button);
        QFETCH(Qt::MouseButton, mouse);
        QFETCH(int, channel);
        QFETCH(int, port);
        QFETCH(QString, sent);
        QFETCH(QString, textAfterPress);
        QFETCH(QString, textAfterRelease);
        Relay r;
        // Slot 3 alone gets a device of its own, so a send that ignored the port field would show
        // as d0.
        r.writeSettings("[MidiOutDevices]\r\nMidiPortOut3=3\r\n");
        TformNoteRelay& w = r.start();
        apptest::field(w, "SpinEditMidChan")->setValue(channel);
        apptest::field(w, "SpinEditPort")->setValue(port);
        // Messages sent while starting up are dropped, so the comparison at the end covers the
        // button alone.
        r.midi.clearSent();
        noterelay::PanelButton* b = button == "note"    ? apptest::button(w, "ButNoteOnOff")
                                    : button == "patch" ? apptest::button(w, "ButSendPatch")
                                                        : apptest::button(w, "ButSendControl");
        QTest::mousePress(b, mouse);
        // The text is checked between press and release, since the release of the note button
        // replaces it.
        QCOMPARE(apptest::labelInfo(w)->text(), textAfterPress);
        QTest::mouseRelease(b, mouse);
        QCOMPARE(apptest::labelInfo(w)->text(), textAfterRelease);
        QCOMPARE(describe(r.midi.takeSent()), sent);
    }

    void panelButtonsTakeSpaceLikeTheMouseButNotReturnOrClick() {
        Relay r;
        TformNoteRelay& w = r.start();
        r.midi.clearSent();
        for (noterelay::PanelButton* b :
             {apptest::button(w, "ButNoteOnOff"), apptest::button(w, "ButSendPatch"),
              apptest::button(w, "ButSendControl")}) {
            // A click must not take the focus, or the space bar would work this button after the
            // user has clicked it while typing in a field.
            QCOMPARE(b->focusPolicy(), Qt::TabFocus);  // Tab, not a click, gives it the focus
            b->setFocus();
            // Return and the click action have no separate press and release, so they could not
            // say how long a note is to sound. They send nothing.
            QTest::keyClick(b, Qt::Key_Return);
            b->click();  // the accessible "press" action
        }
        QCOMPARE(describe(r.midi.sent()), QString());
        QCOMPARE(apptest::labelInfo(w)->text(), QStringLiteral("Now Running..."));
        // Space down and up is the mouse button down and up: the note sounds while held.
        QTest::keyPress(apptest::button(w, "ButNoteOnOff"), Qt::Key_Space);
        // The note-on is checked while the key is down, before the release, to show that the note
        // is held and not sent as a pair.
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d0 90 40 64"));
        QTest::keyRelease(apptest::button(w, "ButNoteOnOff"), Qt::Key_Space);
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d0 80 40 00"));
        QCOMPARE(apptest::labelInfo(w)->text(), QStringLiteral("NoteOff Nr. \"64\" has been sent"));
    }

    void panelWithClockStoppedReportsButSendsNothing() {
        Relay r;
        TformNoteRelay& w = r.start();
        // Stopping closes the slots, so the panel has nothing to send through. The label says that
        // instead of reporting a send.
        apptest::action(w, "mnuStopClock")->trigger();
        r.midi.clearSent();
        QTest::mousePress(apptest::button(w, "ButSendControl"), Qt::LeftButton);
        QCOMPARE(apptest::labelInfo(w)->text(),
                 QStringLiteral("Output 1 is not open: nothing was sent"));
        QCOMPARE(describe(r.midi.sent()), QString());
    }

    // The panel never claims a send that did not happen.
    void panelSendToASlotThatIsNotOpenSaysSoAndSendsNothing_data() {
        // A slot can be closed because it is not used or because its device is missing. The panel
        // gives the same answer for both; the status bar tells them apart.
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("slotState");  // as the status bar shows it
        const QByteArray notUsed = "[MidiOutDevices]\r\nMidiPortOut2=-2\r\n";
        // Number 5 belongs to a device that exists, but the name does not match it. The slot must
        // stay closed and not fall back to the number.
        const QByteArray missing =
            "[MidiOutDevices]\r\nMidiPortOut2=5\r\nMidiPortOut2Name=synth gone:in\r\n";
        QTest::newRow("not used: the note") << notUsed << "note"
                                            << "not used";
        QTest::newRow("not used: the patch") << notUsed << "patch"
                                             << "not used";
        QTest::newRow("not used: the control") << notUsed << "control"
                                               << "not used";
        QTest::newRow("missing device: the note") << missing << "note"
                                                  << "missing";
        QTest::newRow("missing device: the control") << missing << "control"
                                                     << "missing";
    }
    void panelSendToASlotThatIsNotOpenSaysSoAndSendsNothing() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, button);
        QFETCH(QString, slotState);
        Relay r;
        r.writeSettings(settings);
        TformNoteRelay& w = r.start();
        r.prompts.shown.clear();  // the box about a missing device
        // Index 2 is slot 2. This makes sure that the slot is closed for the reason the row names,
        // before the buttons are tried.
        QVERIFY(apptest::statusPanel(w)->LabelDevices[2]->toolTip().contains(slotState));
        apptest::field(w, "SpinEditPort")->setValue(2);
        r.midi.clearSent();
        noterelay::PanelButton* b = button == "note"    ? apptest::button(w, "ButNoteOnOff")
                                    : button == "patch" ? apptest::button(w, "ButSendPatch")
                                                        : apptest::button(w, "ButSendControl");
        const QString notOpen = QStringLiteral("Output 2 is not open: nothing was sent");
        QTest::mousePress(b, Qt::LeftButton);
        QCOMPARE(apptest::labelInfo(w)->text(), notOpen);
        // The press sent no note-on, so the release must send no note-off and must not claim one
        // in the label.
        QTest::mouseRelease(b, Qt::LeftButton);
        QCOMPARE(apptest::labelInfo(w)->text(), notOpen);
        QCOMPARE(describe(r.midi.sent()), QString());
        QCOMPARE(r.prompts.shown, QStringList());
        // Slot 1 beside it is open and sends as before.
        apptest::field(w, "SpinEditPort")->setValue(1);
        // The same button on an open slot sends, so the refusal came from the slot and not from
        // the button.
        QTest::mousePress(b, Qt::LeftButton);
        // The note's text ends without a full stop, the other two with one.
        QVERIFY(apptest::labelInfo(w)->text().endsWith(QStringLiteral("has been sent")) ||
                apptest::labelInfo(w)->text().endsWith(QStringLiteral("has been sent.")));
        QVERIFY(!r.midi.sent().empty());
    }

    // A held key repeats: the window system sends more presses (and releases between them)
    // marked as repeats. Only the first press and the last release count.
    void holdingSpaceOnTheNoteButtonSendsOneNoteOnAndOneNoteOff_data() {
        // Window systems repeat a held key in different ways. The rows cover repeats with releases
        // between them, repeats without, and presses that are not marked as repeats.
        QTest::addColumn<bool>("releasesBetween");
        QTest::addColumn<bool>("marked");  // the repeats say they are repeats
        QTest::newRow("repeated presses with releases between (X11)") << true << true;
        QTest::newRow("repeated presses only") << false << true;
        // Here the mark is no help, and the button must go by its own state: while it is down, a
        // further press starts no second note.
        QTest::newRow("unmarked presses while held: still one note") << false << false;
    }
    void holdingSpaceOnTheNoteButtonSendsOneNoteOnAndOneNoteOff() {
        QFETCH(bool, releasesBetween);
        QFETCH(bool, marked);
        Relay r;
        TformNoteRelay& w = r.start();
        r.midi.clearSent();
        noterelay::PanelButton* b = apptest::button(w, "ButNoteOnOff");
        // The last argument is the repeat mark. The first press is not marked, as it is the user's
        // own.
        QTest::simulateEvent(b, true, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), false);
        for (int i = 0; i < 30; ++i) {
            if (releasesBetween) {
                // A release marked as a repeat must not end the note, or holding the key would
                // make it stutter.
                QTest::simulateEvent(b, false, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                                     true);
            }
            QTest::simulateEvent(b, true, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                                 marked);
        }
        // One note-on after 31 presses.
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d0 90 40 64"));
        QVERIFY(b->isDown());
        // An unmarked release is the finger leaving the key, and it sends the one note-off.
        QTest::simulateEvent(b, false, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), false);
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d0 80 40 00"));
        QCOMPARE(apptest::labelInfo(w)->text(), QStringLiteral("NoteOff Nr. \"64\" has been sent"));
        QVERIFY(!b->isDown());
    }

    void patchFieldNamesTheSelectedPatch() {
        Relay r;
        TformNoteRelay& w = r.start();
        QCOMPARE(apptest::field(w, "SpinEditPatchNr")->value(), 0);
        // The value is set to 18 so that one step up gives 19, Church Organ.
        apptest::field(w, "SpinEditPatchNr")->setValue(18);
        r.midi.clearSent();
        QTest::keyClick(apptest::field(w, "SpinEditPatchNr"), Qt::Key_Up);
        QCOMPARE(apptest::labelInfo(w)->text(), QStringLiteral("Selected Patch = Church Organ"));
        // Choosing a patch shows its name; sending it takes the button.
        QCOMPARE(describe(r.midi.sent()), QString());
        // Emptied while typing: the field counts as its minimum.
        apptest::field(w, "SpinEditPatchNr")->findChild<QLineEdit*>()->clear();
        // An empty field has no number, so the name shown is that of patch 0, the field's lowest
        // value.
        QCOMPARE(apptest::labelInfo(w)->text(),
                 QStringLiteral("Selected Patch = Acoustic Grand Piano"));
        // The initial values of the panel.
        QCOMPARE(apptest::field(w, "SpinEditMidChan")->minimum(), 1);
        // The field shows channels as people count them, 1 to 16, while the messages carry 0 to
        // 15.
        QCOMPARE(apptest::field(w, "SpinEditMidChan")->maximum(), 16);
        QCOMPARE(apptest::field(w, "SpinEditPort")->maximum(), 4);
        QCOMPARE(apptest::field(w, "SpinEditNoteNr")->value(), 64);
        QCOMPARE(apptest::field(w, "SpinEditControlNr")->value(), 7);
        QCOMPARE(apptest::field(w, "SpinEditControlValue")->value(), 100);
        QCOMPARE(apptest::part<QGroupBox>(w, "GroupBoxSendNote")->title(),
                 QStringLiteral("Send Midi Note/Patch/Control "));
    }

    void gmPatchNamesAreTheListedOnes_data() {
        QTest::addColumn<int>("program");
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << 0 << "Acoustic Grand Piano";
        // The list words some names in its own way, and this row keeps them from being replaced by
        // a standard list.
        QTest::newRow("worded its own way") << 4 << "Rhodes Piano";
        QTest::newRow("parentheses") << 24 << "Acoustic Guitar (nylon)";
        QTest::newRow("plus sign") << 87 << "Lead 8 (bass + lead)";
        QTest::newRow("sci-fi") << 103 << "FX 8 (sci-fi)";
        QTest::newRow("last") << 127 << "Gunshot";
    }
    void gmPatchNamesAreTheListedOnes() {
        QFETCH(int, program);
        QFETCH(QString, name);
        QCOMPARE(QString::fromLatin1(engine::kGMPatchNames[static_cast<size_t>(program)]), name);
        // A set drops duplicates, so 128 entries mean that no name is repeated and none was left
        // out by copying a line twice.
        QSet<QString> distinct;
        for (const char* n : engine::kGMPatchNames) distinct.insert(QString::fromLatin1(n));
        QCOMPARE(distinct.size(), 128);
    }

    // F5 and the file watch read the map in use again; a note held across it ends
    // where it started; a file that cannot be read keeps the map in use and says why.
    void reloadReadsTheMapInUseAgain_data() {
        // Both ways must give the same result, so they share the test. The later part of the test
        // saves once more and relies on the watch in both rows.
        QTest::addColumn<bool>("byWatch");  // the file watch, else File, Reload Map
        QTest::newRow("File, Reload Map") << false;
        QTest::newRow("the file saved by another program (replaced by rename)") << true;
    }
    void reloadReadsTheMapInUseAgain() {
        QFETCH(bool, byWatch);
        Relay r;
        writeFile(r.path("song.map"), noteMap(72));
        r.writeSettings("[MidiOutDevices]\r\nMidiPortOut1=0\r\n[Mapper]\r\nLastUsedMapper=" +
                        r.path("song.map").toUtf8() + "\r\n");
        TformNoteRelay& w = r.start();
        // The note is held across the reload, so its note-off arrives when the map already says
        // something else.
        QVERIFY(r.midi.inject(0, kNoteOn60));
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d0 90 48 64"));
        // As NoteGrid saves: a whole new file renamed over the old one.
        writeFile(r.path("song.new"), noteMap(80));
        // The rename puts another file under the same name. A watch tied to the old file alone
        // would hear nothing of later saves.
        QVERIFY(renameOver(r.path("song.new"), r.path("song.map")));
        if (byWatch) {
            // The file system reports a change in its own time, so the test waits up to five
            // seconds.
            QTRY_VERIFY_WITH_TIMEOUT(apptest::labelInfo(w)->text().startsWith("song.map reloaded"),
                                     5000);
        } else {
            apptest::action(w, "mnuReloadMap")->trigger();
        }
        QVERIFY2(apptest::labelInfo(w)->text().startsWith("song.map reloaded "),
                 qPrintable(apptest::labelInfo(w)->text()));
        QVERIFY(apptest::statusPanel(w)->LabelMap->text().startsWith("song.map reloaded "));
        QVERIFY(r.midi.inject(0, engine::packShortMessage(0x80, 60, 0)));
        QVERIFY(r.midi.inject(0, kNoteOn60));
        // The held note ends as 72, hexadecimal 48, as it began, although the map now says 80. The
        // next press takes the new map and plays 80, hexadecimal 50. Looking the note-off up in
        // the new map would leave 72 sounding.
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d0 80 48 00 | d0 90 50 64"));

        // Saved again later: watched still, although the file it watched was replaced.
        writeFile(r.path("song.new"), noteMap(84));
        QVERIFY(renameOver(r.path("song.new"), r.path("song.map")));
        // A try plays note 60 and looks at what came out, until the map with 84, hexadecimal 54,
        // is in use. The end of the text is compared because a note-off for the note still held
        // may come before it.
        QTRY_VERIFY_WITH_TIMEOUT(
            (r.midi.inject(0, kNoteOn60), describe(r.midi.takeSent()).endsWith("90 54 64")), 5000);

        // A file that cannot be read: the map in use stays, and the line says why.
        QFile::remove(r.path("song.map"));
        // A folder takes the file's place, so the next read fails with a known reason.
        QVERIFY(QDir().mkdir(r.path("song.map")));
        apptest::action(w, "mnuReloadMap")->trigger();
        QCOMPARE(apptest::labelInfo(w)->text(),
                 "song.map could not be reloaded: Cannot open file " + r.path("song.map") +
                     " (a folder); the map in use stays");
        QVERIFY(r.midi.inject(0, engine::packShortMessage(0x80, 60, 0)));
        QVERIFY(r.midi.inject(0, kNoteOn60));
        // Note 84 still sounds after the failed reload, so the old map was not emptied before the
        // new one had been read.
        QVERIFY(describe(r.midi.takeSent()).endsWith("d0 90 54 64"));
        QCOMPARE(r.prompts.shown, QStringList());  // no box while playing
    }

    void reloadOfAMapSetKeepsTheProgramInUse() {
        Relay r;
        writeFile(r.path("a.map"), noteMap(70));
        writeFile(r.path("b.map"), noteMap(71));
        r.writeSettings(
            "[MidiOutDevices]\r\nMidiPortOut1=0\r\n[MapSet]\r\nSwitchChannel=16\r\n"
            "Program=1\r\nMap0=" +
            r.path("a.map").toUtf8() + "\r\nMap1=" + r.path("b.map").toUtf8() + "\r\n");
        // The set starts at program 1, which is not the first entry, so a reload that went back to
        // the start of the set would be noticed.
        TformNoteRelay& w = r.start();
        QCOMPARE(w.engine().mapSetEntryInUse(), 1);
        // Map b, the one in use, changes on the disk from 71 to 90. Map a stays as it was.
        writeFile(r.path("b.map"), noteMap(90));
        apptest::action(w, "mnuReloadMap")->trigger();
        QVERIFY2(apptest::labelInfo(w)->text().startsWith("Map Set reloaded "),
                 qPrintable(apptest::labelInfo(w)->text()));
        QCOMPARE(w.engine().mapSetEntryInUse(), 1);
        QVERIFY(r.midi.inject(0, kNoteOn60));
        // The note comes out as 90, hexadecimal 5A: the entry was kept and its map was read
        // afresh.
        QCOMPARE(describe(r.midi.takeSent()), QStringLiteral("d0 90 5A 64"));
    }

    void helpShowsItsLines() {
        Relay r;
        TformNoteRelay& w = r.start();
        apptest::action(w, "mnuHelp2")->trigger();
        QCOMPARE(r.prompts.shown.size(), 1);
        // The prompts record a notice with its kind in front, which is taken off before the text
        // is split into lines.
        const QStringList lines =
            r.prompts.shown[0].mid(QStringLiteral("notice: ").size()).split('\n');
        QCOMPARE(lines.size(), 19);
        QCOMPARE(lines[0], QStringLiteral("This application uses mappers that are created with the "
                                          "separate NoteGrid application."));
        QCOMPARE(
            lines[2],
            QStringLiteral("File > Load NoteRelay: Select the mapper of your choice (to be found "
                           "where you stored "
                           "them. This is usually the sub-directory \"Mappers\"). This selection "
                           "is remembered by "
                           "the application so that the next session the same mapper is opened."));
        QCOMPARE(lines[14], QStringLiteral("NOTE: The application automatically starts with the "
                                           "clock running."));
        // These lines separate the sections. Their numbers are part of the layout, so a line added
        // to the help moves them and has to be followed here.
        for (int empty : {1, 5, 13, 15, 17}) QCOMPARE(lines[empty], QString());
        // Every item of the menus has its line, in the menus' order.
        const QStringList items = {
            "File > Map Set...",           "File > Reload Map (F5)",
            "Tools > Select MIDI Devices", "Tools > Start Clock",
            "Tools > Stop Clock",          "Tools > MIDI Monitor",
            "Tools > All Notes Off",       "Tools > Controllers Follow Notes"};
        const int firstItemLine[] = {3, 4, 6, 8, 9, 10, 11, 12};
        for (int i = 0; i < items.size(); ++i)
            QVERIFY2(lines[firstItemLine[i]].startsWith(items[i] + ":"), qPrintable(items[i]));
        QVERIFY(lines[7].startsWith("At the first start this window opens by itself."));
        QVERIFY(lines[8].startsWith("Tools > Start Clock: The Ormel NoteRelay includes"));
        QVERIFY(lines[16].contains("manually activate patches etc."));
        QVERIFY(lines[18].startsWith("Keys: F1 Help, "));
        // No spelling the old lines had.
        for (const char* wrong : {"choise", "include's", "allowes", "hold's", "expiered"})
            QVERIFY2(!lines.join('\n').contains(QLatin1String(wrong)), wrong);
    }

    // There are several ways to end the program, and in all of them a held note must be switched
    // off once and the settings saved at the end.
    void endingStopsSwitchesOffAndSavesOnce_data() {
        QTest::addColumn<QString>("how");
        // The text tells whether the window was closed. Closing stops the clock and says so; Exit
        // ends the event loop alone, so the panel's last message is still there.
        QTest::addColumn<QString>("labelBeforeDestruction");
        QTest::newRow("File, Exit: no FormClose") << "exit"
                                                  << "NoteOn Nr. \"64\" has been sent";
        QTest::newRow("close box") << "close"
                                   << "Running Stopped";
        QTest::newRow("session end closes as the close box") << "quit"
                                                             << "Running Stopped";
#if !defined(Q_OS_WIN)  // Windows asks a program with windows to end by closing them
        QTest::newRow("SIGTERM closes as the close box") << "sigterm"
                                                         << "Running Stopped";
        QTest::newRow("SIGINT closes as the close box") << "sigint"
                                                        << "Running Stopped";
#endif
    }
    void endingStopsSwitchesOffAndSavesOnce() {
        QFETCH(QString, how);
        QFETCH(QString, labelBeforeDestruction);
        Relay r;
        // The closer must exist before a signal is raised, or the signal's default action would
        // end the test program.
        noterelay::SignalCloser closer;
        TformNoteRelay& w = r.start();
        closer.setWindow(&w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The number changes while device 0 is open for slot 1. The slot is not reopened by that,
        // so the note-off below still goes to d0, while the file gets the 2.
        w.engine().MidiOutDeviceId1 = 2;  // a choice of this run, saved at its end
        QTest::mousePress(apptest::button(w, "ButNoteOnOff"),
                          Qt::LeftButton);  // a note held down...
        // The note-on is dropped from the record, so the end shows just what ending the program
        // sends.
        r.midi.clearSent();
        if (how == "exit" || how == "quit") {
            // Exit ends the message loop, the window stays until it is destroyed. A
            // quit from the system (the session's end) closes the windows first.
            QTimer soon;
            soon.setSingleShot(true);
            if (how == "exit") {
                connect(&soon, &QTimer::timeout, apptest::action(w, "mnuExit"), &QAction::trigger);
            } else {
                connect(&soon, &QTimer::timeout, [] { QCoreApplication::quit(); });
            }
            // A delay of 0 lets the timer fire as soon as the event loop below runs. Triggered
            // before that, the exit would have no loop to end.
            soon.start(0);
            QTimer guard;  // never hang the run
            // If the loop does not end by itself, the guard ends it with code 1 after ten seconds,
            // and the comparison with 0 fails.
            connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            guard.start(10000);
            QCOMPARE(QApplication::exec(), 0);
            // After Exit the window is still visible, while a quit has closed it.
            QCOMPARE(w.isVisible(), how == "exit");
        } else if (how == "close") {
            QVERIFY(w.close());
        } else {
#if !defined(Q_OS_WIN)
            ::raise(how == "sigterm" ? SIGTERM : SIGINT);
            // The signal is dealt with later, from the event loop, as little may be done inside a
            // signal handler itself.
            QTRY_VERIFY(closer.fired());
#endif
        }
        QCOMPARE(apptest::labelInfo(w)->text(), labelBeforeDestruction);
        // Nothing is saved yet, even where the window was closed. The file is written when the
        // window is destroyed.
        QCOMPARE(r.settingsText(), QByteArray("<missing>"));
        r.end();
        // ...is switched off once, and the settings are written.
        QCOMPARE(describe(r.midi.sent()), QStringLiteral("d0 80 40 00"));
        QVERIFY(r.settingsText().contains("MidiPortOut1=2\r\n"));
        QCOMPARE(r.prompts.shown, QStringList());
    }

    void formDestroyRunsOnce() {
        Relay r;
        TformNoteRelay& w = r.start();
        // The call does the work of the destructor early, saving included.
        w.FormDestroy();
        QCOMPARE(r.settingsText(), kNewSettings);
        // With the file removed, a second save by the destructor would bring it back and be
        // noticed.
        QVERIFY(QFile::remove(r.settingsPath()));
        r.end();
        QCOMPARE(r.settingsText(), QByteArray("<missing>"));
    }

    void settingsThatCannotBeWrittenAreReported() {
        // This test makes its parts itself, as Relay would place the settings in a folder that can
        // be written.
        MemoryMidiSystem midi;
        FakePrompts prompts;
        // A place where the file is missing and cannot be made, not even by root: below
        // /proc on Linux, below a file on Windows.
#if defined(Q_OS_WIN)
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("a file")), "x");
        const QString path =
            QDir::toNativeSeparators(dir.filePath(QStringLiteral("a file/MidiPortSettings.ini")));
#else
        const QString path = QStringLiteral("/proc/noterelay-test/MidiPortSettings.ini");
#endif
        {
            // The window lives in a block of its own, so that its destructor runs, and reports,
            // while the prompts can still be looked at.
            TformNoteRelay w(midi, prompts, path, QDir::tempPath());
            QCOMPARE(prompts.shown, QStringList());
        }
        // The failure is known at the end alone: the start said nothing about a settings file that
        // is not there.
        QCOMPARE(prompts.shown, QStringList{"error: Cannot create file " + path + "."});
    }

    void unreadableSettingsAreReportedAndKept() {
        Relay r;
        // A folder is different from a missing file: something is there that cannot be read, so
        // the user is told at the start.
        QDir().mkpath(r.settingsPath());  // a folder where the file should be
        TformNoteRelay& w = r.start();
        QCOMPARE(r.prompts.shown,
                 QStringList{"error: Cannot open file " + r.settingsPath() + " (a folder)"});
        QCOMPARE(menuState(w), kRunning);  // on the defaults
        r.end();
        // The second box comes from saving at the end. The folder is still in place, so the save
        // did not replace it by a file.
        QCOMPARE(r.prompts.shown.size(), 2);
        QVERIFY(QFileInfo(r.settingsPath()).isDir());
    }

    void realErrorBoxAppears() {
        // The title is the program's file name without its folders, so the boxes say NoteRelay.
        ui::QtPrompts real(ui::programTitle(QStringLiteral("/opt/bin/NoteRelay")));
        QString seen;
        QTimer poll;
        poll.setInterval(10);
        // errorBox does not return until the box is answered, so the test must act from a timer,
        // which goes on firing in the box's own event loop.
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // What the box shows is noted before it is answered. The last two parts are 1 for
                // the critical icon and the number of buttons.
                seen = QStringLiteral("%1|%2|%3|%4")
                           .arg(box->windowTitle(), box->text())
                           .arg(box->icon() == QMessageBox::Critical)
                           .arg(box->buttons().size());
                box->accept();
            }
        });
        poll.start();
        // If the box is not recognised above, this closes it after five seconds and the comparison
        // below fails, so the run does not hang.
        QTimer::singleShot(5000, [] {  // never hang the run
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
        });
        real.errorBox(ui::errorBoxText(QStringLiteral("Unable to open port")));
        // The full stop was added by errorBoxText, as the text passed in had none.
        QCOMPARE(seen, QStringLiteral("NoteRelay|Unable to open port.|1|1"));
    }

    void realOpenDialogStartsInTheMapsFolderAndTakesATypedName() {
        QTemporaryDir dir;
        const QString maps = dir.filePath(QStringLiteral("Mappers"));
        writeFile(maps + "/a.map", kSmallMap);
        ui::QtPrompts real(QStringLiteral("NoteRelay"));
        QStringList seen;
        QTimer poll;
        poll.setInterval(20);
        // As with the error box, the dialog has to be worked from a timer while openFile waits.
        connect(&poll, &QTimer::timeout, [&] {
            auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!fd || !fd->isVisible()) return;
            // The test looks for the name field of Qt's own dialog and tries again at the next
            // tick while it cannot be found.
            auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!edit) return;
            const QString state =
                fd->directory().absolutePath() + "|" + fd->nameFilters().join(',');
            // The timer may fire again before the last answer has taken effect. The folder and
            // filter are then as before, and a second answer would spoil the count in seen.
            if (!seen.isEmpty() && state == seen.last()) return;  // the last answer is pending
            seen << state;
            // First a pattern, which only filters; then a name that does not exist yet.
            edit->setText(seen.size() == 1 ? QStringLiteral("*.txt") : QStringLiteral("new.map"));
            // The accept is queued, so that this function has returned before the dialog acts on
            // it.
            QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
        });
        poll.start();
        QTimer guard;  // never hang the run
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] {
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
        });
        guard.start(10000);
        const std::optional<QString> chosen = real.openFile(QString(), maps + "/*.map");
        // The first state is the folder and pattern taken from the start name. Typing "*.txt" did
        // not close the dialog but changed the filter, which the second state shows.
        QCOMPARE(seen, QStringList({maps + "|*.map", maps + "|*.txt"}));
        // The name typed next is given back in full although no such file exists, so it is the
        // caller that has to deal with a missing one.
        QCOMPARE(chosen.value_or(QStringLiteral("<cancelled>")),
                 QDir::toNativeSeparators(maps + "/new.map"));
    }

    void signalDuringABoxAnswersItAndClosesTheWindowWhenItComes() {
#if defined(Q_OS_WIN)
        QSKIP("no such signals on Windows");
#endif
        // As at a start-up that reports an error before the window exists.
        Relay r;
        // The closer has no window yet, as at a start, so it can do no more than answer the box
        // and remember the signal.
        noterelay::SignalCloser closer;
        ui::QtPrompts real(QStringLiteral("NoteRelay"));
        // The signal comes 50 milliseconds later, when the box is open and waiting.
        QTimer::singleShot(50, [] { ::raise(SIGTERM); });
        QTimer guard;  // never hang the run
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] {
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
        });
        guard.start(10000);
        real.errorBox(QStringLiteral("Unable to open port."));
        // A single-shot timer is no longer active once it has fired, so an active guard proves
        // that it was not what closed the box.
        QVERIFY(guard.isActive());  // the signal answered the box, not the guard
        QVERIFY(closer.fired());
        TformNoteRelay& w = r.start();
        w.show();
        closer.setWindow(&w);
        // The window came after the signal. It is closed as soon as the closer is told of it, and
        // closing has stopped the clock.
        QCOMPARE(menuState(w), kStopped);
    }

    void afterASignalNoBoxWaitsAnyMore() {
#if defined(Q_OS_WIN)
        QSKIP("no such signals on Windows");
#endif
        // As when saving the settings fails at the end of a run that a signal ended:
        // the box must not wait for a click (a session end, a service stop).
        noterelay::SignalCloser closer;
        ui::QtPrompts real(QStringLiteral("NoteRelay"));
        ::raise(SIGTERM);
        QTRY_VERIFY(closer.fired());
        // The switch holds for the whole program and not for one box. The cleanup slot sets it
        // back, so that later tests get real boxes.
        QVERIFY(ui::boxesAnsweredOnStderr());
        bool shown = false;
        QTimer guard;  // never hang the run
        // This guard does not stop after one shot. Whenever it finds an open box it notes that and
        // closes it, so the test fails but does not hang.
        connect(&guard, &QTimer::timeout, [&shown] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                shown = true;
                w->close();
            }
        });
        guard.start(50);
        real.errorBox(QStringLiteral("Cannot create file /ro/MidiPortSettings.ini."));
        real.notice(QStringLiteral("No Mapper selected!"));
        // A file dialog cannot be answered on stderr, so it gives back no file, just as when the
        // user cancels.
        QCOMPARE(real.openFile(QString(), QStringLiteral("/tmp/*.map")), std::optional<QString>());
        QVERIFY(!shown);
    }

    // The settings path follows the user's configuration folder, which the test points at a
    // temporary one for the time of a single call.
    void settingsLiveInTheUserConfigFolder() {
        QTemporaryDir dir;
#if defined(Q_OS_WIN)
        const char* const place = "APPDATA";  // the roaming profile
#else
        const char* const place = "XDG_CONFIG_HOME";
#endif
        // An unset variable gives a null array and one set to nothing an empty array. The
        // difference counts when the variable is put back.
        const QByteArray saved = qgetenv(place);
        qputenv(place, dir.path().toUtf8());
        const QString path = ui::relaySettingsPath();
        // The variable is put back before the first check: a check that fails leaves the function,
        // and later tests would see the changed folder.
        if (saved.isNull()) {
            qunsetenv(place);
        } else {
            qputenv(place, saved);
        }
        QCOMPARE(path, dir.path() + "/Ormel/MidiPortSettings.ini");
        QVERIFY(ui::defaultMappersFolder().endsWith("/Ormel/Mappers"));
        // The folder is made when missing.
        noterelay::writeSettings(path.toStdString(), noterelay::RelaySettings{});
        // The settings written here are the defaults and no device was opened, so the names are
        // empty, unlike in a file saved after a run.
        QCOMPARE(readFile(path), kDefaultSettings);
    }
};

// This makes the main function, with a QApplication for the widgets. The include after it brings
// in the code that moc makes for the class, which is needed here because the class is defined in a
// source file and not in a header.
QTEST_MAIN(NoteRelayAppTest)
#include "noterelay_app_test.moc"
