// NoteGrid listening and naming: the MIDI input (on the in-memory MIDI system) and
// Follow input, the settings file that remembers them, and the names the grid gives
// what a value plays: percussion on channel 10, General MIDI programs, NoteRelay's
// devices behind the ports. Driven through the window's real widgets, offscreen.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <set>
#include <string>

#include "editor/grid_settings.h"
#include "editor/map_grid.h"
#include "editor/midi_listener.h"
#include "editor/note_name.h"
#include "editor/ormel_note_grid.h"
#include "maps/map_file.h"
#include "maps/map_table.h"
#include "notegrid_fixture.h"
#include "relay/midi/memory_midi_system.h"
#include "relay/midi/short_message.h"
#include "relay/session/settings_ini.h"
#include "relay/session/slot_names.h"
#include "tests/support/fake_prompts.h"

using notegrid::TFormOrmelNoteGrid;

namespace {

// Takes the channel as 1-16 and puts it zero-based into the low four bits of the status byte:
// noteOn(3, 64) packs 0x92, 64, 100. Pass a velocity of 0 only where a note-off is meant.
uint32_t noteOn(int channel, int note, int velocity = 100) {
    return engine::packShortMessage(static_cast<uint8_t>(0x90 | (channel - 1)),
                                    static_cast<uint8_t>(note), static_cast<uint8_t>(velocity));
}

// The in-memory MIDI system, with inputs that are listed but will not open.
class MidiSystem : public engine::MemoryMidiSystem {
public:
    using MemoryMidiSystem::MemoryMidiSystem;
    // Matched by exact name when an input is opened; the list of inputs doesn't look at it, so a
    // refused input is still offered.
    std::set<std::string> refused;
    std::unique_ptr<engine::MidiInputDevice> openInputNamed(
        const std::string& name, const std::string& client,
        engine::MidiInputCallback callback) override {
        // A null device stands for the failed open. The callback is dropped with it, so nothing
        // can arrive from a refused input.
        if (refused.count(name) != 0) return nullptr;
        return MemoryMidiSystem::openInputNamed(name, client, std::move(callback));
    }
};

}  // namespace

// init() builds the folder and the MIDI system but no window, because many tests first write
// settings files or change the inputs. A test calls startWindow() when these are in place, and
// again where it needs a restart. Window state is then read through the widgets and, where it
// should last, from the settings file as well.
class NoteGridMidiTest : public notegridtest::WindowDriver {
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around every row of a _data table, so no row sees the
    // files, inputs or window of another.
    void init();
    void cleanup();

    void playedNotesAreFollowedOnlyWhenAsked_data();
    void playedNotesAreFollowedOnlyWhenAsked();
    void followScrollsThePlayedRowIntoView();
    void followLeavesAnOpenCellEditorAlone();
    void inputAndFollowAreRememberedAcrossARestart();
    void aChosenInputThatIsNotThereIsShownNotReplaced_data();
    void aChosenInputThatIsNotThereIsShownNotReplaced();
    void aMissingOrDamagedSettingsFileGivesTheDefaults_data();
    void aMissingOrDamagedSettingsFileGivesTheDefaults();
    void withoutInputsTheListOffersOnlyNone();

    void slotDevicesAreNamedAsNoteRelayNamesThem_data();
    void slotDevicesAreNamedAsNoteRelayNamesThem();
    void portTooltipsNameTheDevicesOfNoteRelaysSettings();

