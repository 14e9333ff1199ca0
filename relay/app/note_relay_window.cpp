#include "relay/app/note_relay_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "maps/file_path.h"
#include "maps/ini_image.h"
#include "maps/map_check.h"
#include "maps/map_file.h"
#include "relay/app/map_set_dialog.h"
#include "relay/app/midi_monitor.h"
#include "relay/app/panel_button.h"
#include "relay/app/select_midi_devices.h"
#include "relay/app/status_panel.h"
#include "relay/engine/midi_text.h"
#include "relay/midi/gm_names.h"
#include "ui/desktop_files.h"
#include "ui/menus.h"
#include "ui/message_boxes.h"
#include "ui/prompts.h"
#include "ui/theme.h"

namespace noterelay {

namespace {

constexpr int kCaptionTail = 30;
constexpr int kActivityMs = 40;  // the lights' timer: 25 times a second
// How often the device lists are looked at while the clock runs: a device that comes
// back is playing again within about a second.
constexpr int kDevicePollMs = 1000;

using ui::BusyCursor;

// Each clock item keeps its mnemonic in both of its texts: S for the start item, T for
// the stop item.
const QString kStartClockText = QStringLiteral("&Start Clock...");
const QString kClockRunningText = QStringLiteral("Clock i&s running...");
const QString kStopClockText = QStringLiteral("S&top Clock...");
const QString kClockStoppedText = QStringLiteral("Clock is s&topped...");
const QKeySequence kAllNotesOffKey(Qt::CTRL | Qt::SHIFT | Qt::Key_Space);

DeviceState deviceState(SlotStatus::State state) {
    switch (state) {
        case SlotStatus::State::open:
            return DeviceState::open;
        case SlotStatus::State::closed:
            return DeviceState::closed;
        case SlotStatus::State::missing:
            return DeviceState::missing;
        case SlotStatus::State::notUsed:
            break;
    }
    return DeviceState::notUsed;
}

QSpinBox* makeField(QWidget* parent, const char* name, int low, int high, int initial) {
    auto* field = new QSpinBox(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setRange(low, high);
    field->setValue(initial);
    return field;
}

}  // namespace

const std::array<const char*, kHelpLineCount> kHelpLines{
    "This application uses mappers that are created with the separate NoteGrid application.",
    "",
    "File > Load NoteRelay: Select the mapper of your choice (to be found where you stored "
    "them. This is usually the sub-directory \"Mappers\"). This selection is remembered by the "
    "application so that the next session the same mapper is opened.",
    "File > Map Set...: List up to 128 mappers, one for each program number (0-127). A program "
    "change on the switch channel then switches to the mapper of its number at once, without "
    "reading a file while you play; it is not passed on.",
    "File > Reload Map (F5): Reads the map in use again, or every map of the map set (the "
    "program in use stays). NoteRelay also does this by itself a moment after a map in use "
    "is saved, by NoteGrid or any other program; held notes end where they started.",
    "",
    "Tools > Select MIDI Devices: The input and the four outputs side by side, each with "
    "\"(not used)\" and, for an output, the virtual output. Open it any time: OK reopens only the "
    "devices you changed (their held notes are switched off first); the others and the clock "
    "play on. A device that is not there now is shown as missing and opened when it comes back.",
    "At the first start this window opens by itself. When no MIDI system answers (no JACK "
    "server, no ALSA sequencer) its first line says so and how to start one.",
    "Tools > Start Clock: The Ormel NoteRelay includes a time shift function that allows for "
    "delays in the MIDI output. This calls for a time counter that holds the MIDI data until the "
    "set time has expired.",
    "Tools > Stop Clock: Stop the delay counter. This command basically stops the application: "
    "it also closes all MIDI ports.",
    "Tools > MIDI Monitor: Lists every message that comes in and every message that is sent, "
    "decoded, with its tick.",
    "Tools > All Notes Off: The panic button (also in the status bar). Queued notes are dropped, "
    "held notes are switched off and every open output gets sustain off, All Notes Off and All "
    "Sound Off on all 16 channels; the clock keeps running.",
    "Tools > Controllers Follow Notes: When ticked, control changes, pitch bend, pressure and "
    "program changes go wherever the notes of their channel go; when not, they go unchanged to "
    "output 1.",
    "",
    "NOTE: The application automatically starts with the clock running.",
    "",
    "The main view of the application allows for output of different MIDI events "
    "(Note/Patch/Control). This may come in handy to send test notes or manually activate "
    "patches etc. Tab moves from field to field; Space on a button acts as the mouse button (a "
    "note sounds while Space is held).",
    "",
    "Keys: F1 Help, Ctrl+O Load NoteRelay, F5 Reload Map, Ctrl+Q Exit, Ctrl+D Select MIDI "
    "Devices, Ctrl+R Start Clock, Ctrl+T Stop Clock, Ctrl+M MIDI Monitor, Ctrl+Shift+Space All "
    "Notes Off (panic).",
};

QString helpText() {
    QStringList lines;
    for (const char* line : kHelpLines) lines << QString::fromLatin1(line);
    return lines.join(QLatin1Char('\n'));
}

QString mapCaption(const QString& mapperFileName) {
    QString caption = QStringLiteral("Ormel Mapper = ");
    if (mapperFileName.size() <= kCaptionTail) return caption + mapperFileName;
    return caption + QStringLiteral(".....") + mapperFileName.right(kCaptionTail);
}

TformNoteRelay::TformNoteRelay(engine::MidiSystem& midi, ui::Prompts& prompts, QString settingsPath,
                               QString mappersFolder, QWidget* parent)
    : QMainWindow(parent),
      session_(midi),
      prompts_(prompts),
      settingsPath_(std::move(settingsPath)),
      openDialogPreset_(mappersFolder + QStringLiteral("/*.map")) {
    setObjectName(QStringLiteral("formNoteRelay"));
    setWindowTitle(QStringLiteral("Ormel NoteRelay"));
    // The system's face at the window's traditional 11-pixel size, so that the nine
    // columns of the send panel fit its 525 pixels.
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);
    buildMenus();
    buildPanel();
    buildStatusBar();
    // The status bar adds its height below what the window always showed.
    resize(525, 168 + statusBar()->sizeHint().height());
    TimerDevicePoll = new QTimer(this);
    TimerDevicePoll->setObjectName(QStringLiteral("TimerDevicePoll"));
    TimerDevicePoll->setInterval(kDevicePollMs);
    connect(TimerDevicePoll, &QTimer::timeout, this, &TformNoteRelay::TimerDevicePollTimer);

