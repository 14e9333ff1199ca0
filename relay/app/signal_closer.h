#pragma once
// SIGTERM, SIGINT and SIGHUP close the main window as its close box does, so a relay
// that is told to end stops its clock, switches off the notes it holds and saves its
// settings. The handler only writes one byte into a pipe; the window's thread reads
// it, closes any box that waits for an answer, and closes the window. Boxes that come
// after it (a failed save at the end) are printed on stderr instead of waiting.

#include <QObject>
#include <QPointer>
#include <QWidget>

class QSocketNotifier;

namespace noterelay {

class SignalCloser : public QObject {
    Q_OBJECT
public:
    // Installs the handlers (once per process). Construct on the window's thread
    // with the application running.
    explicit SignalCloser(QObject* parent = nullptr);
    ~SignalCloser() override;

    // The window that a signal closes. A signal that came before it was set closes
    // it as soon as it is set.
    void setWindow(QWidget* window);
    // True once a signal arrived.
    bool fired() const { return fired_; }

signals:
    void signalReceived(int signal);

private:
    void onReadable();

    QSocketNotifier* notifier_ = nullptr;
    QPointer<QWidget> window_;
    bool fired_ = false;
};

}  // namespace noterelay
