#include "editor/ormel_note_grid.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSessionManager>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "editor/map_document.h"
#include "editor/map_grid.h"
#include "editor/note_name.h"
#include "editor/relay_ports.h"
#include "editor/window_shortcuts.h"
#include "maps/int_text.h"
#include "maps/map_file.h"
#include "ui/desktop_files.h"
#include "ui/menus.h"
#include "ui/message_boxes.h"
#include "ui/prompts.h"

namespace notegrid {

namespace {

constexpr int kClientHeight = 424;

const QString kNothingCopied = QStringLiteral("There is nothing copied, so nothing can be pasted!");
const QString kFillQuestion =
    QStringLiteral("Are you sure that you want to change all values in the selected column?");
const QString kReplaceBufferQuestion =
    QStringLiteral("Are you sure that you want to replace all values stored in the copy-buffer?");
const QString kPasteColumnQuestion = QStringLiteral(
    "Are you sure that you want to replace all values of this MidiChannel's column with the "
    "values from the copied column?");
const QString kPasteAllQuestion =
    QStringLiteral("Are you sure that you want to replace all values?");
// Asked only when the chosen name holds a file already.
const QString kReplaceQuestion =
    QStringLiteral("Save file? (Caution: %1 exists already and will be replaced!)");
const QString kMapPattern = QStringLiteral("*.map");
const QString kCaption = QStringLiteral("Ormel Note Grid.");
const QString kNoInput = QStringLiteral("(none)");

using ui::BusyCursor;
using ui::fileNameBytes;

// The name a map is really read from or written to: "song.txt" is song.map.
QString writtenName(const QString& name) {
    return ui::fileNameText(maps::mapFileName(fileNameBytes(name)));
}

QString columnHeader(int column) {
    const std::string_view header = maps::columnInfo(column).header;
    return QString::fromLatin1(header.data(), qsizetype(header.size()));
}

QString channelText(int channel) {
    return QStringLiteral("Channel %1").arg(channel + 1);
}

// A combo item's device name; empty for "(none)".
constexpr int kDeviceRole = Qt::UserRole;

// A combo box that says when its list is about to open.
class DeviceComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> beforeShowing;
    void showPopup() override {
        if (beforeShowing) beforeShowing();
        QComboBox::showPopup();
    }
};

}  // namespace

GridPlaces defaultPlaces() {
    return {ui::defaultMappersFolder(), ui::noteGridSettingsPath(), ui::relaySettingsPath()};
}

TFormOrmelNoteGrid::TFormOrmelNoteGrid(ui::Prompts& prompts, engine::MidiSystem& midi,
                                       GridPlaces places, QWidget* parent)
    : QMainWindow(parent),
      prompts_(prompts),
      mappersFolder_(std::move(places.mappersFolder)),
      settingsPath_(std::move(places.settingsPath)),
      listener_(new MidiListener(midi, this)),
      relayPorts_(std::make_unique<RelayPorts>(midi, std::move(places.relaySettingsPath))),
      document_(new MapDocument(this)) {
    setObjectName(QStringLiteral("FormOrmelNoteGrid"));
    // The layout is drawn for a small 8-point dialog font.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    buildControls();
    buildMenus();
    FormCreate();
    connect(document_, &MapDocument::stateChanged, this, [this] { updateCaption(); });
    connect(&document_->history(), &QUndoStack::indexChanged, this, [this] {
        discardedForSessionEnd_ = false;
        updateUndoItems();
    });
    updateCaption();
    updateUndoItems();
    // The desktop session's end asks as the close box does; Cancel keeps the session
    // going. After Discard the close that ends the program does not ask again.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        finishCellEdit();
        if (!document_->isModified() || !manager.allowsInteraction()) return;
        const ui::SaveChoice choice = prompts_.askToSave(saveQuestion());
        manager.release();
        if (choice == ui::SaveChoice::Discard)
            discardedForSessionEnd_ = true;
        else if (choice == ui::SaveChoice::Cancel || !saveMap())
            manager.cancel();
    });
}

const maps::MapTable& TFormOrmelNoteGrid::currentMap() const {
    return document_->map();
}