    FormCreate();
    // After the start-up, which must not use it: hidden until a Tools item shows it.
    FormSelectMidiDevices = new TFormSelectMidiDevices(
        this, engine(),
        [this](const std::vector<DeviceChoice>& changed) { procChangeDevices(changed); });
    // The first start has no devices chosen yet: the window asks as soon as the main
    // window stands where it is shown.
    if (firstStart_) {
        QTimer::singleShot(0, FormSelectMidiDevices, &TFormSelectMidiDevices::showDevices);
    }

    TimerActivity = new QTimer(this);
    TimerActivity->setObjectName(QStringLiteral("TimerActivity"));
    connect(TimerActivity, &QTimer::timeout, this, &TformNoteRelay::TimerActivityTimer);
    TimerActivity->start(kActivityMs);
    // A switch happens on the MIDI thread; the window learns of it by looking.
    mapSetWatch_ = new QTimer(this);
    mapSetWatch_->setInterval(100);
    connect(mapSetWatch_, &QTimer::timeout, this, &TformNoteRelay::procWatchMapSet);
    mapSetWatch_->start();
    // A save by NoteGrid (or any editor) reloads the map: 300 ms after the last change,
    // so that a file written in steps is read once it is whole.
    reloadDelay_ = new QTimer(this);
    reloadDelay_->setSingleShot(true);
    reloadDelay_->setInterval(300);
    connect(reloadDelay_, &QTimer::timeout, this, &TformNoteRelay::procReloadMaps);
    fileWatch_ = new QFileSystemWatcher(this);
    connect(fileWatch_, &QFileSystemWatcher::fileChanged, reloadDelay_,
            qOverload<>(&QTimer::start));
    procWatchFiles();
}

TformNoteRelay::~TformNoteRelay() {
    FormDestroy();
}

void TformNoteRelay::buildMenus() {
    QMenuBar* MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    File1 = ui::addMenu(MainMenu1, "File1", QStringLiteral("&File"));
    using W = TformNoteRelay;
    using ui::addMenuItem;
    OpenNoteRelay1 = addMenuItem(File1, "OpenNoteRelay1", QStringLiteral("&Load NoteRelay"), this,
                                 &W::OpenNoteRelay1Click, QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuMapSet =
        addMenuItem(File1, "mnuMapSet", QStringLiteral("Map &Set..."), this, &W::mnuMapSetClick);
    mnuReloadMap = addMenuItem(File1, "mnuReloadMap", QStringLiteral("&Reload Map"), this,
                               &W::mnuReloadMapClick, QKeySequence(Qt::Key_F5));
    File1->addSeparator();
    mnuExit = addMenuItem(File1, "mnuExit", QStringLiteral("&Exit"), this, &W::mnuExitClick,
                          QKeySequence(Qt::CTRL | Qt::Key_Q));

    menuTools = ui::addMenu(MainMenu1, "menuTools", QStringLiteral("&Tools"));
    mnuSelectDevices =
        addMenuItem(menuTools, "mnuSelectDevices", QStringLiteral("Select MIDI &Devices..."), this,
                    &W::mnuSelectDevicesClick, QKeySequence(Qt::CTRL | Qt::Key_D));
    menuTools->addSeparator();
    mnuStartClock = addMenuItem(menuTools, "mnuStartClock", kStartClockText, this,
                                &W::mnuStartClockClick, QKeySequence(Qt::CTRL | Qt::Key_R));
    mnuStopClock = addMenuItem(menuTools, "mnuStopClock", kStopClockText, this,
                               &W::mnuStopClockClick, QKeySequence(Qt::CTRL | Qt::Key_T));
    menuTools->addSeparator();
    mnuMidiMonitor = addMenuItem(menuTools, "mnuMidiMonitor", QStringLiteral("MIDI &Monitor"), this,
                                 &W::mnuMidiMonitorClick, QKeySequence(Qt::CTRL | Qt::Key_M));
    // The panic key works in whatever window of the program has the focus (the monitor
    // too), and in the panel's fields: a text field takes no Ctrl+Shift key, whereas
    // Escape closes menus and dialogs and could silence everything by accident.
    mnuAllNotesOff = addMenuItem(menuTools, "mnuAllNotesOff", QStringLiteral("&All Notes Off"),
                                 this, &W::mnuAllNotesOffClick, kAllNotesOffKey);
    mnuAllNotesOff->setShortcutContext(Qt::ApplicationShortcut);
    menuTools->addSeparator();
    mnuControllersFollowNotes = addMenuItem(menuTools, "mnuControllersFollowNotes",
                                            QStringLiteral("&Controllers Follow Notes"), this,
                                            &W::mnuControllersFollowNotesClick);
    mnuControllersFollowNotes->setCheckable(true);
    mnuControllersFollowNotes->setChecked(true);

    mnuHelp = ui::addMenu(MainMenu1, "mnuHelp", QStringLiteral("&Help"));
    mnuHelp2 = addMenuItem(mnuHelp, "mnuHelp2", QStringLiteral("&Help"), this, &W::mnuHelp2Click,
                           QKeySequence(Qt::Key_F1));
}

void TformNoteRelay::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    StatusPanel = new RelayStatusPanel(bar);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    bar->addWidget(StatusPanel, 1);
    connect(StatusPanel->ButAllNotesOff, &QPushButton::clicked, this,
            &TformNoteRelay::mnuAllNotesOffClick);
}

void TformNoteRelay::buildPanel() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(4, 2, 4, 4);
    column->setSpacing(2);