    void channel10NamesItsPercussion_data();
    void channel10NamesItsPercussion();
    void patchTooltipNamesTheGeneralMidiProgram_data();
    void patchTooltipNamesTheGeneralMidiProgram();

private:
    // Dereferences window_, so grid(), cell() and the other helpers may be used only after
    // startWindow().
    TFormOrmelNoteGrid& window() const override { return *window_; }
    QComboBox* inputs() const { return window_->findChild<QComboBox*>("ComboBoxMidiInput"); }
    QCheckBox* follow() const { return window_->findChild<QCheckBox*>("CheckBoxFollowInput"); }
    notegrid::MidiListener* listener() const {
        // Found by type alone, afresh at each call, since a pointer kept from before startWindow()
        // would dangle.
        return window_->findChild<notegrid::MidiListener*>();
    }
    // A missing tooltip and an empty one both come out as an empty string here; a test that must
    // tell them apart asks the model for the QVariant itself.
    QString tip(int column, int note) const {
        return cell(column, note).data(Qt::ToolTipRole).toString();
    }
    // init() creates neither this file nor its folders, so a test starts as a first run unless it
    // writes settings itself.
    QString settingsPath() const { return dir_->filePath("config/Ormel/NoteGrid.ini"); }
    QString relaySettingsPath() const {
        return dir_->filePath("config/Ormel/MidiPortSettings.ini");
    }
    void startWindow();
    QStringList items() const;
    // Picks the list's item of that text as the user does, with the arrow keys.
    void chooseInput(const QString& text);
    // A message on the input of that name, taken by the window at once.
    void play(const std::string& input, uint32_t message);
    void writeText(const QString& path, const QByteArray& text);

    // Members are destroyed in reverse order, so window_ stays last: it was built with the prompts
    // and the MIDI system above it.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MidiSystem> midi_;
    // The one member that lives through all tests, so init() has to clear what earlier ones
    // recorded.
    FakePrompts prompts_;
    std::unique_ptr<TFormOrmelNoteGrid> window_;
};

void NoteGridMidiTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Starts without inputs, so the two added below are all that the window can list, in this
    // order. The system's output names serve the tests of the Port column.
    midi_ = std::make_unique<MidiSystem>(4, 0);
    midi_->addInput("keys:out");
    midi_->addInput("pads:out");
    prompts_.clear();
}

// Runs after a failed test too, where window_ may still be null; resetting an empty pointer does
// nothing.
void NoteGridMidiTest::cleanup() {
    // The window goes first, while the MIDI system it may be listening to still exists.
    window_.reset();
    midi_.reset();
    dir_.reset();
}

