#pragma once
// NoteGrid's only window: the current map shown a channel at a time, the column
// filler, the copy buffers and the file commands; and a MIDI input whose notes the
// grid can follow.

#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "editor/grid_settings.h"
#include "editor/midi_listener.h"
#include "maps/map_table.h"
#include "ui/desktop_files.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace ui {
class Prompts;
}

namespace notegrid {

class MapDocument;
class MapGrid;
class MapGridModel;
class RelayPorts;
class WindowShortcutPass;

// Where the window finds and keeps what outlives a run.
struct GridPlaces {
    // Created when missing; the file dialogs start there.
    QString mappersFolder;
    // NoteGrid's settings file (the MIDI input, Follow input); empty: nothing is
    // remembered.
    QString settingsPath;
    // NoteRelay's settings file, whose devices the Port tooltips name; empty: none.
    QString relaySettingsPath;
};

// The places of a real run: ui's per-user folders.
GridPlaces defaultPlaces();

class TFormOrmelNoteGrid : public QMainWindow {
    Q_OBJECT
public:
    // `midi` (which outlives the window) lists the inputs and brings the notes played.
    TFormOrmelNoteGrid(ui::Prompts& prompts, engine::MidiSystem& midi, GridPlaces places,
                       QWidget* parent = nullptr);
    ~TFormOrmelNoteGrid() override;

    static QString helpText();

    // What File, Open does once a name is chosen: reads the map named (after the
    // extension rule) over the current one and remembers the name for the next Save.
    // A file that cannot be read shows the error box and leaves the map as it was; a
    // missing file changes nothing.
    void openMap(const QString& fileName);

    // What the window holds, for its tests.
    const maps::MapTable& currentMap() const;
    const MapDocument& document() const { return *document_; }
    int shownChannel() const;
    int selectedColumn() const;
    const QString& lastMapFileName() const { return LastMapFileName; }
    int copiedColumn() const { return CopiedColumn; }
    int allCopied() const { return AllCopied; }
    const QString& mappersFolder() const { return mappersFolder_; }

protected:
    // FormClose: the close box, the window menu, the session's end and File, Exit.
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildMenus();

    void buildMidiControls(QWidget* client);

    void FormCreate();
    void DrawGridMidiNoteInOutSetEditText(int column, int note, const QString& text,
                                          int editSession);
    void RadioGroupSelectInputChanClick();
    void ButColFillClick();
    void mnuCopyColumnClick();
    void mnuPasteColumnClick();
    void mnuCopyAllClick();
    void mnuPasteAllClick();
    void mnuNewmapperClick();
    void mnuOpenexistingmapperClick();
    void mnuSaveClick();
    void mnuSavemapperClick();
    void mnuUndoClick();
    void mnuRedoClick();
    void Exit1Click();
    void mnuHelpClick();
    void ComboBoxMidiInputActivated(int item);
    void CheckBoxFollowInputClick();

    // Lists the inputs anew, the chosen one marked where it is missing or would not
    // open; a chosen input that is back is opened again.
    void fillInputList();
    // Listens to the chosen input and shows how that went.
    void openChosenInput();
    // A note played on the input: with Follow input on, its channel and row become
    // current.
    void followPlayedNote(int channel, int note);
    void saveGridSettings();

    // The typed text as a value of `column`, or nothing after showing why not.
    std::optional<int32_t> checkedValue(int column, const QString& text);
    // Writes the map to `name` (the name as written); false after showing why not.
    bool writeMap(const QString& name);
    // "Save"; true once the map is in its file.
    bool saveMap();
    // "&Save mapper"; true once the map is written.
    bool saveMapAs();
    // Before unsaved changes would be lost: asks, and saves when told to. True when the
    // command may go on.
    bool maybeSave();
    QString saveQuestion() const;
    // Undo (`back`) or redo, shown where it changes the map.
    void stepHistory(bool back);
    // Closes an open cell editor, with the check of its final text.
    void finishCellEdit();
    // Shows the channel and the cell that the next undo or redo changes.
    void showPlace(int channel, int column, int note);
    void updateCaption();
    void updateUndoItems();

    ui::Prompts& prompts_;
    QString mappersFolder_;
    QString settingsPath_;
    GridSettings settings_;
    MidiListener* listener_ = nullptr;
    std::unique_ptr<RelayPorts> relayPorts_;
    // What became of the chosen input when it was last opened.
    MidiListener::Result inputResult_ = MidiListener::Result::none;

    MapDocument* document_ = nullptr;
    // The session's end was told to discard the changes: its close asks no more.
    bool discardedForSessionEnd_ = false;
    std::array<int32_t, maps::kNoteCount> ColumnCopyBuffer{};
    int CopiedColumn = 0;
    std::array<std::array<int32_t, maps::kNoteCount>, maps::kColumnCount> AllCopyBuffer{};
    int AllCopied = 0;
    QString LastMapFileName;

    // What each file dialog keeps between its uses.
    struct FileDialogState {
        QString initialDir;
        QString fileName;
    };
    FileDialogState OpenDialog1;
    FileDialogState SaveDialog1;

    MapGridModel* model_ = nullptr;
    MapGrid* DrawGridMidiNoteInOut = nullptr;
    QGroupBox* GroupBoxColFiller = nullptr;
    QLineEdit* EditColFill = nullptr;
    QPushButton* ButColFill = nullptr;
    QGroupBox* RadioGroupSelectInputChan = nullptr;
    QButtonGroup* channelButtons_ = nullptr;
    QLabel* LabelMidiInput = nullptr;
    QComboBox* ComboBoxMidiInput = nullptr;
    QCheckBox* CheckBoxFollowInput = nullptr;
    WindowShortcutPass* shortcutPass_ = nullptr;

    QMenu* File1 = nullptr;
    QAction* mnuNewmapper = nullptr;
    QAction* mnuOpenexistingmapper = nullptr;
    QAction* mnuSave = nullptr;
    QAction* mnuSavemapper = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Edit1 = nullptr;
    QAction* mnuUndo = nullptr;
    QAction* mnuRedo = nullptr;
    QMenu* Tools1 = nullptr;
    QAction* mnuCopyColumn = nullptr;
    QAction* mnuPasteColumn = nullptr;
    QAction* mnuCopyAll = nullptr;
    QAction* mnuPasteAll = nullptr;
    QAction* mnuHelp = nullptr;
};

}  // namespace notegrid