    GroupBoxSendNote = new QGroupBox(QStringLiteral("Send Midi Note/Patch/Control "), central);
    GroupBoxSendNote->setObjectName(QStringLiteral("GroupBoxSendNote"));
    auto* grid = new QGridLayout(GroupBoxSendNote);
    grid->setContentsMargins(4, 2, 4, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(1);

    SpinEditMidChan = makeField(GroupBoxSendNote, "SpinEditMidChan", 1, 16, 1);
    SpinEditPort = makeField(GroupBoxSendNote, "SpinEditPort", 1, engine::kSlotCount, 1);
    SpinEditNoteNr = makeField(GroupBoxSendNote, "SpinEditNoteNr", 0, 127, 64);
    ButNoteOnOff = new PanelButton(QStringLiteral("On/Off"), GroupBoxSendNote);
    ButNoteOnOff->setObjectName(QStringLiteral("ButNoteOnOff"));
    SpinEditPatchNr = makeField(GroupBoxSendNote, "SpinEditPatchNr", 0, 127, 0);
    ButSendPatch = new PanelButton(QStringLiteral("Send"), GroupBoxSendNote);
    ButSendPatch->setObjectName(QStringLiteral("ButSendPatch"));
    SpinEditControlNr = makeField(GroupBoxSendNote, "SpinEditControlNr", 0, 127, 7);
    SpinEditControlValue = makeField(GroupBoxSendNote, "SpinEditControlValue", 0, 127, 100);
    ButSendControl = new PanelButton(QStringLiteral("Send"), GroupBoxSendNote);
    ButSendControl->setObjectName(QStringLiteral("ButSendControl"));
    // Narrower than the style's usual minimum for a button with text.
    for (QPushButton* button :
         {static_cast<QPushButton*>(ButNoteOnOff), static_cast<QPushButton*>(ButSendPatch),
          static_cast<QPushButton*>(ButSendControl)}) {
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 16);
    }