// A second call within a test plays the part of a new run: the folder and the MIDI system stay, so
// what the new window knows of the old one comes from the settings files.
void NoteGridMidiTest::startWindow() {
    // Without this the assignment below would build the new window while the old one still lived,
    // and both would share the input and the settings file for a moment.
    window_.reset();
    window_ = std::make_unique<TFormOrmelNoteGrid>(
        prompts_, *midi_,
        notegrid::GridPlaces{dir_->filePath("Mappers"), settingsPath(), relaySettingsPath()});
    window_->show();
    // Exposed is enough, as keys and clicks are sent straight to the widgets. A QVERIFY that fails
    // in a helper returns from the helper only; the calling test goes on with its next line.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// Texts as the user reads them, with additions such as "(missing)", so they are not always bare
// input names.
QStringList NoteGridMidiTest::items() const {
    QStringList texts;
    for (int i = 0; i < inputs()->count(); ++i) texts << inputs()->itemText(i);
    return texts;
}

// Needs the full text of an item, additions included. The keys step through the items between:
// from "(none)" to "pads:out" takes two Downs and makes "keys:out" current on the way.
void NoteGridMidiTest::chooseInput(const QString& text) {
    const int wanted = inputs()->findText(text);
    QVERIFY2(wanted >= 0, qPrintable(text));
    inputs()->setFocus();
    // The direction is worked out again before each key, and the loop ends only when the wanted
    // row is current, so it relies on every key moving the list.
    while (inputs()->currentIndex() != wanted)
        QTest::keyClick(inputs(), inputs()->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
}

// Takes the notes by hand instead of waiting for the window's timer, so a test can compare right
// after the call, and can also show that a message changed nothing.
void NoteGridMidiTest::play(const std::string& input, uint32_t message) {
    // inject() reports false for an input nobody has open, so this fails at once if the window
    // isn't listening to it.
    QVERIFY(midi_->inject(midi_->inputId(input), message));
    listener()->takeNotes();
}

void NoteGridMidiTest::writeText(const QString& path, const QByteArray& text) {
    // Makes the parent folders first, because opening a file for writing doesn't create them.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    // Opened without the Text flag, so line ends reach the file exactly as the test gives them.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

// --- the MIDI input and Follow input ------------------------------------------------

void NoteGridMidiTest::playedNotesAreFollowedOnlyWhenAsked_data() {
    QTest::addColumn<bool>("followOn");
    QTest::addColumn<QList<uint32_t>>("played");  // on keys:out
    QTest::addColumn<int>("channel");             // shown afterwards, 1-16
    QTest::addColumn<int>("note");                // current row afterwards

    // Before playing, channel 1 is shown and Port of note 5 is current.
    QTest::newRow("a note-on shows its channel and row")
        << true << QList<uint32_t>{noteOn(3, 64)} << 3 << 64;
    // The upper ends of both ranges: channel 16 gives status 0x9F, and 127 is the highest MIDI
    // note.
    QTest::newRow("channel 16 and the last note")
        << true << QList<uint32_t>{noteOn(16, 127)} << 16 << 127;
    // play() hands over one message at a time, so the grid goes to channel 2, row 40 before it
    // ends on channel 7, row 90.
    QTest::newRow("of several notes the last is shown")
        << true << QList<uint32_t>{noteOn(2, 40), noteOn(7, 90)} << 7 << 90;
    // In this and the other rows that expect no move, 1 and 5 are simply the place the test set
    // before playing.
    QTest::newRow("Follow off: nothing moves") << false << QList<uint32_t>{noteOn(3, 64)} << 1 << 5;
    // 0x82 is a note-off on channel 3. It carries note 64, so a window that ignored the kind of
    // message would visibly move.
    QTest::newRow("a note-off moves nothing")
        << true << QList<uint32_t>{engine::packShortMessage(0x82, 64, 64)} << 1 << 5;
    // The status byte is still 0x92; only the velocity tells that the key was released, as MIDI
    // allows.
    QTest::newRow("a note-on of velocity 0 is a note-off")
        << true << QList<uint32_t>{noteOn(3, 64, 0)} << 1 << 5;
    // 0xB2 is a controller on channel 3; its number 64 would pass for a row if the status were not
    // looked at.
    QTest::newRow("a controller moves nothing")
        << true << QList<uint32_t>{engine::packShortMessage(0xB2, 64, 127)} << 1 << 5;
    // The note-off is for channel 6, note 31, not for the note that sounded, so following it by
    // mistake would show in both values.
    QTest::newRow("a note-off after a note-on leaves the note-on's place")
        << true << QList<uint32_t>{noteOn(4, 30), engine::packShortMessage(0x85, 31, 0)} << 4 << 30;
}

void NoteGridMidiTest::playedNotesAreFollowedOnlyWhenAsked() {
    QFETCH(bool, followOn);
    QFETCH(QList<uint32_t>, played);
    QFETCH(int, channel);
    QFETCH(int, note);
    startWindow();
    chooseInput("keys:out");
    // Without a settings file the box starts unchecked, so one click turns it on.
    if (followOn) QTest::mouseClick(follow(), Qt::LeftButton);
    QCOMPARE(follow()->isChecked(), followOn);
    // Row 5 is played by none of the data rows, so staying there and being moved there can't be
    // confused.
    grid()->setCurrentIndex(cell(maps::kPort, 5));
    for (uint32_t message : played) play("keys:out", message);
    QCOMPARE(window_->shownChannel(), channel - 1);
    // The radio button has to agree with the window's own state, as following changes the channel
    // without a click on it.
    QVERIFY(window_->findChild<QRadioButton*>(QString("Channel%1").arg(channel))->isChecked());
    QCOMPARE(grid()->currentIndex(), cell(maps::kPort, note));  // the column stays
    // Following moves the view only; the map must still equal a new one.
    QCOMPARE(window_->currentMap(), maps::MapTable::newMap());
    QVERIFY(prompts_.shown.isEmpty());
}

// The window's own timer takes the notes: nothing but the MIDI input moves the grid.
void NoteGridMidiTest::followScrollsThePlayedRowIntoView() {
    startWindow();
    chooseInput("pads:out");
    QTest::mouseClick(follow(), Qt::LeftButton);
    // Makes sure the grid starts at its top, or the check that row 120 was scrolled into view
    // would mean little.
    QCOMPARE(grid()->rowAt(0), 0);
    // Injected without play(), which would take the note itself and hide a timer that doesn't run.
    QVERIFY(midi_->inject(midi_->inputId("pads:out"), noteOn(10, 120)));
    // Retries while events are processed, which gives the timer its chance. No cell was selected
    // before, and following keeps the column, so kTo is the column a new window starts in.
    QTRY_COMPARE(grid()->currentIndex(), cell(maps::kTo, 120));
    QCOMPARE(window_->shownChannel(), 9);
    // The whole cell must lie inside the viewport, not just an edge of it.
    QTRY_VERIFY(grid()->viewport()->rect().contains(grid()->visualRect(cell(maps::kTo, 120))));
    // Another input plays into nothing: only the chosen one is listened to.
    QVERIFY(!midi_->inject(midi_->inputId("keys:out"), noteOn(2, 3)));
}

void NoteGridMidiTest::followLeavesAnOpenCellEditorAlone() {
    startWindow();
    chooseInput("keys:out");
    QTest::mouseClick(follow(), Qt::LeftButton);
    grid()->setCurrentIndex(cell(maps::kVelPercent, 5));
    grid()->setFocus();
    // The digit both opens the editor and becomes its first character, so there is typed text that
    // a move could lose.
    QTest::keyClick(grid(), '7');
    QVERIFY(grid()->cellEditor());
    // play() has the note taken at once, so the checks below see a note that was handled, not one
    // still waiting.
    play("keys:out", noteOn(3, 64));
    // The typing goes on where it began, its text unchecked and unmoved.
    QVERIFY(grid()->cellEditor());
    QCOMPARE(grid()->currentIndex(), cell(maps::kVelPercent, 5));
    // Followed, the note would have shown channel index 2 and row 64.
    QCOMPARE(window_->shownChannel(), 0);
    QVERIFY(prompts_.shown.isEmpty());
}

void NoteGridMidiTest::inputAndFollowAreRememberedAcrossARestart() {
    startWindow();
    QCOMPARE(inputs()->currentText(), QString("(none)"));
    QVERIFY(!follow()->isChecked());
    chooseInput("pads:out");
    QTest::mouseClick(follow(), Qt::LeftButton);

    startWindow();  // a new run
    QCOMPARE(inputs()->currentText(), QString("pads:out"));
    QVERIFY(follow()->isChecked());
    // Looks at the file itself, apart from how the window reads it back.
    QCOMPARE(notegrid::readGridSettings(settingsPath().toStdString()),
             (notegrid::GridSettings{"pads:out", true}));
    play("pads:out", noteOn(5, 70));  // listened to again at once
    QCOMPARE(window_->shownChannel(), 4);
    // Only the row is compared, since no column was chosen in this run.
    QCOMPARE(grid()->currentIndex().row(), 70);

    // And back: "(none)" and Follow off are remembered as well.
    chooseInput("(none)");
    // The box came back checked from the file, so this click turns it off.
    QTest::mouseClick(follow(), Qt::LeftButton);
    QVERIFY(!listener()->listening());
    startWindow();
    QCOMPARE(inputs()->currentText(), QString("(none)"));
    QVERIFY(!follow()->isChecked());
    // False means that nobody has the input open: the restarted window did not go back to it.
    QVERIFY(!midi_->inject(midi_->inputId("pads:out"), noteOn(5, 70)));
}

void NoteGridMidiTest::aChosenInputThatIsNotThereIsShownNotReplaced_data() {
    QTest::addColumn<bool>("listed");  // else listed, but it will not open
    QTest::addColumn<QString>("shown");
    QTest::newRow("not listed") << false << "synth:out (missing)";
    QTest::newRow("listed but will not open") << true << "synth:out (cannot be opened)";
}

void NoteGridMidiTest::aChosenInputThatIsNotThereIsShownNotReplaced() {
    QFETCH(bool, listed);
    QFETCH(QString, shown);
    // Follow=1 lets the note played further down show that following works as soon as the input is
    // back.
    writeText(settingsPath(), "[MidiInput]\r\nDevice=synth:out\r\nFollow=1\r\n");
    if (listed) {
        midi_->addInput("synth:out");
        // Must be set before startWindow(), as the window tries the remembered input when it
        // starts.
        midi_->refused.insert("synth:out");
    }
    startWindow();
    QCOMPARE(inputs()->currentText(), shown);
    // Four in both cases: an unlisted input gets an entry of its own, while a listed one keeps its
    // single entry with the reason added.
    QCOMPARE(items().size(), 4);  // (none), keys:out, pads:out and the chosen one
    QVERIFY(items().contains(shown));
    QVERIFY(!listener()->listening());
    // Follow is a setting of its own and stays on while there is nothing to listen to.
    QVERIFY(follow()->isChecked());
    // Not replaced, in the window or in the file.
    QCOMPARE(notegrid::readGridSettings(settingsPath().toStdString()).midiInput,
             std::string("synth:out"));

    // Once it is there and opens, the list that opens next shows it and listens to it.
    if (listed)
        midi_->refused.clear();
    else
        midi_->addInput("synth:out");
    // Opening the list makes the window look at the inputs again; the list itself isn't needed, so
    // it is closed straight away.
    inputs()->showPopup();
    inputs()->hidePopup();
    QCOMPARE(inputs()->currentText(), QString("synth:out"));
    QVERIFY(listener()->listening());
    play("synth:out", noteOn(12, 33));
    QCOMPARE(window_->shownChannel(), 11);

    // Gone while listened to: missing again, and still chosen.
    midi_->removeInput("synth:out");
    inputs()->showPopup();
    inputs()->hidePopup();
    QCOMPARE(inputs()->currentText(), QString("synth:out (missing)"));
    QVERIFY(!listener()->listening());
}

void NoteGridMidiTest::aMissingOrDamagedSettingsFileGivesTheDefaults_data() {
    QTest::addColumn<QByteArray>("content");  // "<folder>": a folder in the file's place
    // Empty content means that no file is written at all.
    QTest::newRow("no file") << QByteArray();
    // The length is given because of the zero byte inside: without it QByteArray would end there
    // and keep two bytes of the sixteen.
    QTest::newRow("not INI at all") << QByteArray("\x01\xff\x00garbage\n=\n[[[", 16);
    QTest::newRow("Follow is no number") << QByteArray("[MidiInput]\nDevice=\nFollow=yes\n");
    QTest::newRow("a folder in its place") << QByteArray("<folder>");
}

void NoteGridMidiTest::aMissingOrDamagedSettingsFileGivesTheDefaults() {
    QFETCH(QByteArray, content);
    // With a folder at the file's path, the settings can be neither read nor written.
    if (content == "<folder>")
        QVERIFY(QDir().mkpath(settingsPath()));
    else if (!content.isEmpty())
        writeText(settingsPath(), content);
    startWindow();
    QCOMPARE(items(), QStringList({"(none)", "keys:out", "pads:out"}));
    QCOMPARE(inputs()->currentText(), QString("(none)"));
    QVERIFY(!follow()->isChecked());
    QVERIFY(prompts_.shown.isEmpty());
    // Choosing still works; it is remembered wherever the file can be written.
    chooseInput("keys:out");
    QVERIFY(listener()->listening());
    // In the folder case the choice holds for this window only, and reading the settings back
    // gives an empty name.
    const bool writable = content != "<folder>";
    QCOMPARE(notegrid::readGridSettings(settingsPath().toStdString()).midiInput,
             std::string(writable ? "keys:out" : ""));
    // Checked again after choosing, because a write that fails must not bring up a message either.
    QVERIFY(prompts_.shown.isEmpty());
}

// As without a MIDI system that answers (no JACK server, no ALSA sequencer).
void NoteGridMidiTest::withoutInputsTheListOffersOnlyNone() {
    // Replaces the system from init(), which is possible here because no window has been built on
    // it yet.
    midi_ = std::make_unique<MidiSystem>(0, 0);
    startWindow();
    QCOMPARE(items(), QStringList({"(none)"}));
    QVERIFY(!listener()->listening());
}

// --- the Port column: NoteRelay's devices --------------------------------------------

void NoteGridMidiTest::slotDevicesAreNamedAsNoteRelayNamesThem_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");  // as remembered beside the number
    QTest::addColumn<QString>("shown");
    // The name decides, not the number: 7 could belong to another device by now.
    QTest::newRow("a device by its name, wherever it stands now") << 7 << "synthB:in"
                                                                  << "synthB:in";
    QTest::newRow("not used") << -2 << ""
                              << "(not used)";
    QTest::newRow("the virtual output, as the MIDI system calls it") << -1 << ""
                                                                     << "Memory default output";
    QTest::newRow("a file from before names: the number's device now") << 1 << ""
                                                                       << "Memory Out 1";
    // With no name and no device of that number, the number itself is shown.
    QTest::newRow("a number no device has") << 9 << ""
                                            << "device 9";
    QTest::newRow("a number below -2 is no device, not 'not used'") << -3 << ""
                                                                    << "device -3";
}

void NoteGridMidiTest::slotDevicesAreNamedAsNoteRelayNamesThem() {
    QFETCH(int, number);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    noterelay::RelaySettings settings;
    // The arrays count from 0 and slotDeviceName() from 1, so index 2 is slot 3 in the call below.
    settings.midiOut[2] = number;
    settings.midiOutName[2] = name.toStdString();
    QCOMPARE(QString::fromStdString(noterelay::slotDeviceName(
                 settings, 3, midi_->defaultOutputName(), midi_->outputNames())),
             shown);
    // There are four slots; asking for a fifth gives an empty string, not the virtual output's
    // name.
    QCOMPARE(noterelay::slotDeviceName(settings, 5, "virtual", {}), std::string());
}

void NoteGridMidiTest::portTooltipsNameTheDevicesOfNoteRelaysSettings() {
    startWindow();
    QAbstractItemModel* model = grid()->model();
    // Before NoteRelay has written its settings there is nothing to name.
    QVERIFY(model->headerData(maps::kPort, Qt::Horizontal, Qt::ToolTipRole).isNull());
    // Without the settings file a cell gets no tooltip, not even a bare port number.
    QCOMPARE(tip(maps::kPort, 0), QString());

    noterelay::RelaySettings settings;
    // Covers each kind of slot: two devices known by name, -2 for not used and -1 for the virtual
    // output, whose name comes from the MIDI system.
    settings.midiOut = {0, 3, -2, -1};
    settings.midiOutName = {"synthA:in", "synthB:in", "", ""};
    // Written while the window is open; the comparisons after it need the new names without a
    // restart.
    noterelay::writeSettings(relaySettingsPath().toStdString(), settings);
    QCOMPARE(model->headerData(maps::kPort, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QString("Port 1: synthA:in\nPort 2: synthB:in\nPort 3: (not used)\n"
                     "Port 4: Memory default output"));
    QCOMPARE(model->headerData(maps::kPort, Qt::Horizontal).toString(), QString("Port"));
    QCOMPARE(tip(maps::kPort, 0), QString("Port 1: synthA:in"));
    // The first entry spells out its type so that the type of the whole list can be deduced; the
    // other braces follow it.
    for (const auto& [typed, expected] :
         {std::pair<const char*, const char*>{"2", "Port 2: synthB:in"},
          {"3", "Port 3: (not used)"},
          {"4", "Port 4: Memory default output"}}) {
        enter(maps::kPort, 9, typed);
        QCOMPARE(tip(maps::kPort, 9), QString(expected));
    }
    QVERIFY(prompts_.shown.isEmpty());
    // Another column's header names no device.
    QVERIFY(model->headerData(maps::kChan, Qt::Horizontal, Qt::ToolTipRole).isNull());

    // NoteRelay, ending while NoteGrid runs, writes other devices: they are named.
    settings.midiOutName[1] = "drums-module:in";
    // Only the second name changed, so Port 1 must read as before and Port 2 must not show a name
    // kept from the first file.
    noterelay::writeSettings(relaySettingsPath().toStdString(), settings);
    QCOMPARE(tip(maps::kPort, 0), QString("Port 1: synthA:in"));
    enter(maps::kPort, 9, "2");
    QCOMPARE(tip(maps::kPort, 9), QString("Port 2: drums-module:in"));
}

// --- note and program names -------------------------------------------------------------

void NoteGridMidiTest::channel10NamesItsPercussion_data() {
    QTest::addColumn<int>("note");
    QTest::addColumn<QString>("drums");  // the note column's text on channel 10
    // Number, note name and, for notes 35 to 81, the percussion sound; the rows test both ends of
    // that range and the notes just outside.
    QTest::newRow("34: below the percussion keys") << 34 << "34 A#1";
    QTest::newRow("35: the first") << 35 << "35 B1 Acoustic Bass Drum";
    QTest::newRow("38: the snare") << 38 << "38 D2 Acoustic Snare";
    QTest::newRow("42: a hi-hat") << 42 << "42 F#2 Closed Hi-Hat";
    QTest::newRow("81: the last") << 81 << "81 A5 Open Triangle";
    QTest::newRow("82: above them") << 82 << "82 A#5";
}

void NoteGridMidiTest::channel10NamesItsPercussion() {
    QFETCH(int, note);
    QFETCH(QString, drums);
    startWindow();
    const QString plain = QString::number(note) + " " + notegrid::noteName(note);
    // 9 and 11 would catch a channel number that is off by one; 1 and 16 are the ends of the
    // range.
    for (int channel : {1, 9, 10, 11, 16}) {
        pickChannel(channel);
        QCOMPARE(cell(0, note).data().toString(), channel == 10 ? drums : plain);
    }
    // Read in full: the note column has room for the longest name.
    pickChannel(10);
    // Measured in the grid's own font, so the check holds whatever font the system supplies.
    QVERIFY(grid()->columnWidth(0) >
            grid()->fontMetrics().horizontalAdvance("35 B1 Acoustic Bass Drum"));
    // To names the percussion sound where it is sent to channel 10, whatever channel it
    // came in on.
    pickChannel(1);
    QCOMPARE(tip(maps::kTo, note), notegrid::noteName(note));
    enter(maps::kChan, note, "10");
    // The map stores the channel as typed, 1-16, while the channel argument of get() counts from
    // 0: channel 1 is 0 here, and its value is 10.
    QCOMPARE(window_->currentMap().get(maps::kChan, 0, note), 10);
    // Cuts off the leading number: "38 D2 Acoustic Snare" becomes "D2 Acoustic Snare". For note 34
    // only "A#1" is left, so no sound is expected.
    QCOMPARE(tip(maps::kTo, note), drums.section(' ', 1));
    QCOMPARE(cell(0, note).data().toString(), plain);  // the note column is channel 1's
}

void NoteGridMidiTest::patchTooltipNamesTheGeneralMidiProgram_data() {
    QTest::addColumn<int>("patch");
    QTest::addColumn<QString>("tooltip");
    // Programs count from 0 here, so 40 is the Violin, and -1 means that no program is set.
    QTest::newRow("none") << -1 << "none";
    QTest::newRow("the first program") << 0 << "Acoustic Grand Piano";
    QTest::newRow("40") << 40 << "Violin";
    QTest::newRow("the last program") << 127 << "Gunshot";
    // A number outside -1 to 127 gets an empty tooltip, neither a neighbour's name nor "none".
    QTest::newRow("beyond the programs (from a file)") << 128 << "";
    QTest::newRow("below none (from a file)") << -2 << "";
}

void NoteGridMidiTest::patchTooltipNamesTheGeneralMidiProgram() {
    QFETCH(int, patch);
    QFETCH(QString, tooltip);
    startWindow();
    maps::MapTable map = maps::MapTable::newMap();
    // Channel index 2 is channel 3, the one picked below. The map goes through a file because the
    // rows include values outside the programs.
    map.set(maps::kPatch, 2, 60, patch);
    const QString file = dir_->filePath("patch.map");
    maps::writeMapFile(file.toStdString(), map);
    window_->openMap(file);
    // Even 128 and -2 load without a message.
    QVERIFY(prompts_.shown.isEmpty());
    pickChannel(3);
    // The cell shows the number as it stands in the file, also where the tooltip has no name for
    // it.
    QCOMPARE(cell(maps::kPatch, 60).data().toString(), QString::number(patch));
    QCOMPARE(tip(maps::kPatch, 60), tooltip);
    // The next row was left as newMap() made it, so its tooltip must not pick up the program of
    // row 60.
    QCOMPARE(tip(maps::kPatch, 61), QString("none"));
}

// Runs all tests on one object of the class, under a QApplication. The .moc file is included after
// it because a class with Q_OBJECT defined in a .cpp file needs its generated code compiled in the
// same place.
QTEST_MAIN(NoteGridMidiTest)
#include "notegrid_midi_test.moc"