TFormOrmelNoteGrid::~TFormOrmelNoteGrid() = default;

void TFormOrmelNoteGrid::buildControls() {
    // Drawn for 413 x 424 pixels with a small dialog font; a wider font widens the
    // controls so that no caption is cut off.
    auto* client = new QWidget(this);
    setCentralWidget(client);
    auto* rows = new QVBoxLayout(client);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto* row = new QHBoxLayout;
    rows->addLayout(row, 1);
    row->setContentsMargins(4, 0, 14, 0);
    row->setSpacing(4);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    row->addLayout(left);

    // Created in the tab order: grid, column filler, channel selection.
    model_ = new MapGridModel(document_->map(), this);
    connect(document_, &MapDocument::valuesChanged, model_, [this] { model_->refresh(); });
    model_->setPortNames([this](int slot) { return relayPorts_->deviceName(slot); });
    DrawGridMidiNoteInOut = new MapGrid(client);
    DrawGridMidiNoteInOut->setObjectName(QStringLiteral("DrawGridMidiNoteInOut"));
    DrawGridMidiNoteInOut->setModel(model_);
    connect(DrawGridMidiNoteInOut, &MapGrid::editTextSet, this,
            [this](int column, int note, const QString& text, int editSession) {
                DrawGridMidiNoteInOutSetEditText(column, note, text, editSession);
            });

    GroupBoxColFiller = new QGroupBox(QStringLiteral("Column-Filler"), client);
    GroupBoxColFiller->setObjectName(QStringLiteral("GroupBoxColFiller"));
    auto* filler = new QVBoxLayout(GroupBoxColFiller);
    filler->setContentsMargins(4, 2, 4, 3);
    filler->setSpacing(3);
    EditColFill = new QLineEdit(QStringLiteral("0"), GroupBoxColFiller);
    EditColFill->setObjectName(QStringLiteral("EditColFill"));
    ButColFill = new QPushButton(QStringLiteral("Replace"), GroupBoxColFiller);
    ButColFill->setObjectName(QStringLiteral("ButColFill"));
    filler->addWidget(EditColFill);
    filler->addWidget(ButColFill);
    connect(ButColFill, &QPushButton::clicked, this, [this] { ButColFillClick(); });
    left->addWidget(GroupBoxColFiller);

    RadioGroupSelectInputChan = new QGroupBox(QStringLiteral("Select Channel"), client);
    RadioGroupSelectInputChan->setObjectName(QStringLiteral("RadioGroupSelectInputChan"));
    auto* channels = new QVBoxLayout(RadioGroupSelectInputChan);
    channels->setContentsMargins(4, 2, 2, 2);
    channels->setSpacing(0);
    channelButtons_ = new QButtonGroup(this);
    for (int channel = 0; channel < maps::kChannelCount; ++channel) {
        auto* button = new QRadioButton(QStringLiteral("Channel %1").arg(channel + 1),
                                        RadioGroupSelectInputChan);
        button->setObjectName(QStringLiteral("Channel%1").arg(channel + 1));
        channelButtons_->addButton(button, channel);
        channels->addWidget(button);
    }
    channelButtons_->button(0)->setChecked(true);
    connect(channelButtons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) RadioGroupSelectInputChanClick();
    });
    left->addWidget(RadioGroupSelectInputChan);
    // A taller window gives its room to the grid; the channels stay together at the top.
    left->addStretch(1);

    const int leftWidth = std::max({85, GroupBoxColFiller->minimumSizeHint().width(),
                                    RadioGroupSelectInputChan->sizeHint().width()});
    GroupBoxColFiller->setFixedWidth(leftWidth);
    RadioGroupSelectInputChan->setFixedWidth(leftWidth);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 4, 0, 3);
    right->addWidget(DrawGridMidiNoteInOut);
    row->addLayout(right, 1);

    buildMidiControls(client);

    setTabOrder(DrawGridMidiNoteInOut, EditColFill);
    setTabOrder(EditColFill, ButColFill);
    setTabOrder(ButColFill, channelButtons_->button(0));
    setTabOrder(channelButtons_->button(0), ComboBoxMidiInput);
    setTabOrder(ComboBoxMidiInput, CheckBoxFollowInput);
}

