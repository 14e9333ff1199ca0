/*
 * Turns the engine's traffic records into text lines in a read-only list. Showing and hiding the
 * window switches the recording on and off, and takeRecords empties the ring and appends the lines
 * in one go. Pause stops the listing but not the emptying. The number of dropped records is
 * counted from the last Clear.
 */
#include "relay/app/midi_monitor.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "relay/engine/midi_text.h"
#include "relay/engine/monitor.h"
#include "ui/theme.h"

namespace noterelay {

MidiMonitorWindow::MidiMonitorWindow(engine::TrafficTap& traffic, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Window), traffic_(traffic) {
    setObjectName(QStringLiteral("FormMidiMonitor"));
    setWindowTitle(QStringLiteral("MIDI Monitor"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    // Column heads over the monitor lines, in their font and widths.
    auto* heads = new QLabel(QStringLiteral("%1  %2 %3")
                                 .arg(QStringLiteral("Tick"), 9)
                                 .arg(QStringLiteral("Where"), -14)
                                 .arg(QStringLiteral("Message")),
                             this);
    // The heads are padded with blanks, "Tick" with five before it and "Where" with nine after it,
    // so they line up only in a fixed-width font.
    heads->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    heads->setContentsMargins(4, 0, 0, 0);
    column->addWidget(heads);
    ListMonitor = new QPlainTextEdit(this);
    ListMonitor->setObjectName(QStringLiteral("ListMonitor"));
    ListMonitor->setReadOnly(true);
    ListMonitor->setLineWrapMode(QPlainTextEdit::NoWrap);
    ListMonitor->setMaximumBlockCount(kMaxLines);
    ListMonitor->setUndoRedoEnabled(false);
    ListMonitor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addWidget(ListMonitor, 1);

    auto* buttons = new QHBoxLayout;
    ButPause = new QPushButton(QStringLiteral("&Pause"), this);
    ButPause->setObjectName(QStringLiteral("ButPause"));
    ButPause->setCheckable(true);
    ButClear = new QPushButton(QStringLiteral("&Clear"), this);
    ButClear->setObjectName(QStringLiteral("ButClear"));
    LabelDropped = new QLabel(this);
    LabelDropped->setObjectName(QStringLiteral("LabelDropped"));
    buttons->addWidget(ButPause);
    buttons->addWidget(ButClear);
    buttons->addSpacing(8);
    buttons->addWidget(LabelDropped, 1);
    column->addLayout(buttons);

    connect(ButPause, &QPushButton::clicked, this, &MidiMonitorWindow::ButPauseClick);
    connect(ButClear, &QPushButton::clicked, this, &MidiMonitorWindow::ButClearClick);
    // droppedShown_ starts at the highest value, so even a count of 0 differs from it and the
    // label gets its first text.
    showDropped();
    ui::keepTitleInSight(this);
    resize(525, 300);
}

MidiMonitorWindow::~MidiMonitorWindow() {
    traffic_.setMonitoring(false);
}

void MidiMonitorWindow::showEvent(QShowEvent* event) {
    traffic_.setMonitoring(true);
    QWidget::showEvent(event);
}

void MidiMonitorWindow::hideEvent(QHideEvent* event) {
    traffic_.setMonitoring(false);
    QWidget::hideEvent(event);
}

// The ring is emptied even while paused or hidden; otherwise old records would fill it and turn up
// in the list later.
void MidiMonitorWindow::takeRecords() {
    engine::MonitorRing& ring = traffic_.ring();
    engine::MonitorRecord record;
    const bool listing = isVisible() && !ButPause->isChecked();
    QString lines;
    while (ring.pop(record)) {
        if (!listing) continue;
        if (!lines.isEmpty()) lines += QLatin1Char('\n');
        lines += QString::fromStdString(engine::monitorLine(record));
    }
    if (!lines.isEmpty()) {
        // Follow the traffic only while the user has not scrolled up to read.
        QScrollBar* bar = ListMonitor->verticalScrollBar();
        // Has to be read before the append, which can raise the maximum. At 40 of 40 the view
        // moves to the new end; at 25 of 40 it is put back to 25.
        const bool atEnd = bar->value() == bar->maximum();
        const int kept = bar->value();
        ListMonitor->appendPlainText(lines);
        bar->setValue(atEnd ? bar->maximum() : kept);
    }
    showDropped();
}

// The button's checked state is the pause itself, read by takeRecords; only the caption changes
// here.
void MidiMonitorWindow::ButPauseClick() {
    ButPause->setText(ButPause->isChecked() ? QStringLiteral("&Go on") : QStringLiteral("&Pause"));
}

// The ring's own counter is left alone and its value becomes the new zero: with 12 dropped at
// Clear and 15 later, the label says 3.
void MidiMonitorWindow::ButClearClick() {
    ListMonitor->clear();
    droppedAtClear_ = traffic_.ring().dropped();
    showDropped();
}

// Runs on each takeRecords call, so an unchanged count returns before the label is touched.
void MidiMonitorWindow::showDropped() {
    const uint64_t dropped = traffic_.ring().dropped() - droppedAtClear_;
    if (dropped == droppedShown_) return;
    droppedShown_ = dropped;
    LabelDropped->setText(dropped == 0
                              ? QStringLiteral("Nothing dropped")
                              : QStringLiteral("%1 not listed: too many at once").arg(dropped));
}

}  // namespace noterelay
