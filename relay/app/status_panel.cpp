/*
 * Shows the relay's state in two rows: map, trouble text, clock and the All Notes Off button
 * above, a light and a name for each device below. Callers push state in through the set methods,
 * and showTraffic, called repeatedly with running message counts, turns changes in them into lit
 * lights. ElidedLabel keeps its whole text in three parts and shortens what it shows to its width.
 * ActivityLight draws each state in its own shape as well as a colour. Whenever a device's text or
 * the panel's size changes, shareDeviceRow divides the lower row anew among the device labels.
 */
#include "relay/app/status_panel.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "ui/theme.h"

namespace noterelay {

namespace {

// Index 0 is the input and 1 to 4 are the outputs. The prefixes also end the object names, as in
// "LightIn" and "LabelDevice1", so changing one renames those widgets.
const char* const kDevicePrefixes[RelayStatusPanel::kDevices] = {"In", "1", "2", "3", "4"};

// The hues of the status bar; ui::readableOn darkens or lightens them to the background.
const QColor kWarningHue(0xB0, 0x30, 0x00);
const QColor kOpenHue(0x20, 0x80, 0x20);
const QColor kLitHue(0x30, 0xF0, 0x30);
const QColor kMissingHue(0xD0, 0x20, 0x20);

QString deviceWho(int device) {
    return device == 0 ? QStringLiteral("Input") : QStringLiteral("Output %1").arg(device);
}

// What each of `need.size()` items gets of `room`: its need when all fit (and room to
// spare alike); else the smallest needs whole and the rest alike.
template <size_t N>
std::array<int, N> shareOut(const std::array<int, N>& need, int room) {
    std::array<int, N> share{};
    int total = 0;
    for (int n : need) total += n;
    // Needs of 50, 60, 70, 80 and 90 add up to 350; in a room of 400 each gets 10 more. The
    // division drops a remainder smaller than N.
    if (total <= room) {
        const int spare = (room - total) / static_cast<int>(N);
        for (size_t i = 0; i < N; ++i) share[i] = need[i] + spare;
        return share;
    }
    std::array<size_t, N> order{};
    for (size_t i = 0; i < N; ++i) order[i] = i;
    // Going from the smallest need upwards lets what a short item leaves over pass to the longer
    // ones.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return need[a] < need[b]; });
    int left = std::max(room, 0);
    for (size_t k = 0; k < N; ++k) {
        // Needs of 30, 200, 40, 100 and 50 in a room of 300: 30, 40 and 50 are met whole, which
        // leaves 180 for two items, so the needs of 100 and 200 get 90 each. The last divisor is
        // 1, so no room is lost to rounding.
        const int alike = left / static_cast<int>(N - k);
        const size_t i = order[k];
        share[i] = std::min(need[i], alike);
        left -= share[i];
    }
    return share;
}

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // A file or device name is no markup.
    setTextFormat(Qt::PlainText);
    // Preferred lets a layout squeeze the label below its size hint, down to minimumSizeHint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setParts(const QString& head, const QString& body, const QString& tail) {
    if (head == head_ && body == body_ && tail == tail_) return;
    head_ = head;
    body_ = body;
    tail_ = tail;
    // The layout is told because the size hint follows the new text. The text is shortened at once
    // as well, since a label whose width stays the same gets no resize event.
    updateGeometry();
    elide();
}

// The width that the text cannot use: the contents margins left and right, and the label's own
// margin on both sides.
int ElidedLabel::frameWidth() const {
    const QMargins margins = contentsMargins();
    return margins.left() + margins.right() + 2 * margin();
}

// Measured on the whole text, not the shown one; otherwise a label once shortened would never ask
// for its room back.
QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(fullText()) + frameWidth(),
            QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // Head and tail stay readable at this width with the body cut down to an ellipsis. A body
    // narrower than the ellipsis makes the full text the smaller of the two, hence the minimum
    // below.
    const int least = metrics.horizontalAdvance(head_ + QChar(0x2026) + tail_) + frameWidth();
    return {std::min(least, sizeHint().width()), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

// elide() leaves the text whole while the label is hidden, so the shortening has to be made up for
// here.
void ElidedLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A new font changes both the hint and what fits; setMap relies on this when it switches to
    // bold.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        elide();
    }
}

void ElidedLabel::elide() {
    const QFontMetrics metrics = fontMetrics();
    const int room = width() - frameWidth();
    const QString full = fullText();
    QString shown = full;
    // Until it is shown, no layout has given it its width: the whole text stands.
    if (isVisible() && metrics.horizontalAdvance(full) > room) {
        // With a room of 200, a head of 30 and a tail of 60, the body gets 110. With a room of 80
        // it would get -10, so the full text is elided as one piece instead.
        const int bodyRoom =
            room - metrics.horizontalAdvance(head_) - metrics.horizontalAdvance(tail_);
        // Too narrow even for head and tail: the whole text gives way in its middle.
        shown = bodyRoom >= metrics.horizontalAdvance(QChar(0x2026))
                    ? head_ + metrics.elidedText(body_, Qt::ElideMiddle, bodyRoom) + tail_
                    : metrics.elidedText(full, Qt::ElideMiddle, std::max(room, 0));
    }
    // text() may therefore return a shortened form; the parts stay whole, so a wider label can
    // show them again.
    if (shown != text()) QLabel::setText(shown);
}