void TFormOrmelNoteGrid::buildMidiControls(QWidget* client) {
    // One line below the grid and the channels: "MIDI input: [device] [x] Follow input".
    auto* line = new QHBoxLayout;
    line->setContentsMargins(4, 0, 14, 4);
    line->setSpacing(4);
    LabelMidiInput = new QLabel(QStringLiteral("MIDI &input:"), client);
    LabelMidiInput->setObjectName(QStringLiteral("LabelMidiInput"));
    auto* inputs = new DeviceComboBox(client);
    // The list is made anew each time it opens: devices come and go while NoteGrid runs.
    inputs->beforeShowing = [this] { fillInputList(); };
    ComboBoxMidiInput = inputs;
    ComboBoxMidiInput->setObjectName(QStringLiteral("ComboBoxMidiInput"));
    ComboBoxMidiInput->setToolTip(
        QStringLiteral("The MIDI input NoteGrid listens to: with Follow input on, each note "
                       "played there shows its channel and row"));
    // Long device names must not widen the window: the list opens as wide as they are.
    ComboBoxMidiInput->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBoxMidiInput->setMinimumContentsLength(12);
    ComboBoxMidiInput->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    LabelMidiInput->setBuddy(ComboBoxMidiInput);
    CheckBoxFollowInput = new QCheckBox(QStringLiteral("F&ollow input"), client);
    CheckBoxFollowInput->setObjectName(QStringLiteral("CheckBoxFollowInput"));
    CheckBoxFollowInput->setToolTip(
        QStringLiteral("Each note played on the MIDI input makes its channel and its row current"));
    line->addWidget(LabelMidiInput);
    line->addWidget(ComboBoxMidiInput, 1);
    line->addWidget(CheckBoxFollowInput);
    static_cast<QBoxLayout*>(client->layout())->addLayout(line);

    connect(ComboBoxMidiInput, &QComboBox::activated, this,
            [this](int item) { ComboBoxMidiInputActivated(item); });
    connect(CheckBoxFollowInput, &QCheckBox::clicked, this, [this] { CheckBoxFollowInputClick(); });
    connect(listener_, &MidiListener::notePlayed, this,
            [this](int channel, int note) { followPlayedNote(channel, note); });
}

void TFormOrmelNoteGrid::buildMenus() {
    QMenuBar* MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    File1 = ui::addMenu(MainMenu1, "File1", QStringLiteral("&File"));
    using W = TFormOrmelNoteGrid;
    using ui::addMenuItem;
    mnuNewmapper = addMenuItem(File1, "mnuNewmapper", QStringLiteral("&New mapper"), this,
                               &W::mnuNewmapperClick, QKeySequence(Qt::CTRL | Qt::Key_N));
    mnuOpenexistingmapper =
        addMenuItem(File1, "mnuOpenexistingmapper", QStringLiteral("&Open mapper"), this,
                    &W::mnuOpenexistingmapperClick, QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuSave = addMenuItem(File1, "mnuSave", QStringLiteral("&Save"), this, &W::mnuSaveClick,
                          QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuSavemapper =
        addMenuItem(File1, "mnuSavemapper", QStringLiteral("Save &mapper"), this,
                    &W::mnuSavemapperClick, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    File1->addSeparator();
    Exit1 = addMenuItem(File1, "Exit1", QStringLiteral("&Exit"), this, &W::Exit1Click,
                        QKeySequence(Qt::CTRL | Qt::Key_Q));

    Edit1 = ui::addMenu(MainMenu1, "Edit1", QStringLiteral("&Edit"));
    mnuUndo = addMenuItem(Edit1, "mnuUndo", QStringLiteral("&Undo"), this, &W::mnuUndoClick,
                          QKeySequence(Qt::CTRL | Qt::Key_Z));
    mnuRedo = addMenuItem(Edit1, "mnuRedo", QStringLiteral("&Redo"), this, &W::mnuRedoClick);
    mnuRedo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});

    Tools1 = ui::addMenu(MainMenu1, "Tools1", QStringLiteral("&Tools"));
    mnuCopyColumn = addMenuItem(Tools1, "mnuCopyColumn", QStringLiteral("&Copy Column"), this,
                                &W::mnuCopyColumnClick, QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuPasteColumn = addMenuItem(Tools1, "mnuPasteColumn", QStringLiteral("&Paste Column"), this,
                                 &W::mnuPasteColumnClick, QKeySequence(Qt::CTRL | Qt::Key_V));
    Tools1->addSeparator();
    mnuCopyAll = addMenuItem(Tools1, "mnuCopyAll", QStringLiteral("Copy &All"), this,
                             &W::mnuCopyAllClick, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C));
    mnuPasteAll = addMenuItem(Tools1, "mnuPasteAll", QStringLiteral("Pa&ste All"), this,
                              &W::mnuPasteAllClick, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V));

    // The menu bar item itself is the Help command.
    mnuHelp = addMenuItem(MainMenu1, "mnuHelp", QStringLiteral("&Help"), this, &W::mnuHelpClick,
                          QKeySequence(Qt::Key_F1));

    // The shortcuts are the window's, also while a cell or the filler is edited, where a
    // line editor would take Ctrl+C, Ctrl+V and Ctrl+Z for its own text.
    QList<QKeySequence> keys;
    for (const QAction* item : findChildren<QAction*>()) keys += item->shortcuts();
    shortcutPass_ = new WindowShortcutPass(this);
    shortcutPass_->setKeys(keys);
    EditColFill->installEventFilter(shortcutPass_);
    DrawGridMidiNoteInOut->installEventFilter(shortcutPass_);
    DrawGridMidiNoteInOut->addEditorFilter(shortcutPass_);
}

