#include "editor/ormel_note_grid.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <exception>

#include "editor/dialogs.h"
#include "editor/map_grid.h"
#include "editor/window_shortcuts.h"
#include "maps/int_text.h"
#include "maps/map_file.h"

namespace notegrid {

namespace {

constexpr int kClientHeight = 424;

const QString kNothingCopied = QStringLiteral("There is nothing copied, so nothing can be pasted!");
const QString kFillQuestion =
    QStringLiteral("Are you sure that you want to change all value's in selected column?");
const QString kReplaceBufferQuestion =
    QStringLiteral("Are you sure that you want to replace all value's stored in the copy-buffer?");
const QString kPasteColumnQuestion = QStringLiteral(
    "Are you sure that you want to replace all value's of this MidiChannel's column with the "
    "value's from copied column?");
const QString kPasteAllQuestion =
    QStringLiteral("Are you sure that you want to replace all value's?");
const QString kSaveQuestion =
    QStringLiteral("Save file? (Caution: if file exists, existing file is replaced!)");
const QString kExitQuestion = QStringLiteral(
    "Are you sure that you want to exit? All settings that you did not save will be lost!");
const QString kMapPattern = QStringLiteral("*.map");

// The program's busy cursor for the length of a command, whatever way it ends.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

std::string fileNameBytes(const QString& name) {
    return QDir::toNativeSeparators(name).toStdString();
}

}  // namespace

QString defaultMappersFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/Ormel/Mappers");
}

TFormOrmelNoteGrid::TFormOrmelNoteGrid(Dialogs& dialogs, QString mappersFolder, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), mappersFolder_(std::move(mappersFolder)) {
    setObjectName(QStringLiteral("FormOrmelNoteGrid"));
    setWindowTitle(QStringLiteral("Ormel Note Grid."));
    // The layout is drawn for a small 8-point dialog font.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    buildControls();
    buildMenus();
    FormCreate();
    // Fixed border: the client area has the designed size, the menu bar comes on top.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TFormOrmelNoteGrid::~TFormOrmelNoteGrid() = default;

void TFormOrmelNoteGrid::buildControls() {
    // Drawn for 413 x 424 pixels with a small dialog font; a wider font widens the
    // controls so that no caption is cut off.
    auto* client = new QWidget(this);
    setCentralWidget(client);
    auto* row = new QHBoxLayout(client);
    row->setContentsMargins(4, 0, 14, 0);
    row->setSpacing(4);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    row->addLayout(left);

    // Created in the tab order: grid, column filler, channel selection.
    model_ = new MapGridModel(map_, this);
    DrawGridMidiNoteInOut = new MapGrid(client);
    DrawGridMidiNoteInOut->setObjectName(QStringLiteral("DrawGridMidiNoteInOut"));
    DrawGridMidiNoteInOut->setModel(model_);
    connect(DrawGridMidiNoteInOut, &MapGrid::editTextSet, this,
            [this](int column, int note, const QString& text) {
                DrawGridMidiNoteInOutSetEditText(column, note, text);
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
    left->addWidget(RadioGroupSelectInputChan, 1);

    const int leftWidth = std::max({85, GroupBoxColFiller->minimumSizeHint().width(),
                                    RadioGroupSelectInputChan->sizeHint().width()});
    GroupBoxColFiller->setFixedWidth(leftWidth);
    RadioGroupSelectInputChan->setFixedWidth(leftWidth);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 4, 0, 3);
    right->addWidget(DrawGridMidiNoteInOut);
    row->addLayout(right);

    setTabOrder(DrawGridMidiNoteInOut, EditColFill);
    setTabOrder(EditColFill, ButColFill);
    setTabOrder(ButColFill, channelButtons_->button(0));
}

void TFormOrmelNoteGrid::buildMenus() {
    QMenuBar* MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    mnuOpenexistingmapper = File1->addAction(QStringLiteral("&Open mapper"), this,
                                             [this] { mnuOpenexistingmapperClick(); });
    mnuSavemapper =
        File1->addAction(QStringLiteral("&Save mapper"), this, [this] { mnuSavemapperClick(); });
    File1->addSeparator();
    Exit1 = File1->addAction(QStringLiteral("&Exit"), this, [this] { Exit1Click(); });

    Tools1 = MainMenu1->addMenu(QStringLiteral("&Tools"));
    Tools1->setObjectName(QStringLiteral("Tools1"));
    mnuCopyColumn =
        Tools1->addAction(QStringLiteral("&Copy Column"), this, [this] { mnuCopyColumnClick(); });
    mnuCopyColumn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuPasteColumn =
        Tools1->addAction(QStringLiteral("&Paste Column"), this, [this] { mnuPasteColumnClick(); });
    mnuPasteColumn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    Tools1->addSeparator();
    mnuCopyAll =
        Tools1->addAction(QStringLiteral("Copy &All"), this, [this] { mnuCopyAllClick(); });
    mnuCopyAll->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C));
    mnuPasteAll =
        Tools1->addAction(QStringLiteral("Pa&ste All"), this, [this] { mnuPasteAllClick(); });
    mnuPasteAll->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V));

    // The menu bar item itself is the Help command.
    mnuHelp = MainMenu1->addAction(QStringLiteral("&Help"), this, [this] { mnuHelpClick(); });

    mnuOpenexistingmapper->setObjectName(QStringLiteral("mnuOpenexistingmapper"));
    mnuSavemapper->setObjectName(QStringLiteral("mnuSavemapper"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    mnuCopyColumn->setObjectName(QStringLiteral("mnuCopyColumn"));
    mnuPasteColumn->setObjectName(QStringLiteral("mnuPasteColumn"));
    mnuCopyAll->setObjectName(QStringLiteral("mnuCopyAll"));
    mnuPasteAll->setObjectName(QStringLiteral("mnuPasteAll"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));

    // The tool shortcuts are the window's, also while a cell or the filler is edited.
    shortcutPass_ = new WindowShortcutPass(this);
    shortcutPass_->setKeys({mnuCopyColumn->shortcut(), mnuPasteColumn->shortcut(),
                            mnuCopyAll->shortcut(), mnuPasteAll->shortcut()});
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
    map_.fillNew();
    ColumnCopyBuffer.fill(0);
    CopiedColumn = 0;
    for (auto& column : AllCopyBuffer) column.fill(0);
    AllCopied = 0;
    DrawGridMidiNoteInOut->setCurrentIndex(model_->index(0, maps::kTo));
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
        dialogs_.errorBox(
            errorBoxText(QStringLiteral("'%1' is not a valid integer value").arg(text)));
        return std::nullopt;
    }
    if (column < 1 || column > maps::kColumnCount) return std::nullopt;
    const maps::ColumnInfo& info = maps::columnInfo(column);
    if (*value < info.lowest || *value > info.highest) {
        dialogs_.inputError(QStringLiteral("Value must be between %1 and %2. Please try again.")
                                .arg(info.lowest)
                                .arg(info.highest));
        return std::nullopt;
    }
    return value;
}