    const std::pair<const char*, QWidget*> columns[] = {
        {"Channel", SpinEditMidChan},     {"Port", SpinEditPort},
        {"Note#", SpinEditNoteNr},        {"Send Note", ButNoteOnOff},
        {"Patch#", SpinEditPatchNr},      {"Send Patch", ButSendPatch},
        {"Control#", SpinEditControlNr},  {"Value", SpinEditControlValue},
        {"Send Control", ButSendControl},
    };
    int col = 0;
    QWidget* previous = nullptr;
    for (const auto& [caption, control] : columns) {
        auto* label = new QLabel(QString::fromLatin1(caption), GroupBoxSendNote);
        grid->addWidget(label, 0, col);
        grid->addWidget(control, 1, col);
        // Tab goes left to right, as the fields and buttons stand.
        if (previous != nullptr) setTabOrder(previous, control);
        previous = control;
        ++col;
    }
    column->addWidget(GroupBoxSendNote);

    GroupBoxInfoLabel = new QGroupBox(QStringLiteral("Information"), central);
    GroupBoxInfoLabel->setObjectName(QStringLiteral("GroupBoxInfoLabel"));
    auto* info = new QVBoxLayout(GroupBoxInfoLabel);
    info->setContentsMargins(6, 0, 6, 2);
    LabelInfo = new QLabel(GroupBoxInfoLabel);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    // Blue, bold, 16 pixels; on a dark theme a lighter blue, so that it stays readable.
    QFont font = LabelInfo->font();
    font.setBold(true);
    font.setPixelSize(16);
    LabelInfo->setFont(font);
    ui::setTextAccent(LabelInfo, Qt::blue);
    // A long line wraps instead of widening the window.
    LabelInfo->setWordWrap(true);
    LabelInfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    info->addWidget(LabelInfo);
    column->addWidget(GroupBoxInfoLabel);
    column->addStretch(1);
    setCentralWidget(central);

    connect(ButNoteOnOff, &PanelButton::mouseDown, this, &TformNoteRelay::ButNoteOnOffMouseDown);
    connect(ButNoteOnOff, &PanelButton::mouseUp, this, &TformNoteRelay::ButNoteOnOffMouseUp);
    connect(ButSendPatch, &PanelButton::mouseDown, this, &TformNoteRelay::ButSendPatchMouseDown);
    connect(ButSendControl, &PanelButton::mouseDown, this,
            &TformNoteRelay::ButSendControlMouseDown);
    // Every change of the text: the spin box reports new values (arrows, range
    // correction, typing), its text box the typed text that is no value yet. A typed
    // value arrives from both; the second call writes the same text again.
    connect(SpinEditPatchNr, &QSpinBox::textChanged, this, &TformNoteRelay::SpinEditPatchNrChange);
    connect(SpinEditPatchNr->findChild<QLineEdit*>(), &QLineEdit::textChanged, this,
            &TformNoteRelay::SpinEditPatchNrChange);
}

template <class Command>
void TformNoteRelay::guarded(Command&& command) {
    try {
        command();
    } catch (const std::exception& error) {
        prompts_.failed(error);
    }
}

void TformNoteRelay::showError(const QString& message) {
    prompts_.errorBox(ui::errorBoxText(message));
}

QString TformNoteRelay::mapperFileName() const {
    return ui::fileNameText(session_.engine().MapperFileName);
}