ActivityLight::ActivityLight(const QString& who, QWidget* parent) : QWidget(parent), who_(who) {
    setFixedSize(sizeHint());
    setState(State::closed);
}

// The default words for each state, used when setState is given none of its own.
QString ActivityLight::stateText(State state) {
    switch (state) {
        case State::closed:
            return QStringLiteral("closed");
        case State::open:
            return QStringLiteral("open");
        case State::lit:
            return QStringLiteral("open, MIDI passing");
        case State::missing:
            return QStringLiteral("missing");
        case State::unused:
            return QStringLiteral("not used");
    }
    return {};
}

void ActivityLight::setState(State state, const QString& words) {
    const QString said = words.isEmpty() ? stateText(state) : words;
    // The words are compared too, because a light can stay unused while its words go from "not
    // set" to "not used". Traffic updates repeat the same state often, and this return spares them
    // the repaint.
    if (state == state_ && said == words_) return;
    state_ = state;
    words_ = said;
    setToolTip(who_ + QStringLiteral(": ") + said);
    setAccessibleName(toolTip());
    update();
}

QColor ActivityLight::colour() const {
    // Worked out at each paint, so the colour follows a changed palette.
    const QColor background = palette().color(backgroundRole());
    switch (state_) {
        case State::open:
            return ui::readableOn(kOpenHue, background);
        case State::lit:
            return ui::readableOn(kLitHue, background);
        case State::missing:
            return ui::readableOn(kMissingHue, background);
        // Closed and unused share the muted colour and are told apart by shape, a ring against a
        // dash.
        case State::closed:
        case State::unused:
            break;
    }
    return ui::mutedText(this);
}

void ActivityLight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = this->colour();
    const QPointF centre(width() / 2.0, height() / 2.0);
    // Two-pixel strokes on whole-pixel radii: some pixels take the full colour, so
    // even the thin shapes show it at its contrast.
    const double outer = std::min(width(), height()) / 2.0 - 1.0;  // 6 in 14 pixels
    // In a 14-pixel light this is 4. The closed ring's two-pixel stroke then covers radii 3 to 5,
    // and the open disc, drawn with radius 5, has the same outer edge.
    const double inner = outer - 2.0;
    QPen pen(colour, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    switch (state_) {
        case State::closed:
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(centre, inner, inner);
            break;
        case State::open:
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(centre, inner + 1.0, inner + 1.0);
            break;
        case State::lit:
            // A smaller disc, and a ring round it as the traffic's sign.
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            // At 14 pixels the disc ends at radius 3.5 and the ring's stroke starts at 5, which
            // leaves a gap of 1.5 between them.
            painter.drawEllipse(centre, inner - 0.5, inner - 0.5);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(centre, outer, outer);
            break;
        case State::missing: {
            painter.setPen(pen);
            const double arm = inner * 0.8;
            painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
            painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
            break;
        }
        case State::unused:
            painter.setPen(pen);
            painter.drawLine(centre + QPointF(-inner, 0), centre + QPointF(inner, 0));
            break;
    }
}