void TFormOrmelNoteGrid::FormCreate() {
    // A folder that cannot be created is no reason not to start.
    QDir().mkpath(mappersFolder_);
    OpenDialog1 = {mappersFolder_, kMapPattern};
    SaveDialog1 = {mappersFolder_, kMapPattern};
    LastMapFileName = kMapPattern;
    DrawGridMidiNoteInOut->setColumnWidth(maps::kPatch, 33);
    DrawGridMidiNoteInOut->setColumnWidth(maps::kCtrVal, 33);
    DrawGridMidiNoteInOut->fitToColumns(kClientHeight - 7);
    document_->reset(maps::MapTable::newMap(), QString());
    ColumnCopyBuffer.fill(0);
    CopiedColumn = 0;
    for (auto& column : AllCopyBuffer) column.fill(0);
    AllCopied = 0;
    DrawGridMidiNoteInOut->setCurrentIndex(model_->index(0, maps::kTo));
    // The input and Follow of the last run; a remembered input that is missing now stays
    // chosen, shown as missing, and is not replaced by another.
    if (!settingsPath_.isEmpty()) settings_ = readGridSettings(fileNameBytes(settingsPath_));
    CheckBoxFollowInput->setChecked(settings_.followInput);
    openChosenInput();
}

int TFormOrmelNoteGrid::shownChannel() const {
    return std::max(0, channelButtons_->checkedId());
}

int TFormOrmelNoteGrid::selectedColumn() const {
    const int column = DrawGridMidiNoteInOut->currentIndex().column();
    return column >= 1 && column <= maps::kColumnCount ? column : int(maps::kTo);
}

std::optional<int32_t> TFormOrmelNoteGrid::checkedValue(int column, const QString& text) {
    const std::optional<int32_t> value = maps::parseIntText(text.toStdString());
    if (!value) {
        prompts_.errorBox(
            ui::errorBoxText(QStringLiteral("'%1' is not a valid integer value").arg(text)));
        return std::nullopt;
    }
    if (column < 1 || column > maps::kColumnCount) return std::nullopt;
    const maps::ColumnInfo& info = maps::columnInfo(column);
    if (*value < info.lowest || *value > info.highest) {
        prompts_.inputError(QStringLiteral("Value must be between %1 and %2. Please try again.")
                                .arg(info.lowest)
                                .arg(info.highest));
        return std::nullopt;
    }
    return value;
}