void TFormOrmelNoteGrid::DrawGridMidiNoteInOutSetEditText(int column, int note,
                                                          const QString& text) {
    // A lone minus is on its way to a negative number.
    if (text == QLatin1String("-")) return;
    const std::optional<int32_t> value = checkedValue(column, text);
    if (!value) return;
    // The editor shows the text; the cell shows the value once the editor closes.
    map_.set(column, shownChannel(), note, *value);
}

void TFormOrmelNoteGrid::RadioGroupSelectInputChanClick() {
    model_->setChannel(shownChannel());
}

void TFormOrmelNoteGrid::ButColFillClick() {
    const int column = selectedColumn();
    const std::optional<int32_t> value = checkedValue(column, EditColFill->text());
    if (!value) return;
    if (!dialogs_.confirm(kFillQuestion)) return;
    const int channel = shownChannel();
    for (int note = 0; note < maps::kNoteCount; ++note) map_.set(column, channel, note, *value);
    model_->refresh();
}

void TFormOrmelNoteGrid::mnuCopyColumnClick() {
    if (CopiedColumn != 0 && !dialogs_.confirm(kReplaceBufferQuestion)) return;
    const int column = selectedColumn();
    const int channel = shownChannel();
    for (int note = 0; note < maps::kNoteCount; ++note)
        ColumnCopyBuffer[note] = map_.get(column, channel, note);
    CopiedColumn = column;
}

void TFormOrmelNoteGrid::mnuPasteColumnClick() {
    if (CopiedColumn == 0) {
        dialogs_.notice(kNothingCopied);
        return;
    }
    if (!dialogs_.confirm(kPasteColumnQuestion)) return;
    // The target is the column that was copied, whatever column is selected now.
    const int channel = shownChannel();
    for (int note = 0; note < maps::kNoteCount; ++note)
        map_.set(CopiedColumn, channel, note, ColumnCopyBuffer[note]);
    model_->refresh();
}