void TformNoteRelay::FormCreate() {
    std::vector<engine::DeviceEvent> deviceProblems;
    std::optional<QString> mapError;  // why the last map could not be loaded
    std::optional<QString> mapSetError;
    {
        BusyCursor busy;
        // The tick counter starts at 0 and the queue empty with the engine.

        RelaySettings settings;
        firstStart_ = !QFileInfo::exists(settingsPath_);
        try {
            settings = readSettings(ui::fileNameBytes(settingsPath_));
        } catch (const std::exception& error) {
            // A settings file that cannot be read is reported and kept: the defaults run,
            // and saving at the end fails the same way instead of replacing it.
            prompts_.failed(error);
        }
        session_.apply(settings);
        mnuControllersFollowNotes->setChecked(!settings.controllersToSlot1);

        // A device that cannot be opened is reported below; the clock runs with the
        // others, and the map and the names load all the same. The device lists for
        // the status bar wait until the map is loaded: notes that arrive as soon as the
        // input is open should find it.
        starting_ = true;
        deviceProblems = procStartTimer();
        starting_ = false;
        procShowMapInCaption();
        if (!engine().MapperFileName.empty()) {
            try {
                engine().FillMapperArrays();
                procShowMapStatus();
            } catch (const std::exception& error) {
                mapError = ui::errorMessage(error);
                LabelInfo->setText(QStringLiteral("No Mapper selected!"));
            }
        }
        // The set of the last run is chosen again over the last map and goes on with the
        // program it was left at. One that cannot be read is reported and kept listed.
        if (const engine::MapSetList& list = session_.mapSetList();
            !list.files.empty() && list.switchChannel != 0) {
            try {
                procChooseMapSet(list);
            } catch (const std::exception& error) {
                mapSetError = ui::errorMessage(error);
            }
        }
        FillGMPatchArray();
        procShowStatus();
    }
    // The boxes come after the hourglass, in the order of the steps. At the first start
    // the device window shows what is there instead.
    if (firstStart_ && engine().midi().answers()) {
        if (!deviceProblems.empty()) {
            LabelInfo->setText(QStringLiteral("Choose the MIDI devices"));
        }
    } else {
        reportDeviceProblems(deviceProblems);
    }
    // The map's name and why it failed on a line of their own: the last map is
    // remembered from another run, so the user may not know which file it was.
    if (mapError) prompts_.notice(QStringLiteral("No Mapper selected!\n") + *mapError);
    if (mapSetError) showError(*mapSetError);
}

void TformNoteRelay::reportDeviceProblems(const std::vector<engine::DeviceEvent>& problems) {
    if (problems.empty()) return;
    if (!engine().midi().answers()) {
        // Not five devices that are not there, but the one reason for all of them.
        LabelInfo->setText(QStringLiteral("No MIDI system: nothing is relayed"));
        showError(QString::fromStdString(engine::noMidiSystemText()) + QStringLiteral("."));
        return;
    }
    showError(ui::fileNameText("Unable to open port\n" + engine::deviceEventsText(problems)));
}

void TformNoteRelay::TimerDevicePollTimer() {
    const std::vector<engine::DeviceEvent> changes = session_.pollDevices();
    if (changes.empty()) return;
    QStringList lines;
    for (const engine::DeviceEvent& change : changes) {
        lines << QString::fromStdString(change.text());
    }
    LabelInfo->setText(lines.join(QStringLiteral("; ")));
    procShowStatus();
}

void TformNoteRelay::procShowMapStatus() {
    // Called after a load went through: the tables now hold this file's map.
    const std::string file = maps::mapFileName(engine().MapperFileName);
    loadedMap_ = ui::fileNameText(file);
    const std::string warning = maps::mapWarning(file, engine().lastMapCheck());
    if (warning.empty()) {
        StatusPanel->setMap(QFileInfo(loadedMap_).fileName(), false);
    } else {
        StatusPanel->setMap(ui::fileNameText(warning), true);
    }
}

// Neither a map of its own loaded nor a map set in use: nothing maps the notes. (An
// active set always has one of its maps in use, which procWatchMapSet names.)
void TformNoteRelay::procShowNoMap() {
    StatusPanel->setMap(QStringLiteral("No map loaded"), true);
}

void TformNoteRelay::procShowStatus() {
    if (loadedMap_.isEmpty() && engine().mapSetEntryInUse() < 0) procShowNoMap();
    StatusPanel->setClock(engine().ClockRunning());
    const auto states = session_.status();
    for (int slot = 0; slot < RelaySession::kDevices; ++slot) {
        const SlotStatus& status = states[static_cast<size_t>(slot)];
        StatusPanel->setDevice(slot, QString::fromStdString(status.name),
                               deviceState(status.state));
    }
}

void TformNoteRelay::TimerActivityTimer() {
    engine::TrafficTap& traffic = engine().traffic();
    std::array<uint64_t, RelayStatusPanel::kDevices> counts{traffic.receivedCount()};
    for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
        counts[static_cast<size_t>(slot)] = traffic.sentCount(slot);
    }
    StatusPanel->showTraffic(counts);
    if (FormMidiMonitor != nullptr) FormMidiMonitor->takeRecords();
    const engine::TroubleCounts trouble = engine().troubleCounts();
    const QString text = QString::fromStdString(engine::troubleText(trouble));
    if (text != troubleShown_) {
        troubleShown_ = text;
        StatusPanel->setTrouble(text);
    }
}