RelayStatusPanel::RelayStatusPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StatusPanel"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(2, 0, 2, 0);
    rows->setSpacing(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    LabelMap = new ElidedLabel(this);
    LabelMap->setObjectName(QStringLiteral("LabelMap"));
    LabelClock = new QLabel(this);
    LabelClock->setObjectName(QStringLiteral("LabelClock"));
    LabelTrouble = new ElidedLabel(this);
    LabelTrouble->setObjectName(QStringLiteral("LabelTrouble"));
    ui::setTextAccent(LabelTrouble, kWarningHue);
    LabelTrouble->hide();
    ButAllNotesOff = new QPushButton(QStringLiteral("All Notes Off"), this);
    ButAllNotesOff->setObjectName(QStringLiteral("ButAllNotesOff"));
    ButAllNotesOff->setAutoDefault(false);
    // A click leaves the keyboard focus where it was; Tab still reaches the button.
    ButAllNotesOff->setFocusPolicy(Qt::TabFocus);
    ButAllNotesOff->setToolTip(
        QStringLiteral("Switch off every note: discards queued notes, then sends note-offs, "
                       "sustain off, All Notes Off and All Sound Off on every open output"));
    // The map label alone stretches, so it takes the spare width of the row.
    top->addWidget(LabelMap, 1);
    top->addWidget(LabelTrouble);
    top->addWidget(LabelClock);
    top->addWidget(ButAllNotesOff);
    rows->addLayout(top);

    auto* devices = new QHBoxLayout;
    devices->setSpacing(3);
    for (int i = 0; i < kDevices; ++i) {
        Lights[i] = new ActivityLight(deviceWho(i), this);
        Lights[i]->setObjectName(QStringLiteral("Light%1").arg(kDevicePrefixes[i]));
        LabelDevices[i] = new ElidedLabel(this);
        LabelDevices[i]->setObjectName(QStringLiteral("LabelDevice%1").arg(kDevicePrefixes[i]));
        // The five get their shares of the row from shareDeviceRow, so that a long name
        // cannot squeeze the others down to "…".
        LabelDevices[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        devices->addWidget(Lights[i]);
        devices->addWidget(LabelDevices[i], 1);
        // The wider gap sets one device's pair off from the next; none follows the last.
        devices->addSpacing(i < kDevices - 1 ? 4 : 0);
        setDevice(i, QString(), DeviceState::notSet);
    }
    rows->addLayout(devices);
    // Set only after the loop. setDevice calls shareDeviceRow, which goes through all the labels
    // and must hold back until the last one exists.
    devicesRow_ = devices;

    setMap(QStringLiteral("No map loaded"), true);
    setClock(false);
}

void RelayStatusPanel::setMap(const QString& text, bool warning) {
    LabelMap->setFullText(text);
    LabelMap->setToolTip(text);
    QFont font = LabelMap->font();
    // Bold marks the warning without relying on colour alone.
    font.setBold(warning);
    LabelMap->setFont(font);
    if (warning) {
        ui::setTextAccent(LabelMap, kWarningHue);
    } else {
        ui::setTextNormal(LabelMap);
    }
}

void RelayStatusPanel::setClock(bool running) {
    LabelClock->setText(running ? QStringLiteral("Clock running")
                                : QStringLiteral("Clock stopped"));
}

// `device` is an unchecked index: 0 for the input, 1 to 4 for the outputs. The colours and the
// light are set here too, so text and light cannot disagree about the state.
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
    // The state in words where it is not open, the name where there is one; a missing
    // device says so first, the other states after the name.
    QString head = prefix;
    // For output 1 named "Synth" the label reads "1: Synth" when open, "1: Synth (closed)" when
    // closed and "1: missing: Synth" when missing; without a name, an unused one reads "1: not
    // used". State words beside a name go into head or tail, so that a long name is shortened
    // before they are.
    QString body = name.isEmpty() ? stateText : name;
    QString tail;
    if (state == DeviceState::missing && !name.isEmpty()) {
        head += stateText + QStringLiteral(": ");
    } else if (!name.isEmpty() && !stateText.isEmpty()) {
        tail = QStringLiteral(" (") + stateText + QLatin1Char(')');
    }
    ElidedLabel* label = LabelDevices[device];
    label->setParts(head, body, tail);
    label->setToolTip(
        deviceWho(device) + QStringLiteral(": ") + body +
        (stateText.isEmpty() || name.isEmpty() ? QString() : QStringLiteral(", ") + stateText));
    // The whole text, so that a screen reader is not given the shortened one.
    label->setAccessibleName(label->fullText());
    // Comes after setParts, because the shares are worked out from the label's new size hint.
    shareDeviceRow();
    switch (state) {
        case DeviceState::open:
            ui::setTextNormal(label);
            Lights[device]->setState(ActivityLight::State::open);
            break;
        case DeviceState::missing:
            ui::setTextAccent(label, kWarningHue);
            Lights[device]->setState(ActivityLight::State::missing);
            break;
        case DeviceState::closed:
            ui::setTextMuted(label);
            Lights[device]->setState(ActivityLight::State::closed);
            break;
        case DeviceState::notSet:
        case DeviceState::notUsed:
            ui::setTextMuted(label);
            // One light state serves both cases, so the words are passed along to keep them apart
            // in the tooltip.
            Lights[device]->setState(ActivityLight::State::unused, stateText);
            break;
    }
    // Light time left from the former state must not carry over to the new one.
    litFor_[device] = 0;
}

void RelayStatusPanel::setTrouble(const QString& text) {
    LabelTrouble->setFullText(text);
    LabelTrouble->setToolTip(text);
    LabelTrouble->setVisible(!text.isEmpty());
}

// Time is counted in calls: a light stays lit for kLitTicks calls, including the one that saw the
// change, so the caller's interval sets how long that is.
void RelayStatusPanel::showTraffic(const std::array<uint64_t, kDevices>& counts) {
    for (size_t i = 0; i < counts.size(); ++i) {
        // Any difference counts as traffic, also a counter that starts again from zero. The count
        // is remembered for devices that are not open too, so old traffic does not light them once
        // they open.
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

void RelayStatusPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    shareDeviceRow();
}

void RelayStatusPanel::shareDeviceRow() {
    if (devicesRow_ == nullptr) return;  // still being built
    // The room is the sum of the labels' present widths, so the lights and gaps are already left
    // out.
    int room = 0;
    std::array<int, kDevices> need{};
    for (int i = 0; i < kDevices; ++i) {
        room += LabelDevices[i]->width();
        need[i] = std::max(1, LabelDevices[i]->sizeHint().width());
    }
    const std::array<int, kDevices> share = shareOut(need, room);
    // The labels stretch alone (their lights do not), in these proportions.
    for (int i = 0; i < kDevices; ++i) {
        // At least 1, so that a label with no share still takes part in the stretching.
        devicesRow_->setStretchFactor(LabelDevices[i], std::max(1, share[i]));
    }
}

}  // namespace noterelay
