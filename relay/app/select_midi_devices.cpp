#include "relay/app/select_midi_devices.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "relay/engine/engine.h"
#include "ui/desktop_files.h"

namespace noterelay {

namespace {

struct DeviceRow {
    const char* caption;
    bool output;
    int32_t engine::NoteRelayEngine::*number;
};

// Label caption, list and device number of each choice. OK compares the label with
// these captions, exactly and in this order.
constexpr DeviceRow kRows[] = {
    {"MidiIn-device = ", false, &engine::NoteRelayEngine::MidiInDeviceId},
    {"Output Device 1 = ", true, &engine::NoteRelayEngine::MidiOutDeviceId1},
    {"Output Device 2 = ", true, &engine::NoteRelayEngine::MidiOutDeviceId2},
    {"Output Device 3 = ", true, &engine::NoteRelayEngine::MidiOutDeviceId3},
    {"Output Device 4 = ", true, &engine::NoteRelayEngine::MidiOutDeviceId4},
};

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
    CmboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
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
    resize(174, 120);

    connect(ButSelectDeviceOK, &QPushButton::clicked, this,
            &TFormSelectMidiDevices::ButSelectDeviceOKClick);
    connect(ButSelectDeviceCancel, &QPushButton::clicked, this,
            &TFormSelectMidiDevices::ButSelectDeviceCancelClick);
}

void TFormSelectMidiDevices::fillInputList() {
    CmboBox1->clear();
    CmboBox1->clearEditText();
    for (const std::string& name : engine_.midi().inputNames()) {
        CmboBox1->addItem(QString::fromStdString(name));
    }
}

void TFormSelectMidiDevices::fillOutputList() {
    CmboBox1->clear();
    CmboBox1->clearEditText();
    CmboBox1->addItem(QString::fromStdString(engine_.midi().defaultOutputName()));
    for (const std::string& name : engine_.midi().outputNames()) {
        CmboBox1->addItem(QString::fromStdString(name));
    }
}

void TFormSelectMidiDevices::showFor(Choice choice) {
    const DeviceRow& row = kRows[choice];
    int position = engine_.*row.number;
    if (row.output) {
        fillOutputList();
        position += 1;  // -1, the default output, is the first item
    } else {
        fillInputList();
    }
    if (position >= 0 && position < CmboBox1->count()) {
        CmboBox1->setCurrentIndex(position);
    } else {
        CmboBox1->setCurrentIndex(-1);
        CmboBox1->clearEditText();
    }
    LabelSelectedDevice->setText(QString::fromLatin1(row.caption));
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
            // No selection gives -1 for the input and -2 for an output: neither names
            // a device, so the next start reports the output slot it cannot open.
            engine_.*row.number = row.output ? p - 1 : p;
            break;
        }
    }
    accept();  // hidden, not destroyed
}

void TFormSelectMidiDevices::ButSelectDeviceCancelClick() {
    reject();
}

}  // namespace noterelay