void TFormOrmelNoteGrid::DrawGridMidiNoteInOutSetEditText(int column, int note, const QString& text,
                                                          int editSession) {
    // A lone minus is on its way to a negative number.
    if (text == QLatin1String("-")) return;
    const std::optional<int32_t> value = checkedValue(column, text);
    if (!value) {
        // After its box the cell shows what is stored: the refused text goes with its
        // editor, and the next key starts afresh.
        DrawGridMidiNoteInOut->closeRefusedEditor();
        return;
    }
    // The editor shows the text; the cell shows the value once the editor closes.
    const int channel = shownChannel();
    document_->setCell(column, channel, note, *value, editSession,
                       QStringLiteral("Edit of %1 at %2, %3")
                           .arg(columnHeader(column), noteLabel(note), channelText(channel)));
}

void TFormOrmelNoteGrid::RadioGroupSelectInputChanClick() {
    model_->setChannel(shownChannel());
}

void TFormOrmelNoteGrid::ButColFillClick() {
    const int column = selectedColumn();
    const std::optional<int32_t> value = checkedValue(column, EditColFill->text());
    if (!value) return;
    const int channel = shownChannel();
    if (!prompts_.confirm(
            kFillQuestion +
            QStringLiteral("\nColumn %1 of %2.").arg(columnHeader(column), channelText(channel))))
        return;
    ColumnValues filled{column, {}};
    filled.values.fill(*value);
    document_->setColumns(
        channel, {filled},
        QStringLiteral("Replace %1, %2").arg(columnHeader(column), channelText(channel)));
}

void TFormOrmelNoteGrid::mnuCopyColumnClick() {
    if (CopiedColumn != 0 && !prompts_.confirm(kReplaceBufferQuestion)) return;
    const int column = selectedColumn();
    const int channel = shownChannel();
    for (int note = 0; note < maps::kNoteCount; ++note)
        ColumnCopyBuffer[note] = currentMap().get(column, channel, note);
    CopiedColumn = column;
}

void TFormOrmelNoteGrid::mnuPasteColumnClick() {
    if (CopiedColumn == 0) {
        prompts_.notice(kNothingCopied);
        return;
    }
    if (!prompts_.confirm(kPasteColumnQuestion)) return;
    finishCellEdit();
    // The target is the column that was copied, whatever column is selected now.
    const int channel = shownChannel();
    document_->setColumns(channel, {{CopiedColumn, ColumnCopyBuffer}},
                          QStringLiteral("Paste Column %1, %2")
                              .arg(columnHeader(CopiedColumn), channelText(channel)));
}

void TFormOrmelNoteGrid::mnuCopyAllClick() {
    if (AllCopied == 1) {
        if (!prompts_.confirm(kReplaceBufferQuestion)) return;
    } else {
        AllCopied = 1;
    }
    const int channel = shownChannel();
    for (int column = 1; column <= maps::kColumnCount; ++column)
        for (int note = 0; note < maps::kNoteCount; ++note)
            AllCopyBuffer[column - 1][note] = currentMap().get(column, channel, note);
}

void TFormOrmelNoteGrid::mnuPasteAllClick() {
    if (AllCopied == 0) {
        prompts_.notice(kNothingCopied);
        return;
    }
    if (!prompts_.confirm(kPasteAllQuestion)) return;
    finishCellEdit();
    const int channel = shownChannel();
    std::vector<ColumnValues> columns;
    for (int column = 1; column <= maps::kColumnCount; ++column)
        columns.push_back({column, AllCopyBuffer[column - 1]});
    document_->setColumns(channel, columns,
                          QStringLiteral("Paste All, %1").arg(channelText(channel)));
}

void TFormOrmelNoteGrid::mnuNewmapperClick() {
    finishCellEdit();
    if (!maybeSave()) return;
    // A new map belongs to no file: the save dialog offers no old name to write over.
    LastMapFileName = kMapPattern;
    document_->reset(maps::MapTable::newMap(), QString());
}

