#pragma once
// NoteRelay's main window `TformNoteRelay`: owns the engine and adds what is about
// windows: the menus and their captions, the status line `LabelInfo`, the send
// panel, the device dialog, the boxes and the settings file. Everything here runs on
// the window's thread; the engine's MIDI input and clock threads never touch it.

#include <QMainWindow>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <vector>

#include "relay/engine/engine.h"
#include "relay/session/relay_session.h"

class QAction;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QMenu;
class QSpinBox;
class QFileSystemWatcher;
class QTimer;

namespace ui {
class Prompts;
}

namespace noterelay {

class MidiMonitorWindow;
class PanelButton;
class RelayStatusPanel;
class TFormMapSet;
class TFormSelectMidiDevices;
struct DeviceChoice;

// The caption for a map path: "Ormel Mapper = " and the path, or "....." and its
// last 30 characters when it is longer than 30.
QString mapCaption(const QString& mapperFileName);

// The help box's lines, in order.
inline constexpr size_t kHelpLineCount = 19;
extern const std::array<const char*, kHelpLineCount> kHelpLines;
QString helpText();

class TformNoteRelay : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window and runs the start-up (FormCreate): settings from
    // `settingsPath`, the clock started on `midi`'s devices, the last map loaded;
    // then creates the hidden device dialog. `mappersFolder` is where the open
    // dialog starts the first time.
    TformNoteRelay(engine::MidiSystem& midi, ui::Prompts& prompts, QString settingsPath,
                   QString mappersFolder, QWidget* parent = nullptr);
    // Runs FormDestroy unless it already ran.
    ~TformNoteRelay() override;

    // Stops the clock and closes the devices, then saves the settings. Once.
    void FormDestroy();

    // What the window holds, for its tests.
    engine::NoteRelayEngine& engine() { return session_.engine(); }
    TFormSelectMidiDevices* deviceDialog() const { return FormSelectMidiDevices; }
    // Null until Tools, "MIDI Monitor" first opens it.
    MidiMonitorWindow* midiMonitor() const { return FormMidiMonitor; }
    // The map set dialog while it is open (or after), else nullptr.
    TFormMapSet* mapSetDialog() const { return FormMapSet; }
    // The map set as listed in the dialog and the settings file (active or not), with
    // the program it goes on with when chosen again.
    const engine::MapSetList& mapSetList() const { return session_.mapSetList(); }
    // The send panel's program names; empty until FillGMPatchArray has run.
    const std::array<QString, 128>& gmPatchNames() const { return GMPatchArray; }

protected:
    // FormClose: the close box, the system's close and the signals that stand for it.
    void closeEvent(QCloseEvent* event) override;

private:
    // --- start-up and captions ---
    void FormCreate();
    // The caption names the map in use: the loaded map, or the map set's entry in
    // use.
    void procShowMapInCaption();
    // Reads the set's maps, makes it active and puts the entry of the program last
    // used in use (RelaySession::chooseMapSet), names the map in use in caption and
    // status bar and reports the set in LabelInfo. Throws as chooseMapSet does.
    void procChooseMapSet(const engine::MapSetList& list);

    // --- menu handlers ---
    void OpenNoteRelay1Click();
    // File, "Reload Map" (F5): the map in use read again from its file, or every map of
    // the active set (the program in use stays). Held notes end on their routes.
    void mnuReloadMapClick();
    // File, "Map Set...": opens the map set dialog (window-modal, returns at once).
    void mnuMapSetClick();
    void mnuExitClick();
    void mnuHelp2Click();
    void mnuStartClockClick();
    void mnuStopClockClick();
    // Tools, "Select MIDI Devices..." (Ctrl+D): the device window, any time.
    void mnuSelectDevicesClick();
    // What OK in the device window chose differently: each of those devices changes (the
    // others and the clock go on), LabelInfo says what now plays where, and what could
    // not be opened is reported.
    void procChangeDevices(const std::vector<DeviceChoice>& changed);
    void mnuMidiMonitorClick();
    void mnuAllNotesOffClick();
    // Checked: control change, pitch bend, pressure and program change go where their
    // channel's notes go; unchecked: unchanged to slot 1.
    void mnuControllersFollowNotesClick(bool checked);

    // The status bar's map, clock and device texts, from the session's state. The
    // device names come from the MIDI system, so this runs on changes, not on the
    // timer.
    void procShowStatus();
    // The activity timer (about 25 times a second): the lights from the engine's
    // traffic counters, the monitor's records, the trouble counts.
    void TimerActivityTimer();

