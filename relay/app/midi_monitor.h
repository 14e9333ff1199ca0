#pragma once
// The MIDI monitor: a non-modal window listing each incoming message and each send,
// decoded, with its tick and where it came from or went. The engine's real-time
// threads hand their records over through its lock-free ring; the main window's
// timer calls takeRecords, which lists them here. While the window is shown the
// engine fills the ring; while it is hidden the engine only counts.

#include <QWidget>
#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace engine {
class TrafficTap;
}

namespace noterelay {

class MidiMonitorWindow : public QWidget {
    Q_OBJECT
public:
    // Lines kept; older ones scroll away.
    static constexpr int kMaxLines = 10000;

    MidiMonitorWindow(engine::TrafficTap& traffic, QWidget* mainWindow);
    ~MidiMonitorWindow() override;

    // Empties the engine's ring into the list (or, while paused, discards what it
    // holds) and shows how many records the ring dropped. Window thread.
    void takeRecords();

    void ButPauseClick();
    void ButClearClick();

    QPlainTextEdit* ListMonitor;
    QPushButton* ButPause;
    QPushButton* ButClear;
    QLabel* LabelDropped;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showDropped();

    engine::TrafficTap& traffic_;
    uint64_t droppedAtClear_ = 0;  // the ring's dropped count when last cleared
    uint64_t droppedShown_ = ~uint64_t{0};
};

}  // namespace noterelay
