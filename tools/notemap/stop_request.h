#pragma once
// How `notemap relay` is told to stop: the main thread waits on a StopRequest, which
// ends its wait for a stop (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break or
// the console closing) or for All Notes Off (SIGUSR1; Windows has no such signal).
// Make it before any thread exists.

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

#include <ctime>

namespace notemap {

// What the main thread's wait ended with.
enum class Request { none, stop, allNotesOff };

#if defined(_WIN32)
// Windows has no signals to wait for: a console control handler, which Windows calls
// on a thread of its own, sets an event that the main thread waits on. When the
// console closes, Windows ends the process as soon as the handler returns, so the
// handler then waits (within the five seconds Windows grants) until the relay has
// stopped and switched off its notes.
class StopRequest {
public:
    StopRequest() {
        stop() = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        done() = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(&StopRequest::onControl, TRUE);
    }
    ~StopRequest() {
        SetEvent(done());
        SetConsoleCtrlHandler(&StopRequest::onControl, FALSE);
    }
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // Waits up to `timeoutMs` (for ever when negative).
    Request wait(int timeoutMs) {
        const DWORD ms = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
        return WaitForSingleObject(stop(), ms) == WAIT_OBJECT_0 ? Request::stop : Request::none;
    }
    static constexpr const char* kHow = "Ctrl-C stops";

private:
    static HANDLE& stop() {
        static HANDLE event = nullptr;
        return event;
    }
    static HANDLE& done() {
        static HANDLE event = nullptr;
        return event;
    }
    static BOOL WINAPI onControl(DWORD type) {
        SetEvent(stop());
        if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
            WaitForSingleObject(done(), 4000);
        }
        return TRUE;
    }
};
#else
// SIGINT, SIGTERM and SIGHUP (stop) and SIGUSR1 (All Notes Off), blocked before any
// thread exists so that every MIDI and clock thread inherits the mask and only the main
// thread's wait ever takes them.
class StopRequest {
public:
    StopRequest() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        // The terminal closed, the ssh session dropped; but under nohup it stays ignored.
        struct sigaction hangup {};
        if (sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN)
            sigaddset(&signals_, SIGHUP);
        sigaddset(&signals_, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    }
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // Waits up to `timeoutMs` (for ever when negative).
    Request wait(int timeoutMs) {
        int signal = 0;
        if (timeoutMs >= 0) {
            const timespec period{timeoutMs / 1000, (timeoutMs % 1000) * 1'000'000L};
            signal = sigtimedwait(&signals_, nullptr, &period);
        } else if (sigwait(&signals_, &signal) != 0) {
            signal = 0;
        }
        if (signal == SIGUSR1) return Request::allNotesOff;
        return signal == SIGINT || signal == SIGTERM || signal == SIGHUP ? Request::stop
                                                                         : Request::none;
    }
    static constexpr const char* kHow =
        "SIGINT, SIGTERM or SIGHUP stops, SIGUSR1 sends All Notes Off";

private:
    sigset_t signals_;
};
#endif

}  // namespace notemap
