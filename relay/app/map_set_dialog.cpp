/*
 * Shows and edits the map set. The tree widget is the only store of the list being edited: a row
 * keeps its file name under kFileRole, and files() reads the names back. Add, Remove, Up and Down
 * change such a copy and give it to setRows, which rebuilds the rows, so the program numbers
 * follow the new order without further work. On OK, accept passes list() to the callback given at
 * construction, whose answer decides whether the dialog closes.
 */
#include "relay/app/map_set_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

#include "ui/desktop_files.h"
#include "ui/prompts.h"
#include "ui/theme.h"

namespace noterelay {

namespace {

constexpr int kFileRole = Qt::UserRole;  // the row's file name as stored, "" for none

QPushButton* makeButton(QWidget* parent, const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}  // namespace

// The prompts and the preset are held by reference, so a file chosen with Add also changes the
// caller's own string.
TFormMapSet::TFormMapSet(QWidget* mainWindow, ui::Prompts& prompts, QString& openPreset,
                         Choose choose)
    : QDialog(mainWindow), prompts_(prompts), openPreset_(openPreset), choose_(std::move(choose)) {
    setObjectName(QStringLiteral("FormMapSet"));
    setWindowTitle(QStringLiteral("Map Set"));
    setWindowModality(Qt::WindowModal);

    ListMaps = new QTreeWidget(this);
    ListMaps->setObjectName(QStringLiteral("ListMaps"));
    ListMaps->setColumnCount(3);
    ListMaps->setHeaderLabels(
        {QStringLiteral("Program"), QStringLiteral("Map"), QStringLiteral("Folder")});
    ListMaps->setRootIsDecorated(false);
    ListMaps->setUniformRowHeights(true);
    ListMaps->setSelectionMode(QAbstractItemView::SingleSelection);
    ListMaps->setTextElideMode(Qt::ElideMiddle);
    ListMaps->header()->setStretchLastSection(true);
    ListMaps->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ListMaps->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    ButAdd = makeButton(this, "&Add...", "ButAdd");
    ButRemove = makeButton(this, "&Remove", "ButRemove");
    ButUp = makeButton(this, "&Up", "ButUp");
    ButDown = makeButton(this, "&Down", "ButDown");

    ComboSwitchChannel = new QComboBox(this);
    ComboSwitchChannel->setObjectName(QStringLiteral("ComboSwitchChannel"));
    // setList and list() use the item's index as the channel number, without translation: "Off"
    // has to stay first and the channels have to follow in order.
    ComboSwitchChannel->addItem(QStringLiteral("Off"));
    for (int channel = 1; channel <= 16; ++channel) {
        ComboSwitchChannel->addItem(QString::number(channel));
    }
    auto* channelLabel = new QLabel(QStringLiteral("&Switch channel:"), this);
    channelLabel->setBuddy(ComboSwitchChannel);
    LabelHint = new QLabel(this);
    LabelHint->setObjectName(QStringLiteral("LabelHint"));
    LabelHint->setWordWrap(true);
    LabelHint->setText(
        QStringLiteral("A program change on the switch channel switches to the map of its "
                       "program number and is not passed on; a program without a map "
                       "changes nothing. File, Load NoteRelay leaves the set until it is "
                       "chosen here again."));

    ButOK = makeButton(this, "OK", "ButOK");
    ButOK->setDefault(true);
    ButCancel = makeButton(this, "Cancel", "ButCancel");

    auto* side = new QVBoxLayout;
    for (QPushButton* button : {ButAdd, ButRemove, ButUp, ButDown}) side->addWidget(button);
    side->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(ListMaps, 1);
    top->addLayout(side);
    auto* channelRow = new QHBoxLayout;
    channelRow->addWidget(channelLabel);
    channelRow->addWidget(ComboSwitchChannel);
    channelRow->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(ButOK);
    bottom->addWidget(ButCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(channelRow);
    layout->addWidget(LabelHint);
    layout->addLayout(bottom);
    ui::keepTitleInSight(this);
    resize(680, 340);

    connect(ButAdd, &QPushButton::clicked, this, &TFormMapSet::ButAddClick);
    connect(ButRemove, &QPushButton::clicked, this, &TFormMapSet::ButRemoveClick);
    connect(ButUp, &QPushButton::clicked, this, &TFormMapSet::ButUpClick);
    connect(ButDown, &QPushButton::clicked, this, &TFormMapSet::ButDownClick);
    connect(ButOK, &QPushButton::clicked, this, &TFormMapSet::accept);
    connect(ButCancel, &QPushButton::clicked, this, &TFormMapSet::reject);
    connect(ListMaps, &QTreeWidget::itemSelectionChanged, this, &TFormMapSet::updateButtons);
    ListMaps->installEventFilter(this);  // a theme switched while it shows
    // The list is still empty here, so this turns Remove, Up and Down off before the dialog is
    // first seen.
    updateButtons();
}

// A switch channel outside 1 to 16 is shown as "Off": 17 selects item 0, and list() then gives
// back 0.
void TFormMapSet::setList(const engine::MapSetList& list) {
    setRows(list.files, 0);
    const int channel =
        list.switchChannel >= 1 && list.switchChannel <= 16 ? list.switchChannel : 0;
    ComboSwitchChannel->setCurrentIndex(channel);
}

// Only empty rows at the end are cut. One in between has to stay, because the position is the
// program number: "a", "", "b", "" becomes "a", "", "b", and "b" keeps program 2.
engine::MapSetList TFormMapSet::list() const {
    engine::MapSetList list;
    list.files = files();
    while (!list.files.empty() && list.files.back().empty()) list.files.pop_back();
    list.switchChannel = ComboSwitchChannel->currentIndex();
    return list;
}

// Reads the stored bytes, not the shown text, which is only the bare name or "(no map)". Empty
// rows are included, so an index into the result is also a row number, as the button handlers
// need.
std::vector<std::string> TFormMapSet::files() const {
    std::vector<std::string> files;
    for (int row = 0; row < ListMaps->topLevelItemCount(); ++row) {
        files.push_back(
            ListMaps->topLevelItem(row)->data(1, kFileRole).toByteArray().toStdString());
    }
    return files;
}

// Clearing deletes the old items, so no item pointer may be kept across this call. A `selected`
// outside the new rows selects nothing: that covers -1 after the last remaining row is removed,
// and 0 for an empty list.
void TFormMapSet::setRows(const std::vector<std::string>& files, int selected) {
    ListMaps->clear();
    for (size_t k = 0; k < files.size(); ++k) {
        const QString file = ui::fileNameText(files[k]);
        auto* item = new QTreeWidgetItem(ListMaps);
        item->setText(0, QString::number(k));
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        if (file.isEmpty()) {
            item->setText(1, QStringLiteral("(no map)"));
        } else {
            // The name first, where the eye looks; the whole path in the tooltip.
            const QFileInfo info(file);
            item->setText(1, info.fileName());
            item->setText(2, QDir::toNativeSeparators(info.path()));
            item->setToolTip(1, QDir::toNativeSeparators(file));
            item->setToolTip(2, QDir::toNativeSeparators(file));
        }
        item->setData(1, kFileRole, QByteArray::fromStdString(files[k]));  // the bytes, as given
    }
    // Has to follow the loop: the empty rows are recognised by the file name stored in it.
    colourEmptyRows();
    if (selected >= 0 && selected < ListMaps->topLevelItemCount()) {
        ListMaps->setCurrentItem(ListMaps->topLevelItem(selected));
    }
    updateButtons();
}

// The brush is a fixed colour set on the item and does not follow the palette by itself, so this
// runs for newly built rows and again after a palette change.
void TFormMapSet::colourEmptyRows() {
    // Dimmed as the palette dims text, but never below a readable contrast.
    const QPalette palette = ListMaps->palette();
    const QBrush muted(ui::readableOn(palette.color(QPalette::Disabled, QPalette::Text),
                                      palette.color(QPalette::Base)));
    for (int row = 0; row < ListMaps->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = ListMaps->topLevelItem(row);
        if (item->data(1, kFileRole).toByteArray().isEmpty()) item->setForeground(1, muted);
    }
}

bool TFormMapSet::eventFilter(QObject* watched, QEvent* event) {
    // The list's own palette: the dialog's changes before its children's do.
    if (watched == ListMaps && event->type() == QEvent::PaletteChange) colourEmptyRows();
    // The event is only looked at here; the list still gets it and handles it as usual.
    return QDialog::eventFilter(watched, event);
}

// Without a current item the row counts as -1, which turns Remove, Up and Down off. With three
// rows and row 2 current, Up is on and Down is off, as 2 + 1 is not below 3.
void TFormMapSet::updateButtons() {
    const int count = ListMaps->topLevelItemCount();
    QTreeWidgetItem* current = ListMaps->currentItem();
    const int row = current ? ListMaps->indexOfTopLevelItem(current) : -1;
    ButAdd->setEnabled(count < engine::kMapSetEntries);
    ButRemove->setEnabled(row >= 0);
    ButUp->setEnabled(row > 0);
    ButDown->setEnabled(row >= 0 && row + 1 < count);
}

// Checks the limit itself too, since it can be called without the button. A cancelled file dialog
// leaves both the list and the preset as they were. The new file goes to the end and is selected:
// with three rows it becomes program 3.
void TFormMapSet::ButAddClick() {
    if (ListMaps->topLevelItemCount() >= engine::kMapSetEntries) return;
    const std::optional<QString> chosen = prompts_.openFile(QString(), openPreset_);
    if (!chosen) return;
    openPreset_ = *chosen;
    std::vector<std::string> rows = files();
    rows.push_back(ui::fileNameBytes(*chosen));
    setRows(rows, static_cast<int>(rows.size()) - 1);
}

// The files after the removed one move down a program: without row 1 of four, programs 2 and 3
// become 1 and 2. The selection stays on the same row number, or goes to the new last row when the
// last one was removed.
void TFormMapSet::ButRemoveClick() {
    const int row = ListMaps->indexOfTopLevelItem(ListMaps->currentItem());
    if (row < 0) return;
    std::vector<std::string> rows = files();
    rows.erase(rows.begin() + row);
    setRows(rows, std::min(row, static_cast<int>(rows.size()) - 1));
}

// The two files trade program numbers, and the selection goes along with the moved one, so
// repeated clicks carry the same file further up.
void TFormMapSet::ButUpClick() {
    const int row = ListMaps->indexOfTopLevelItem(ListMaps->currentItem());
    if (row <= 0) return;
    std::vector<std::string> rows = files();
    std::swap(rows[static_cast<size_t>(row)], rows[static_cast<size_t>(row - 1)]);
    setRows(rows, row - 1);
}

// The check against the row count comes before the swap and keeps row + 1 inside the vector: with
// three rows, row 2 returns here.
void TFormMapSet::ButDownClick() {
    const int row = ListMaps->indexOfTopLevelItem(ListMaps->currentItem());
    std::vector<std::string> rows = files();
    if (row < 0 || row + 1 >= static_cast<int>(rows.size())) return;
    std::swap(rows[static_cast<size_t>(row)], rows[static_cast<size_t>(row + 1)]);
    setRows(rows, row + 1);
}

// Cancel goes to reject and never calls choose_, so edits reach the window through this method
// alone.
void TFormMapSet::accept() {
    // The window reads every map now; when one cannot be read it has said so, and the
    // dialog stays open with the list as the user left it.
    if (choose_(list())) QDialog::accept();
}

}  // namespace noterelay