void TformNoteRelay::mnuMidiMonitorClick() {
    if (FormMidiMonitor == nullptr) {
        FormMidiMonitor = new MidiMonitorWindow(engine().traffic(), this);
        if (QWidget* main = window()) ui::placeBelow(*FormMidiMonitor, *main);
    }
    FormMidiMonitor->show();
    FormMidiMonitor->raise();
    FormMidiMonitor->activateWindow();
}

void TformNoteRelay::mnuAllNotesOffClick() {
    engine().AllNotesOff();
    LabelInfo->setText(QStringLiteral("All notes switched off"));
}

void TformNoteRelay::mnuControllersFollowNotesClick(bool checked) {
    engine().setChannelMessages(checked ? engine::ChannelMessages::followNotes
                                        : engine::ChannelMessages::toSlot1);
    LabelInfo->setText(checked ? QStringLiteral("Controllers follow the notes")
                               : QStringLiteral("Controllers go unchanged to output 1"));
}

void TformNoteRelay::procShowMapInCaption() {
    const engine::MapSet* set = engine().activeMapSet();
    const int entry = engine().mapSetEntryInUse();
    if (set == nullptr || entry < 0) {
        setWindowTitle(mapCaption(mapperFileName()));
        return;
    }
    const QString file = ui::fileNameText(set->list().files[static_cast<size_t>(entry)]);
    setWindowTitle(mapCaption(file) + QStringLiteral(" (Map Set, program %1)").arg(entry));
}

void TformNoteRelay::procChooseMapSet(const engine::MapSetList& list) {
    BusyCursor busy;
    session_.chooseMapSet(list);  // throws before anything changes
    procWatchFiles();
    // Caption and status bar name the entry now in use; LabelInfo then tells how to
    // switch, until the first switch names the map.
    procWatchMapSet();
    procShowMapInCaption();
    const int maps = static_cast<int>(std::count_if(list.files.begin(), list.files.end(),
                                                    [](const auto& f) { return !f.empty(); }));
    if (engine().activeMapSet() == nullptr) {
        LabelInfo->setText(QStringLiteral("Map Set: switching is off"));
    } else {
        LabelInfo->setText(QStringLiteral("Map Set of %1 maps: program change on channel %2")
                               .arg(maps)
                               .arg(list.switchChannel));
    }
}

void TformNoteRelay::procWatchMapSet() {
    const engine::MapSet* set = engine().activeMapSet();
    const int entry = engine().mapSetEntryInUse();
    if (set == shownSet_ && entry == shownEntry_) return;
    shownSet_ = set;
    shownEntry_ = entry;
    procShowMapInCaption();
    if (set != nullptr && entry >= 0) {
        const QString file =
            QFileInfo(ui::fileNameText(set->list().files[static_cast<size_t>(entry)])).fileName();
        LabelInfo->setText(QStringLiteral("Map Set: program %1, %2").arg(entry).arg(file));
        StatusPanel->setMap(QStringLiteral("%1 (Map Set, program %2)").arg(file).arg(entry), false);
    } else if (loadedMap_.isEmpty()) {
        procShowNoMap();
    }
}

void TformNoteRelay::mnuMapSetClick() {
    if (FormMapSet == nullptr) {
        FormMapSet = new TFormMapSet(this, prompts_, openDialogPreset_,
                                     [this](const engine::MapSetList& list) {
                                         try {
                                             procChooseMapSet(list);
                                             return true;
                                         } catch (const std::exception& error) {
                                             prompts_.failed(error);
                                             return false;
                                         }
                                     });
    }
    FormMapSet->setList(session_.mapSetList());
    FormMapSet->open();
}

std::vector<engine::DeviceEvent> TformNoteRelay::procStartTimer() {
    std::vector<engine::DeviceEvent> problems = engine().procStartTimer();
    if (!starting_) procShowStatus();
    mnuStopClock->setText(kStopClockText);
    mnuStopClock->setEnabled(true);
    mnuStartClock->setText(kClockRunningText);
    mnuStartClock->setEnabled(false);
    LabelInfo->setText(QStringLiteral("Now Running..."));
    TimerDevicePoll->start();
    return problems;
}