void TFormOrmelNoteGrid::mnuCopyAllClick() {
    if (AllCopied == 1) {
        if (!dialogs_.confirm(kReplaceBufferQuestion)) return;
    } else {
        AllCopied = 1;
    }
    const int channel = shownChannel();
    for (int column = 1; column <= maps::kColumnCount; ++column)
        for (int note = 0; note < maps::kNoteCount; ++note)
            AllCopyBuffer[column - 1][note] = map_.get(column, channel, note);
}

void TFormOrmelNoteGrid::mnuPasteAllClick() {
    if (AllCopied == 0) {
        dialogs_.notice(kNothingCopied);
        return;
    }
    if (!dialogs_.confirm(kPasteAllQuestion)) return;
    const int channel = shownChannel();
    for (int column = 1; column <= maps::kColumnCount; ++column)
        for (int note = 0; note < maps::kNoteCount; ++note)
            map_.set(column, channel, note, AllCopyBuffer[column - 1][note]);
    model_->refresh();
}

void TFormOrmelNoteGrid::showError(const char* message) {
    dialogs_.errorBox(errorBoxText(QString::fromLocal8Bit(message)));
}

void TFormOrmelNoteGrid::mnuOpenexistingmapperClick() {
    if (LastMapFileName.isEmpty())
        LastMapFileName = kMapPattern;
    else
        OpenDialog1.fileName = LastMapFileName;
    const std::optional<QString> chosen =
        dialogs_.openFile(OpenDialog1.initialDir, OpenDialog1.fileName);
    if (chosen)
        openMap(*chosen);
    else
        model_->refresh();
}

void TFormOrmelNoteGrid::openMap(const QString& fileName) {
    OpenDialog1.fileName = fileName;
    LastMapFileName = fileName;
    // Read over a copy: whatever goes wrong, the current map stays whole.
    maps::MapTable opened = map_;
    try {
        maps::readMapFile(fileNameBytes(fileName), opened);
    } catch (const std::exception& error) {
        showError(error.what());
        return;
    }
    map_ = opened;
    model_->refresh();
}

void TFormOrmelNoteGrid::mnuSavemapperClick() {
    BusyCursor busy;
    if (LastMapFileName.isEmpty())
        LastMapFileName = kMapPattern;
    else
        SaveDialog1.fileName = LastMapFileName;
    const std::optional<QString> chosen =
        dialogs_.saveFile(SaveDialog1.initialDir, SaveDialog1.fileName);
    QString name;  // a cancelled dialog chooses the empty name and writes nothing
    if (chosen) {
        SaveDialog1.fileName = *chosen;
        name = *chosen;
        // Asked for every name: the dialog itself does not warn about an existing file.
        if (!dialogs_.confirm(kSaveQuestion)) return;
        try {
            maps::writeMapFile(fileNameBytes(name), map_);
        } catch (const std::exception& error) {
            showError(error.what());
            return;
        }
    }
    model_->refresh();
    LastMapFileName = name;
}

void TFormOrmelNoteGrid::Exit1Click() {
    if (dialogs_.confirm(kExitQuestion)) close();
}

void TFormOrmelNoteGrid::mnuHelpClick() {
    dialogs_.notice(helpText());
}

QString TFormOrmelNoteGrid::helpText() {
    static const char* const kLines[] = {
        "This application creates map's to be used with the ORMEL NoteRelay.",
        "",
        "From = Note number to be changed.",
        "To = Note number to be changed to (0 to 127, -1 = none).",
        "Chan = Midi channel of the note (1 to 16).",
        "Port = Output Port of the note (1 to 4).",
        "Vel% = Percentage of the note's velocity (1 to 200).",
        "+MS = MilliSecond's the note has to be delayed (0 to 999).",
        "Patch = ProgramChange number to be send by this note (-1 = none).",
        "Ctrl# = Control number to be send by this note (7 = Volume, -1 = none).",
        "CtrVal = Control Value for above Control number.",
        "",
        "Column-Filler allows for easy initial value in column.",
        "",
        "Copy/Paste allows for easy data copy between different channels or map's.",
        "\"Copy Column\" stores a copy of all value's from selected column in the "
        "\"column-copy-buffer\".",
        "\"Paste Column\" replaces all value's with the value's stored in \"column-copy-buffer\".",
        "\"Copy All\" stores a copy of all value's from all columns in the \"all-copy-buffer\".",
        "\"Paste All\" replaces all value's from all columns with data from the "
        "\"all-copy-buffer\".",
        "",
        "More explenation may be avaiable in the textfile's that came with this application.",
    };
    QStringList lines;
    for (const char* line : kLines) lines << QString::fromLatin1(line);
    return lines.join('\n');
}

}  // namespace notegrid