void TFormOrmelNoteGrid::mnuOpenexistingmapperClick() {
    finishCellEdit();
    if (!maybeSave()) return;
    if (LastMapFileName.isEmpty())
        LastMapFileName = kMapPattern;
    else
        OpenDialog1.fileName = LastMapFileName;
    const std::optional<QString> chosen =
        prompts_.openFile(OpenDialog1.initialDir, OpenDialog1.fileName);
    if (chosen) openMap(*chosen);
}

void TFormOrmelNoteGrid::openMap(const QString& fileName) {
    OpenDialog1.fileName = fileName;
    LastMapFileName = fileName;
    const QString name = writtenName(fileName);
    // A name that does not exist opens nothing: the map, its file and its history stay.
    // A symbolic link is there even when what it names is not, and is no new map: a
    // loop of links fails in the reader with its reason, a link to a missing file just
    // after it.
    const QFileInfo file(name);
    if (!file.exists() && !file.isSymLink()) return;
    // Read over a copy: whatever goes wrong, the current map stays whole.
    maps::MapTable opened = currentMap();
    try {
        maps::readMapFile(fileNameBytes(fileName), opened);
        // The reader reads a link to nothing as a missing file: nothing to open.
        if (!QFileInfo::exists(name)) {
            throw maps::FileError("Cannot open file " + fileNameBytes(name),
                                  "a link to a file that does not exist");
        }
    } catch (const std::exception& error) {
        prompts_.failed(error);
        return;
    }
    document_->reset(opened, name);
}

bool TFormOrmelNoteGrid::writeMap(const QString& name) {
    try {
        maps::writeMapFile(fileNameBytes(name), currentMap());
    } catch (const std::exception& error) {
        prompts_.failed(error);
        return false;
    }
    document_->markSaved(name);
    return true;
}

void TFormOrmelNoteGrid::mnuSaveClick() {
    saveMap();
}

bool TFormOrmelNoteGrid::saveMap() {
    finishCellEdit();
    if (document_->fileName().isEmpty()) return saveMapAs();
    BusyCursor busy;
    return writeMap(document_->fileName());
}

void TFormOrmelNoteGrid::mnuSavemapperClick() {
    saveMapAs();
}

bool TFormOrmelNoteGrid::saveMapAs() {
    finishCellEdit();
    BusyCursor busy;
    if (LastMapFileName.isEmpty())
        LastMapFileName = kMapPattern;
    else
        SaveDialog1.fileName = LastMapFileName;
    const std::optional<QString> chosen =
        prompts_.saveFile(SaveDialog1.initialDir, SaveDialog1.fileName);
    QString name;  // a cancelled dialog chooses the empty name and writes nothing
    if (chosen) {
        SaveDialog1.fileName = *chosen;
        name = *chosen;
        // The dialog itself does not warn about an existing file: we do, for the name
        // really written ("song.txt" writes over song.map). A link counts as a file.
        const QString written = writtenName(name);
        const QFileInfo target(written);
        if ((target.exists() || target.isSymLink()) &&
            !prompts_.confirm(kReplaceQuestion.arg(QDir::toNativeSeparators(written))))
            return false;
        if (!writeMap(written)) return false;
    }
    model_->refresh();
    LastMapFileName = name;
    return chosen.has_value();
}

QString TFormOrmelNoteGrid::saveQuestion() const {
    return QStringLiteral("Save changes to %1?").arg(document_->displayName());
}

bool TFormOrmelNoteGrid::maybeSave() {
    if (!document_->isModified()) return true;
    switch (prompts_.askToSave(saveQuestion())) {
        case ui::SaveChoice::Save:
            return saveMap();
        case ui::SaveChoice::Discard:
            return true;
        case ui::SaveChoice::Cancel:
            break;
    }
    return false;
}

void TFormOrmelNoteGrid::Exit1Click() {
    // The close asks about unsaved changes, once, and nothing when there are none.
    close();
}

void TFormOrmelNoteGrid::closeEvent(QCloseEvent* event) {
    finishCellEdit();
    if (discardedForSessionEnd_ || maybeSave())
        event->accept();
    else
        event->ignore();
}

void TFormOrmelNoteGrid::finishCellEdit() {
    DrawGridMidiNoteInOut->finishEditing();
}

void TFormOrmelNoteGrid::mnuUndoClick() {
    stepHistory(true);
}