void TformNoteRelay::procStopTimer() {
    TimerDevicePoll->stop();
    engine().procStopTimer();           // the clock first, then the devices
    if (!destroyed_) procShowStatus();  // no device lists asked for while ending
    mnuStopClock->setText(kClockStoppedText);
    mnuStopClock->setEnabled(false);
    mnuStartClock->setText(kStartClockText);
    mnuStartClock->setEnabled(true);
    LabelInfo->setText(QStringLiteral("Running Stopped"));
}

void TformNoteRelay::mnuStartClockClick() {
    reportDeviceProblems(procStartTimer());
}

void TformNoteRelay::mnuStopClockClick() {
    procStopTimer();
}

void TformNoteRelay::OpenNoteRelay1Click() {
    guarded([this] {
        if (std::optional<QString> chosen = prompts_.openFile(QString(), openDialogPreset_)) {
            openDialogPreset_ = *chosen;
            session_.loadMap(ui::fileNameBytes(*chosen));
            procShowMapStatus();
        }
        // Not reached when the load fails: the caption keeps the map of before.
        procShowMapInCaption();
        procWatchMapSet();
        procWatchFiles();
    });
}

void TformNoteRelay::mnuReloadMapClick() {
    procReloadMaps();
}

void TformNoteRelay::procWatchFiles() {
    if (fileWatch_ == nullptr) return;  // during start-up: watched once it is done
    QStringList files;
    if (const engine::MapSet* set = engine().activeMapSet()) {
        for (const std::string& file : set->list().files) {
            if (!file.empty()) files << ui::fileNameText(maps::mapFileName(file));
        }
    } else if (!engine().MapperFileName.empty()) {
        files << ui::fileNameText(maps::mapFileName(engine().MapperFileName));
    }
    files.removeDuplicates();
    // A file replaced by rename leaves the watcher with the old one: watched anew.
    if (!fileWatch_->files().isEmpty()) fileWatch_->removePaths(fileWatch_->files());
    QStringList existing;
    for (const QString& file : files) {
        if (QFileInfo::exists(file)) existing << file;
    }
    if (!existing.isEmpty()) fileWatch_->addPaths(existing);
}

void TformNoteRelay::procReloadMaps() {
    const engine::MapSet* set = engine().activeMapSet();
    QString name;
    if (set != nullptr) {
        name = QStringLiteral("Map Set");
    } else if (!engine().MapperFileName.empty()) {
        name = QFileInfo(ui::fileNameText(maps::mapFileName(engine().MapperFileName))).fileName();
    } else {
        LabelInfo->setText(QStringLiteral("No map to reload"));
        return;
    }
    try {
        if (set != nullptr) {
            procChooseMapSet(session_.mapSetList());  // every map read again; the program stays
        } else {
            const std::string file = maps::mapFileName(engine().MapperFileName);
            // A load passes over a missing file in silence; a reload must not claim one.
            if (!maps::fileExists(file)) {
                throw maps::FileError("Cannot open file " + file, "it is gone");
            }
            engine().FillMapperArrays();
            procShowMapStatus();
        }
    } catch (const std::exception& error) {
        LabelInfo->setText(QStringLiteral("%1 could not be reloaded: %2; the map in use stays")
                               .arg(name, ui::errorMessage(error)));
        procWatchFiles();
        return;
    }
    const QString when = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    const QString reloaded = QStringLiteral("%1 reloaded %2").arg(name, when);
    LabelInfo->setText(reloaded);
    // A map with a warning keeps it in the status bar.
    if (set == nullptr &&
        maps::mapWarning(maps::mapFileName(engine().MapperFileName), engine().lastMapCheck())
            .empty()) {
        StatusPanel->setMap(reloaded, false);
    }
    procWatchFiles();
}

void TformNoteRelay::mnuExitClick() {
    // Ends the message loop without closing the window: FormClose does not run, the
    // window's destruction (FormDestroy) stops, closes and saves.
    QCoreApplication::exit(0);
}

void TformNoteRelay::closeEvent(QCloseEvent* event) {
    // FormClose: stop the clock (which closes the devices), then close them once more.
    procStopTimer();
    engine().CloseDevs();
    event->accept();
}

void TformNoteRelay::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    procStopTimer();
    engine().CloseDevs();
    // The input is closed: no switch of the map set comes after this.
    guarded([&] { session_.save(ui::fileNameBytes(settingsPath_)); });
}

void TformNoteRelay::mnuHelp2Click() {
    prompts_.notice(helpText());
}

