#include "relay/app/status_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace noterelay {

namespace {

constexpr int kDeviceTextWidth = 86;  // five devices side by side in 525 pixels

const char* const kDevicePrefixes[RelayStatusPanel::kDevices] = {"In", "1", "2", "3", "4"};

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QColor warningColour() {
    return QColor(0xB0, 0x30, 0x00);
}

}  // namespace

ActivityLight::ActivityLight(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
}

void ActivityLight::setState(State state) {
    if (state == state_) return;
    state_ = state;
    update();
}

void ActivityLight::paintEvent(QPaintEvent*) {
    QColor fill;
    switch (state_) {
        case State::dark:
            fill = QColor(0x70, 0x70, 0x70);
            break;
        case State::open:
            fill = QColor(0x20, 0x60, 0x20);
            break;
        case State::lit:
            fill = QColor(0x30, 0xF0, 0x30);
            break;
        case State::missing:
            fill = QColor(0xD0, 0x20, 0x20);
            break;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x30, 0x30, 0x30));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
}

RelayStatusPanel::RelayStatusPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StatusPanel"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(2, 0, 2, 0);
    rows->setSpacing(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    LabelMap = new QLabel(this);
    LabelMap->setObjectName(QStringLiteral("LabelMap"));
    LabelClock = new QLabel(this);
    LabelClock->setObjectName(QStringLiteral("LabelClock"));
    LabelTrouble = new QLabel(this);
    LabelTrouble->setObjectName(QStringLiteral("LabelTrouble"));
    setTextColour(LabelTrouble, warningColour());
    LabelTrouble->hide();
    ButAllNotesOff = new QPushButton(QStringLiteral("All Notes Off"), this);
    ButAllNotesOff->setObjectName(QStringLiteral("ButAllNotesOff"));
    ButAllNotesOff->setAutoDefault(false);
    ButAllNotesOff->setFocusPolicy(Qt::TabFocus);
    ButAllNotesOff->setToolTip(
        QStringLiteral("Switch off every note: discards queued notes, then sends note-offs, "
                       "sustain off, All Notes Off and All Sound Off on every open output"));
    top->addWidget(LabelMap, 1);
    top->addWidget(LabelTrouble);
    top->addWidget(LabelClock);
    top->addWidget(ButAllNotesOff);
    rows->addLayout(top);

    auto* devices = new QHBoxLayout;
    devices->setSpacing(3);
    for (int i = 0; i < kDevices; ++i) {
        Lights[i] = new ActivityLight(this);
        Lights[i]->setObjectName(QStringLiteral("Light%1").arg(kDevicePrefixes[i]));
        LabelDevices[i] = new QLabel(this);
        LabelDevices[i]->setObjectName(QStringLiteral("LabelDevice%1").arg(kDevicePrefixes[i]));
        LabelDevices[i]->setFixedWidth(kDeviceTextWidth);
        devices->addWidget(Lights[i]);
        devices->addWidget(LabelDevices[i]);
        devices->addSpacing(i < kDevices - 1 ? 4 : 0);
        setDevice(i, QString(), DeviceState::notSet);
    }
    devices->addStretch(1);
    rows->addLayout(devices);

    setMap(QStringLiteral("No map loaded"), true);
    setClock(false);
}

void RelayStatusPanel::setMap(const QString& text, bool warning) {
    LabelMap->setText(text);
    LabelMap->setToolTip(text);
    QFont font = LabelMap->font();
    font.setBold(warning);
    LabelMap->setFont(font);
    setTextColour(LabelMap, warning ? warningColour() : palette().color(QPalette::WindowText));
}

void RelayStatusPanel::setClock(bool running) {
    LabelClock->setText(running ? QStringLiteral("Clock running")
                                : QStringLiteral("Clock stopped"));
}

void RelayStatusPanel::setDevice(int device, const QString& name, DeviceState state) {
    states_[device] = state;
    QString stateText;
    switch (state) {
        case DeviceState::open:
            break;
        case DeviceState::closed:
            stateText = QStringLiteral("closed");
            break;
        case DeviceState::missing:
            stateText = QStringLiteral("missing");
            break;
        case DeviceState::notSet:
            stateText = QStringLiteral("not set");
            break;
        case DeviceState::notUsed:
            stateText = QStringLiteral("not used");
            break;
    }
    const QString prefix = QString::fromLatin1(kDevicePrefixes[device]) + QStringLiteral(": ");
    // The state in words where it is not open, the name where there is one.
    QString text = name.isEmpty() ? stateText
                   : stateText.isEmpty()
                       ? name
                       : name + QStringLiteral(" (") + stateText + QLatin1Char(')');
    QLabel* label = LabelDevices[device];
    const QString full = prefix + text;
    const QFontMetrics metrics = label->fontMetrics();
    QString shown = full;
    if (metrics.horizontalAdvance(full) > kDeviceTextWidth) {
        // "1: synthA-in:in (missing)" becomes "1: missing: synt…", not "1: synthA-in:i…".
        const QString head =
            state == DeviceState::missing ? prefix + stateText + QStringLiteral(": ") : prefix;
        shown = metrics.elidedText(head + (name.isEmpty() ? stateText : name), Qt::ElideRight,
                                   kDeviceTextWidth);
    }
    label->setText(shown);
    label->setToolTip(
        (device == 0 ? QStringLiteral("Input: ") : QStringLiteral("Output %1: ").arg(device)) +
        (name.isEmpty() ? stateText : name) +
        (stateText.isEmpty() || name.isEmpty() ? QString() : QStringLiteral(", ") + stateText));
    label->setAccessibleName(full);
    setTextColour(label, state == DeviceState::missing ? warningColour()
                         : state == DeviceState::open
                             ? palette().color(QPalette::WindowText)
                             : palette().color(QPalette::Disabled, QPalette::WindowText));
    Lights[device]->setState(state == DeviceState::missing ? ActivityLight::State::missing
                             : state == DeviceState::open  ? ActivityLight::State::open
                                                           : ActivityLight::State::dark);
    litFor_[device] = 0;
}

void RelayStatusPanel::setTrouble(const QString& text) {
    LabelTrouble->setText(text);
    LabelTrouble->setToolTip(text);
    LabelTrouble->setVisible(!text.isEmpty());
}

void RelayStatusPanel::showTraffic(const std::array<uint64_t, kDevices>& counts) {
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] != lastCounts_[i]) {
            lastCounts_[i] = counts[i];
            litFor_[i] = kLitTicks;
        } else if (litFor_[i] > 0) {
            --litFor_[i];
        }
        if (states_[i] != DeviceState::open) continue;  // only an open device has traffic
        Lights[i]->setState(litFor_[i] > 0 ? ActivityLight::State::lit
                                           : ActivityLight::State::open);
    }
}

}  // namespace noterelay