void TFormOrmelNoteGrid::mnuRedoClick() {
    stepHistory(false);
}

void TFormOrmelNoteGrid::stepHistory(bool back) {
    const std::optional<MapPlace> place = back ? document_->undoPlace() : document_->redoPlace();
    if (!place) return;
    // Undo takes back what the open editor stored; its text goes with it, unchecked.
    DrawGridMidiNoteInOut->discardEditor();
    showPlace(place->channel, place->column, place->note);
    if (back)
        document_->history().undo();
    else
        document_->history().redo();
}

void TFormOrmelNoteGrid::showPlace(int channel, int column, int note) {
    if (channel != shownChannel()) channelButtons_->button(channel)->setChecked(true);
    if (column < 1) return;
    const int row = note >= 0 ? note : DrawGridMidiNoteInOut->currentIndex().row();
    DrawGridMidiNoteInOut->setCurrentIndex(model_->index(std::max(row, 0), column));
}

void TFormOrmelNoteGrid::updateCaption() {
    const bool modified = document_->isModified();
    setWindowTitle(kCaption + QStringLiteral(" - ") + document_->displayName() +
                   (modified ? QStringLiteral("*") : QString()));
}

void TFormOrmelNoteGrid::updateUndoItems() {
    const QUndoStack& history = document_->history();
    mnuUndo->setEnabled(history.canUndo());
    mnuUndo->setText(history.canUndo() ? QStringLiteral("&Undo ") + history.undoText()
                                       : QStringLiteral("&Undo"));
    mnuRedo->setEnabled(history.canRedo());
    mnuRedo->setText(history.canRedo() ? QStringLiteral("&Redo ") + history.redoText()
                                       : QStringLiteral("&Redo"));
}

void TFormOrmelNoteGrid::ComboBoxMidiInputActivated(int item) {
    const std::string chosen =
        ComboBoxMidiInput->itemData(item, kDeviceRole).toString().toStdString();
    if (chosen == settings_.midiInput && listener_->listening()) return;
    settings_.midiInput = chosen;
    saveGridSettings();
    openChosenInput();
}

void TFormOrmelNoteGrid::CheckBoxFollowInputClick() {
    settings_.followInput = CheckBoxFollowInput->isChecked();
    saveGridSettings();
}

void TFormOrmelNoteGrid::openChosenInput() {
    inputResult_ = listener_->listenTo(settings_.midiInput);
    fillInputList();
}