void TformNoteRelay::mnuSelectDevicesClick() {
    FormSelectMidiDevices->showDevices();
}

void TformNoteRelay::procChangeDevices(const std::vector<DeviceChoice>& changed) {
    std::vector<engine::DeviceEvent> problems;
    QStringList lines;
    {
        BusyCursor busy;
        for (const DeviceChoice& choice : changed) {
            std::vector<engine::DeviceEvent> failed =
                engine().changeDevice(choice.slot, choice.number, choice.name);
            const QString slot = choice.slot == 0 ? QStringLiteral("Input")
                                                  : QStringLiteral("Output %1").arg(choice.slot);
            QString device;
            if (engine::slotNotUsed(choice.slot, choice.number)) {
                device = QStringLiteral("not used");
            } else if (choice.number == engine::kVirtualOutput) {
                device = QString::fromStdString(engine().midi().defaultOutputName());
            } else {
                device = QString::fromStdString(choice.name);
            }
            lines << QStringLiteral("%1: %2").arg(slot, device);
            problems.insert(problems.end(), failed.begin(), failed.end());
        }
        procShowStatus();
    }
    LabelInfo->setText(lines.join(QStringLiteral("; ")));
    reportDeviceProblems(problems);
}

int TformNoteRelay::fieldValue(const QSpinBox* field) {
    bool ok = false;
    const int value = field->cleanText().toInt(&ok, 10);
    return ok ? value : field->minimum();
}

bool TformNoteRelay::sendFromPanel(int type, int data1, int data2) {
    const int port = fieldValue(SpinEditPort);
    // A slot not used, missing or closed (the clock stopped) would take the message and
    // drop it; say so instead of claiming a send.
    if (port < 1 || port > engine::kSlotCount || !engine().MidiOutputPort(port).Active()) {
        LabelInfo->setText(QStringLiteral("Output %1 is not open: nothing was sent").arg(port));
        return false;
    }
    const int channel = fieldValue(SpinEditMidChan);
    const auto status = static_cast<uint8_t>(type | ((channel - 1) & 0xFF));
    if (!engine().sendToSlot(port, status, static_cast<uint8_t>(data1 & 0xFF),
                             static_cast<uint8_t>(data2 & 0xFF))) {
        LabelInfo->setText(QStringLiteral("Output %1 refused it: nothing was sent").arg(port));
        return false;
    }
    return true;
}

QString TformNoteRelay::patchName(int program) const {
    // A number outside 0-127 (only while it is being typed) has no name.
    if (program < 0 || program >= static_cast<int>(GMPatchArray.size())) return QString();
    return GMPatchArray[static_cast<size_t>(program)];
}

void TformNoteRelay::ButNoteOnOffMouseDown() {
    if (!sendFromPanel(0x90, fieldValue(SpinEditNoteNr), 100)) return;
    LabelInfo->setText(
        QStringLiteral("NoteOn Nr. \"%1\" has been sent").arg(fieldValue(SpinEditNoteNr)));
}

void TformNoteRelay::ButNoteOnOffMouseUp() {
    if (!sendFromPanel(0x80, fieldValue(SpinEditNoteNr), 0)) return;
    LabelInfo->setText(
        QStringLiteral("NoteOff Nr. \"%1\" has been sent").arg(fieldValue(SpinEditNoteNr)));
}

void TformNoteRelay::ButSendPatchMouseDown() {
    if (!sendFromPanel(0xC0, fieldValue(SpinEditPatchNr), 0)) return;
    LabelInfo->setText(
        QStringLiteral("Patch \"%1\" has been sent.").arg(patchName(fieldValue(SpinEditPatchNr))));
}

void TformNoteRelay::ButSendControlMouseDown() {
    if (!sendFromPanel(0xB0, fieldValue(SpinEditControlNr), fieldValue(SpinEditControlValue)))
        return;
    LabelInfo->setText(QStringLiteral("Control Nr. \"%1\" with value \"%2\" has been sent.")
                           .arg(fieldValue(SpinEditControlNr))
                           .arg(fieldValue(SpinEditControlValue)));
}

void TformNoteRelay::SpinEditPatchNrChange() {
    LabelInfo->setText(QStringLiteral("Selected Patch = ") +
                       patchName(fieldValue(SpinEditPatchNr)));
}

void TformNoteRelay::FillGMPatchArray() {
    for (size_t i = 0; i < GMPatchArray.size(); ++i) {
        GMPatchArray[i] = QString::fromLatin1(engine::kGMPatchNames[i]);
    }
}

}  // namespace noterelay
