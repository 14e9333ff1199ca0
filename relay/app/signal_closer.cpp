#include "relay/app/signal_closer.h"

#if !defined(Q_OS_WIN)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "ui/message_boxes.h"

namespace noterelay {

#if !defined(Q_OS_WIN)
namespace {

int gPipe[2] = {-1, -1};

// Runs in signal context: write() is async-signal-safe; errno is kept for the code
// that the signal interrupted.
extern "C" void onSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

SignalCloser::SignalCloser(QObject* parent) : QObject(parent) {
    if (gPipe[0] < 0) {
        if (::pipe(gPipe) != 0) return;  // no pipe: the signals keep their defaults
        for (int fd : gPipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalCloser::onReadable);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

SignalCloser::~SignalCloser() {
    // Back to the defaults: a signal during the rest of the shut-down ends the process.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

#else
// Windows has no such signals for a program with windows: it is asked to end through
// its window (WM_CLOSE, the end of the session), which Qt turns into a close.
SignalCloser::SignalCloser(QObject* parent) : QObject(parent) {}
SignalCloser::~SignalCloser() = default;
#endif

void SignalCloser::setWindow(QWidget* window) {
    window_ = window;
    if (fired_ && window_) window_->close();
}

void SignalCloser::onReadable() {
#if !defined(Q_OS_WIN)
    unsigned char byte = 0;
    while (::read(gPipe[0], &byte, 1) == 1) {
        fired_ = true;
        // From now on no box waits: the program must end after this one signal, also
        // when saving at the end fails and says so.
        ui::setBoxesAnsweredOnStderr(true);
        emit signalReceived(byte);
        // A box or file dialog that is waiting for the user answers "no" first, so
        // that the code that opened it (the start-up too) runs on to its end.
        for (int i = 0; i < 16; ++i) {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) break;
            modal->close();
            if (QApplication::activeModalWidget() == modal) break;
        }
        if (window_) window_->close();
    }
#endif
}

}  // namespace noterelay