    // Opens the devices and starts the clock with whatever opened, then sets the
    // menus and LabelInfo and starts watching the devices. Returns the devices that
    // could not be opened (the caller reports them).
    std::vector<engine::DeviceEvent> procStartTimer();
    // Stops the clock and closes the devices; sets the menus and LabelInfo.
    void procStopTimer();
    // Once a second while the clock runs: marks devices that went away missing and
    // reopens those that came back, and says so in LabelInfo.
    void TimerDevicePollTimer();

    // --- the send panel ---
    void ButNoteOnOffMouseDown();
    void ButNoteOnOffMouseUp();
    void ButSendPatchMouseDown();
    void ButSendControlMouseDown();
    void SpinEditPatchNrChange();
    void FillGMPatchArray();

    // Empty until FillGMPatchArray has run.
    std::array<QString, 128> GMPatchArray;

    // Menus, items and widgets, named as the window's design names them; tests find
    // them by these object names.
    QMenu* File1;
    QAction* OpenNoteRelay1;
    QAction* mnuMapSet;
    QAction* mnuReloadMap;
    QAction* mnuExit;
    QMenu* menuTools;
    QAction* mnuSelectDevices;
    QAction* mnuStartClock;
    QAction* mnuStopClock;
    QAction* mnuMidiMonitor;
    QAction* mnuAllNotesOff;
    QAction* mnuControllersFollowNotes;
    QMenu* mnuHelp;
    QAction* mnuHelp2;

    // The send panel and the status line.
    QGroupBox* GroupBoxSendNote;
    QSpinBox* SpinEditMidChan;
    QSpinBox* SpinEditPort;
    QSpinBox* SpinEditNoteNr;
    PanelButton* ButNoteOnOff;
    QSpinBox* SpinEditPatchNr;
    PanelButton* ButSendPatch;
    QSpinBox* SpinEditControlNr;
    QSpinBox* SpinEditControlValue;
    PanelButton* ButSendControl;
    QGroupBox* GroupBoxInfoLabel;
    QLabel* LabelInfo;
    RelayStatusPanel* StatusPanel;
    QTimer* TimerActivity;
    // While the clock runs: devices that went away and came back.
    QTimer* TimerDevicePoll;

    void buildMenus();
    void buildPanel();
    void buildStatusBar();
    void procShowMapStatus();
    void procShowNoMap();
    // Runs a command as the framework does: an error it raises is shown in the error
    // box and ends the command; what it changed until then stays changed.
    template <class Command>
    void guarded(Command&& command);
    void showError(const QString& message);
    // One error box: "Unable to open port", then a line per device. Nothing when empty;
    // when no MIDI system answers, one line that says so instead.
    void reportDeviceProblems(const std::vector<engine::DeviceEvent>& problems);
    // A field's value: its text as a decimal number, or its minimum when the text is
    // no number (it may be out of range while the user types).
    static int fieldValue(const QSpinBox* field);
    // Sends one message through the slot of the Port field; false, after saying in
    // LabelInfo why nothing went, when that slot is not open or refuses it.
    bool sendFromPanel(int type, int data1, int data2);
    QString patchName(int program) const;
    QString mapperFileName() const;
    // On a timer: when a program change switched the map, caption and LabelInfo say so.
    void procWatchMapSet();

    RelaySession session_;
    ui::Prompts& prompts_;
    const QString settingsPath_;
    // What the open dialog offers: "*.map" in the maps folder, then the last choice.
    QString openDialogPreset_;
    TFormSelectMidiDevices* FormSelectMidiDevices = nullptr;
    MidiMonitorWindow* FormMidiMonitor = nullptr;
    TFormMapSet* FormMapSet = nullptr;
    QTimer* mapSetWatch_ = nullptr;
    // The map files in use, watched: a change on disk (also a replacement by rename)
    // reloads them a moment later, once the writer is done.
    QFileSystemWatcher* fileWatch_ = nullptr;
    QTimer* reloadDelay_ = nullptr;
    // Watches the files in use now: the map's, or every map of the active set.
    void procWatchFiles();
    // Reads the files in use again (see mnuReloadMapClick) and says so, or why not.
    void procReloadMaps();
    // What procWatchMapSet last showed: the active set and its entry in use.
    const engine::MapSet* shownSet_ = nullptr;
    int shownEntry_ = -1;
    bool destroyed_ = false;
    // The file of the map the tables hold, or empty when none loaded (window thread).
    QString loadedMap_;
    QString troubleShown_;
    bool starting_ = false;    // FormCreate is starting the clock
    bool firstStart_ = false;  // no settings file was there
};

}  // namespace noterelay