void TFormOrmelNoteGrid::fillInputList() {
    using Result = MidiListener::Result;
    const std::vector<std::string> names = listener_->inputNames();
    const QString chosen = QString::fromStdString(settings_.midiInput);
    const bool listed = std::find(names.begin(), names.end(), settings_.midiInput) != names.end();
    if (!chosen.isEmpty() && !listener_->listening() && listed) {
        // The chosen input is back (or listed again after it would not open).
        inputResult_ = listener_->listenTo(settings_.midiInput);
    } else if (listener_->listening() && !listed) {
        // Gone while we listened: the connection went with it.
        listener_->listenTo(std::string());
        inputResult_ = Result::missing;
    }
    const QSignalBlocker quiet(ComboBoxMidiInput);
    ComboBoxMidiInput->clear();
    ComboBoxMidiInput->addItem(kNoInput, QString());
    for (const std::string& name : names) {
        const QString device = QString::fromStdString(name);
        ComboBoxMidiInput->addItem(device, device);
    }
    int current = 0;
    if (!chosen.isEmpty()) {
        current = ComboBoxMidiInput->findData(chosen, kDeviceRole,
                                              Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (current < 0) {
            // Shown, not replaced: it opens again once it is back.
            ComboBoxMidiInput->addItem(chosen + QStringLiteral(" (missing)"), chosen);
            current = ComboBoxMidiInput->count() - 1;
        } else if (inputResult_ == Result::cannotOpen) {
            ComboBoxMidiInput->setItemText(current, chosen + QStringLiteral(" (cannot be opened)"));
        }
    }
    ComboBoxMidiInput->setCurrentIndex(current);
}

void TFormOrmelNoteGrid::followPlayedNote(int channel, int note) {
    if (!CheckBoxFollowInput->isChecked()) return;
    if (channel < 0 || channel >= maps::kChannelCount || note < 0 || note >= maps::kNoteCount)
        return;
    // A cell being typed into keeps its place: following would close its editor, with a
    // check that could show a box in the middle of playing. And while a box or a file
    // dialog asks something, the channel it asks about stays shown.
    if (DrawGridMidiNoteInOut->cellEditor() || QApplication::activeModalWidget()) return;
    if (channel != shownChannel()) channelButtons_->button(channel)->setChecked(true);
    const QModelIndex cell = model_->index(note, selectedColumn());
    DrawGridMidiNoteInOut->setCurrentIndex(cell);
    // In the middle, with its neighbours above and below in sight.
    DrawGridMidiNoteInOut->scrollTo(cell, QAbstractItemView::PositionAtCenter);
}

void TFormOrmelNoteGrid::saveGridSettings() {
    if (settingsPath_.isEmpty()) return;
    try {
        writeGridSettings(fileNameBytes(settingsPath_), settings_);
    } catch (const std::exception&) {
        // Not remembered, and nothing else lost: no reason to interrupt the user.
    }
}

void TFormOrmelNoteGrid::mnuHelpClick() {
    prompts_.notice(helpText());
}

QString TFormOrmelNoteGrid::helpText() {
    static const char* const kLines[] = {
        "This application creates maps to be used with the ORMEL NoteRelay.",
        "",
        "From = Note number to be changed.",
        "To = Note number to be changed to (0 to 127, -1 = none).",
        "Chan = MIDI channel of the note (1 to 16).",
        "Port = Output port of the note (1 to 4).",
        "Vel% = Percentage of the note's velocity (1 to 200).",
        "+MS = Milliseconds the note has to be delayed (0 to 999).",
        "Patch = Program change number to be sent by this note (-1 = none).",
        "Ctrl# = Control number to be sent by this note (7 = Volume, -1 = none).",
        "CtrVal = Control value for the above control number.",
        "",
        "Column-Filler allows for an easy initial value in a column: click a column header, "
        "type the value and click \"Replace\".",
        "",
        "Copy/Paste allows for easy data copy between different channels or maps.",
        "\"Copy Column\" stores a copy of all values from the selected column in the "
        "\"column-copy-buffer\".",
        "\"Paste Column\" replaces all values with the values stored in the "
        "\"column-copy-buffer\".",
        "\"Copy All\" stores a copy of all values from all columns in the \"all-copy-buffer\".",
        "\"Paste All\" replaces all values from all columns with data from the "
        "\"all-copy-buffer\".",
        "",
        "MIDI input: the device NoteGrid listens to (remembered for the next start; one that "
        "is not there is shown as missing). With \"Follow input\" on, each note played there "
        "makes its channel and its row current.",
        "On Channel 10 the notes are named by their General MIDI percussion sounds. The "
        "tooltips of To, Patch and Port name the note, the General MIDI program and the "
        "device that NoteRelay's settings give the port.",
        "",
        "Keys: F1 Help, Ctrl+N New mapper, Ctrl+O Open mapper, Ctrl+S Save, Ctrl+Shift+S Save "
        "mapper, Ctrl+Q Exit, Ctrl+Z Undo, Ctrl+Shift+Z or Ctrl+Y Redo, Ctrl+C Copy Column, "
        "Ctrl+V Paste Column, Ctrl+Alt+C Copy All, Ctrl+Alt+V Paste All. In the grid, Tab and "
        "Shift+Tab move from cell to cell and Ctrl+Tab leaves it.",
        "",
        "NoteRelay plays the maps: its own Help (F1) tells of its MIDI Monitor (Ctrl+M), All "
        "Notes Off (Ctrl+Shift+Space, the panic button), map sets (File, Map Set...) and "
        "Tools, \"Controllers Follow Notes\".",
        "",
        "More explanation may be available in the text files that came with this application.",
    };
    QStringList lines;
    for (const char* line : kLines) lines << QString::fromLatin1(line);
    return lines.join('\n');
}

}  // namespace notegrid
