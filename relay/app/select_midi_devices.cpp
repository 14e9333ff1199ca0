#include "relay/app/select_midi_devices.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <string>

#include "relay/engine/engine.h"
#include "ui/desktop_files.h"

namespace noterelay {

namespace {

using engine::NoteRelayEngine;

struct DeviceRow {
    const char* caption;
    int slot;  // 0 the input, 1-4 an output slot
    bool output() const { return slot > 0; }
    int32_t& number(NoteRelayEngine& e) const {
        return output() ? e.MidiOutDeviceId(slot) : e.MidiInDeviceId;
    }
    std::string& name(NoteRelayEngine& e) const {
        return output() ? e.MidiOutDeviceName(slot) : e.MidiInDeviceName;
    }
};

// Label caption and device of each choice. OK compares the label with these captions,
// exactly and in this order.
constexpr DeviceRow kRows[] = {
    {"MidiIn-device = ", 0},   {"Output Device 1 = ", 1}, {"Output Device 2 = ", 2},
    {"Output Device 3 = ", 3}, {"Output Device 4 = ", 4},
};
static_assert(std::size(kRows) == engine::kSlotCount + 1);

// The first item of every list: the input or the slot stays closed on purpose.
const QString kNotUsed = QStringLiteral("(not used)");

// Items before the devices: "(not used)" in both lists, the virtual output too in
// the output list. Item p is device p - this.
int itemsBeforeDevices(bool output) {
    return output ? 2 : 1;
}

}  // namespace

TFormSelectMidiDevices::TFormSelectMidiDevices(QWidget* mainWindow, engine::NoteRelayEngine& engine)
    : QDialog(mainWindow, Qt::Dialog | Qt::WindowStaysOnTopHint), engine_(engine) {
    setObjectName(QStringLiteral("FormSelectMidiDevices"));
    setWindowTitle(QStringLiteral("Select MidiDevices"));
    setModal(false);

    LabelSelectedDevice = new QLabel(QStringLiteral("Selected Device = "), this);
    LabelSelectedDevice->setObjectName(QStringLiteral("LabelSelectedDevice"));
    CmboBox1 = new QComboBox(this);
    CmboBox1->setObjectName(QStringLiteral("CmboBox1"));
    CmboBox1->setEditable(true);
    CmboBox1->setInsertPolicy(QComboBox::NoInsert);  // typing never adds an item
    // As wide as the longest device name: names must not be clipped.
    CmboBox1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    CmboBox1->setMinimumContentsLength(12);
    ButSelectDeviceOK = new QPushButton(QStringLiteral("OK"), this);
    ButSelectDeviceOK->setObjectName(QStringLiteral("ButSelectDeviceOK"));
    ButSelectDeviceOK->setDefault(true);
    ButSelectDeviceCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButSelectDeviceCancel->setObjectName(QStringLiteral("ButSelectDeviceCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButSelectDeviceOK);
    buttons->addWidget(ButSelectDeviceCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelSelectedDevice);
    layout->addWidget(CmboBox1);
    layout->addStretch(1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // Room for the title beside the window manager's buttons.
    setMinimumWidth(std::max(174, fontMetrics().horizontalAdvance(windowTitle()) + 120));
    resize(174, 120);

    connect(ButSelectDeviceOK, &QPushButton::clicked, this,
            &TFormSelectMidiDevices::ButSelectDeviceOKClick);
    connect(ButSelectDeviceCancel, &QPushButton::clicked, this,
            &TFormSelectMidiDevices::ButSelectDeviceCancelClick);
}

void TFormSelectMidiDevices::fillInputList() {
    CmboBox1->clear();
    CmboBox1->clearEditText();
    CmboBox1->addItem(kNotUsed);
    for (const std::string& name : engine_.midi().inputNames()) {
        CmboBox1->addItem(QString::fromStdString(name));
    }
}

void TFormSelectMidiDevices::fillOutputList() {
    CmboBox1->clear();
    CmboBox1->clearEditText();
    CmboBox1->addItem(kNotUsed);
    CmboBox1->addItem(QString::fromStdString(engine_.midi().defaultOutputName()));
    for (const std::string& name : engine_.midi().outputNames()) {
        CmboBox1->addItem(QString::fromStdString(name));
    }
}

void TFormSelectMidiDevices::showFor(Choice choice) {
    const DeviceRow& row = kRows[choice];
    if (row.output()) {
        fillOutputList();
    } else {
        fillInputList();
    }
    const int before = itemsBeforeDevices(row.output());
    const int32_t number = row.number(engine_);
    int position = number + before;
    const QString name = QString::fromStdString(row.name(engine_));
    if (number < 0) {
        // "(not used)" and the virtual output need no name.
        position = row.output() && number == engine::kVirtualOutput ? 1 : 0;
    } else if (!name.isEmpty()) {
        // The remembered device wherever it stands now; nothing when it is gone.
        const int found = CmboBox1->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        position = found >= before ? found : -1;
    }
    if (position >= 0 && position < CmboBox1->count()) {
        CmboBox1->setCurrentIndex(position);
    } else {
        CmboBox1->setCurrentIndex(-1);
        CmboBox1->clearEditText();
    }
    LabelSelectedDevice->setText(QString::fromLatin1(row.caption));
    adjustSize();  // to the longest name of the list just filled
    if (!isVisible()) {
        if (QWidget* main = parentWidget()) ui::centreWindow(*this, main);
    }
    show();
    raise();
    activateWindow();
}

int TFormSelectMidiDevices::selectedPosition() const {
    const QString text = CmboBox1->currentText();
    const int current = CmboBox1->currentIndex();
    if (current >= 0 && CmboBox1->itemText(current) == text) return current;
    // Typed text selects the item it spells exactly, and nothing otherwise.
    return CmboBox1->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void TFormSelectMidiDevices::ButSelectDeviceOKClick() {
    const QString caption = LabelSelectedDevice->text();
    for (const DeviceRow& row : kRows) {
        if (caption == QLatin1String(row.caption)) {
            const int p = selectedPosition();
            const int before = itemsBeforeDevices(row.output());
            // No selection means "(not used)", as the first item does: -1 for the
            // input, -2 for an output.
            const int number = std::max(p, 0) - before;
            row.number(engine_) = number;
            row.name(engine_) = number >= 0 ? CmboBox1->itemText(p).toStdString() : std::string();
            break;
        }
    }
    accept();  // hidden, not destroyed
}

void TFormSelectMidiDevices::ButSelectDeviceCancelClick() {
    reject();
}

}  // namespace noterelay
