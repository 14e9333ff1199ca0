/*
 * Lets the user pick a device for the input and for each output slot, then hands the differences
 * to a callback. Opening the window copies the engine's devices into DeviceChoice values, from
 * which fillLists builds one list per slot; Refresh takes the same path but starts from the rows
 * now selected. Each row carries its device number and name as item data, so a choice is read back
 * without parsing the shown text. OK compares each slot's row with what the engine holds at that
 * moment. Nothing here sets the engine's device fields: that is left to the callback.
 */
#include "relay/app/select_midi_devices.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "relay/session/slot_names.h"
#include "ui/desktop_files.h"
#include "ui/theme.h"

namespace noterelay {

namespace {

constexpr int kNumberRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;
// A list is as wide as its longest name, within these bounds; a longer name is elided
// in the middle and whole in its tooltip.
constexpr int kListMinWidth = 120;
constexpr int kListMaxWidth = 280;

bool isOutput(int slot) {
    return slot > 0;
}

// The two directions need different numbers: on an output -1 already stands for the virtual
// output, so an unused output is -2, while an unused input is -1.
int32_t notUsedNumber(int slot) {
    return isOutput(slot) ? engine::kOutputNotUsed : engine::kInputNotUsed;
}

// The ampersand marks the Alt shortcut, which moves the focus to the list that the constructor
// sets as the caption's buddy: Alt+2 goes to the list of output 2.
QString slotCaption(int slot) {
    return isOutput(slot) ? QStringLiteral("Output &%1").arg(slot) : QStringLiteral("&Input");
}

QListWidgetItem* addItem(QListWidget& list, const QString& text, int32_t number,
                         const std::string& name) {
    // Passing the list as parent appends the row and gives the list ownership, so clear() later
    // deletes it and no pointer to a row may be kept across a refill.
    auto* item = new QListWidgetItem(text, &list);
    item->setData(kNumberRole, number);
    item->setData(kNameRole, QString::fromStdString(name));
    item->setToolTip(text);
    return item;
}

}  // namespace

TFormSelectMidiDevices::TFormSelectMidiDevices(QWidget* mainWindow, engine::NoteRelayEngine& engine,
                                               Choose choose)
    : QDialog(mainWindow, Qt::Dialog | Qt::WindowStaysOnTopHint),
      engine_(engine),
      choose_(std::move(choose)) {
    setObjectName(QStringLiteral("FormSelectMidiDevices"));
    setWindowTitle(QStringLiteral("Select MIDI Devices"));
    setModal(false);

    LabelMidiSystem = new QLabel(this);
    LabelMidiSystem->setObjectName(QStringLiteral("LabelMidiSystem"));
    LabelMidiSystem->setWordWrap(true);
    LabelMidiSystem->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* lists = new QGridLayout;
    for (int slot = 0; slot <= engine::kSlotCount; ++slot) {
        auto* list = new QListWidget(this);
        list->setObjectName(slot == 0 ? QStringLiteral("ListMidiIn")
                                      : QStringLiteral("ListMidiOut%1").arg(slot));
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setTextElideMode(Qt::ElideMiddle);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* caption = new QLabel(slotCaption(slot), this);
        caption->setBuddy(list);
        lists->addWidget(caption, 0, slot);
        lists->addWidget(list, 1, slot);
        // The slot number is at once the index in Lists and the grid column, with the input at 0.
        Lists[static_cast<size_t>(slot)] = list;
    }

    ButRefresh = new QPushButton(QStringLiteral("&Refresh"), this);
    ButRefresh->setObjectName(QStringLiteral("ButRefresh"));
    // Without auto-default, Return still means OK while the focus is on Refresh.
    ButRefresh->setAutoDefault(false);
    ButSelectDeviceOK = new QPushButton(QStringLiteral("OK"), this);
    ButSelectDeviceOK->setObjectName(QStringLiteral("ButSelectDeviceOK"));
    ButSelectDeviceOK->setDefault(true);
    ButSelectDeviceCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButSelectDeviceCancel->setObjectName(QStringLiteral("ButSelectDeviceCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButRefresh);
    buttons->addStretch(1);
    buttons->addWidget(ButSelectDeviceOK);
    buttons->addWidget(ButSelectDeviceCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelMidiSystem);
    layout->addLayout(lists, 1);
    layout->addLayout(buttons);
    ui::keepTitleInSight(this);

    connect(ButRefresh, &QPushButton::clicked, this, &TFormSelectMidiDevices::ButRefreshClick);
    connect(ButSelectDeviceOK, &QPushButton::clicked, this,
            &TFormSelectMidiDevices::ButSelectDeviceOKClick);
    connect(ButSelectDeviceCancel, &QPushButton::clicked, this,
            &TFormSelectMidiDevices::ButSelectDeviceCancelClick);
}

DeviceChoice TFormSelectMidiDevices::inUse(int slot) const {
    if (isOutput(slot)) {
        return {slot, engine_.MidiOutDeviceId(slot), engine_.MidiOutDeviceName(slot)};
    }
    return {0, engine_.MidiInDeviceId, engine_.MidiInDeviceName};
}

DeviceChoice TFormSelectMidiDevices::chosen(int slot) const {
    const QListWidget* list = Lists[static_cast<size_t>(slot)];
    const QListWidgetItem* item = list->currentItem();
    // A Ctrl+click can deselect the row and yet leave it current, so both are checked; a list with
    // no selected row counts as not used.
    if (item == nullptr || !item->isSelected()) return {slot, notUsedNumber(slot), {}};
    return {slot, item->data(kNumberRole).toInt(), item->data(kNameRole).toString().toStdString()};
}

void TFormSelectMidiDevices::fillList(int slot, const DeviceChoice& selected,
                                      const std::vector<std::string>& names) {
    QListWidget& list = *Lists[static_cast<size_t>(slot)];
    list.clear();
    // The "(not used)" row is the fallback: it stays selected unless a later step finds a better
    // one.
    QListWidgetItem* select =
        addItem(list, QString::fromLatin1(kNotUsedText), notUsedNumber(slot), {});
    engine::MidiSystem& midi = engine_.midi();
    if (isOutput(slot) && midi.answers() && midi.hasVirtualOutput()) {
        QListWidgetItem* item = addItem(list, QString::fromStdString(midi.defaultOutputName()),
                                        engine::kVirtualOutput, {});
        if (selected.number == engine::kVirtualOutput) select = item;
    }
    // A negative number names no listed device, so the search counts as done from the start and no
    // "(missing)" row is added for it.
    bool found = selected.number < 0;
    for (size_t d = 0; d < names.size(); ++d) {
        QListWidgetItem* item =
            addItem(list, QString::fromStdString(names[d]), static_cast<int32_t>(d), names[d]);
        // A remembered name wins over the number, wherever the device stands now.
        const bool isSelected = selected.name.empty() ? selected.number == static_cast<int32_t>(d)
                                                      : selected.name == names[d];
        // The first match wins: with devices A, B, A and a remembered name A, the row of device 0
        // is selected.
        if (isSelected && !found) {
            select = item;
            found = true;
        }
    }
    if (!found) {
        // Kept as it is: the window opens it when it comes back.
        const QString name = selected.name.empty()
                                 ? QStringLiteral("device %1").arg(selected.number)
                                 : QString::fromStdString(selected.name);
        // The row keeps the old number and name, without the "(missing)" suffix, so a Refresh
        // finds the device again once it is back, and OK sees no change.
        select = addItem(list, name + QStringLiteral(" (missing)"), selected.number, selected.name);
        QFont font = select->font();
        font.setItalic(true);
        select->setFont(font);
        select->setToolTip(name +
                           QStringLiteral(" is not there now; it is opened when it comes back"));
    }
    // In a single-selection list this also selects the row, which chosen() requires.
    list.setCurrentItem(select);
    // With a column hint of 90 and a frame of 1 this gives 90 + 2 + 8 = 100, raised to 120; a hint
    // of 400 gives 410, cut to 280.
    const int widest = list.sizeHintForColumn(0) + 2 * list.frameWidth() + 8;
    list.setMinimumWidth(std::clamp(widest, kListMinWidth, kListMaxWidth));
}

void TFormSelectMidiDevices::fillLists(
    const std::array<DeviceChoice, engine::kSlotCount + 1>& selected) {
    engine::MidiSystem& midi = engine_.midi();
    // The names are asked for once per fill, so that all output lists number their devices from
    // the same snapshot.
    const std::vector<std::string> inputs = midi.inputNames();
    const std::vector<std::string> outputs = midi.outputNames();
    fillList(0, selected[0], inputs);
    for (int slot = 1; slot <= engine::kSlotCount; ++slot) {
        fillList(slot, selected[static_cast<size_t>(slot)], outputs);
    }
    showMidiSystem();
}

void TFormSelectMidiDevices::showMidiSystem() {
    engine::MidiSystem& midi = engine_.midi();
    if (!midi.answers()) {
        LabelMidiSystem->setText(QString::fromStdString(engine::noMidiSystemText()) +
                                 QStringLiteral("."));
        return;
    }
    QString text = QStringLiteral("MIDI system: %1. ")
                       .arg(QString::fromLatin1(engine::midiApiName(midi.api())).toUpper());
    // The sentence reflects the clock at the time of the fill; it changes with the next opening or
    // Refresh.
    text += engine_.ClockRunning()
                ? QStringLiteral("OK reopens only what you changed; the others play on.")
                : QStringLiteral("The devices open when the clock starts.");
    LabelMidiSystem->setText(text);
}

// Always starts from the engine's devices, so selections not confirmed with OK are dropped, even
// when the window is already open.
void TFormSelectMidiDevices::showDevices() {
    std::array<DeviceChoice, engine::kSlotCount + 1> current;
    for (int slot = 0; slot <= engine::kSlotCount; ++slot) {
        current[static_cast<size_t>(slot)] = inUse(slot);
    }
    fillLists(current);
    adjustSize();  // to the longest names of the lists just filled
    // A window already on screen stays where the user has moved it. Centring comes after
    // adjustSize so that it works with the new size.
    if (!isVisible()) {
        if (QWidget* main = parentWidget()) ui::centreWindow(*this, main);
    }
    show();
    raise();
    activateWindow();
    Lists[0]->setFocus();
}

void TFormSelectMidiDevices::ButRefreshClick() {
    // The selections are copied out first, because fillLists clears the rows they are read from.
    std::array<DeviceChoice, engine::kSlotCount + 1> selected;
    for (int slot = 0; slot <= engine::kSlotCount; ++slot) {
        selected[static_cast<size_t>(slot)] = chosen(slot);
    }
    fillLists(selected);
}

void TFormSelectMidiDevices::ButSelectDeviceOKClick() {
    std::vector<DeviceChoice> changed;
    for (int slot = 0; slot <= engine::kSlotCount; ++slot) {
        DeviceChoice choice = chosen(slot);
        const DeviceChoice now = inUse(slot);
        // A device is the same by its name wherever it stands now, or by its number when
        // the engine holds no name for it.
        const bool byName = choice.number >= 0 && now.number >= 0 && !now.name.empty();
        // If the engine holds device 2 "Synth" and "Synth" is now listed as device 0, the names
        // agree and nothing is reopened. Going from a device to "(not used)" compares the numbers,
        // such as 2 and -2, and counts as a change.
        const bool same = byName ? choice.name == now.name : choice.number == now.number;
        if (!same) changed.push_back(std::move(choice));
    }
    accept();  // hidden, not destroyed
    // The callback runs after the window is hidden, and not at all when every slot stayed the
    // same.
    if (!changed.empty()) choose_(changed);
}

// The lists need no reset here: showDevices refills them from the engine before the window is seen
// again.
void TFormSelectMidiDevices::ButSelectDeviceCancelClick() {
    reject();
}

}  // namespace noterelay
