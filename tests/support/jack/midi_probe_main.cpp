// midi_probe: a JACK MIDI test client for the end-to-end tests.
//
//   midi_probe [--client NAME] [--in PORT [--from SOURCE]] [--out PORT [--to DEST]]
//              [--send MESSAGES|-] [--count N] [--timeout SECONDS] [--times]
//
// --client NAME   JACK client name stem (default "midi_probe"); the input port is
//                 "NAME-in:PORT", the output port "NAME-out:PORT".
// --in PORT       make an input port and print every message that arrives on it, one
//                 line each, its bytes in hex: "90 3C 64" ("C0 05" for a program change).
// --from SOURCE   connect the input port from SOURCE, a full "client:port" name.
// --out PORT      make an output port; --to DEST connects it to DEST.
// --send LIST     send messages through the output port: ";"-separated, each hex bytes
//                 ("90 3C 64;80 3C 00"). "-" reads them from stdin, one a line; a line
//                 "wait MS" pauses MS milliseconds.
// --count N       exit 0 as soon as N messages have arrived.
// --timeout S     give up after S seconds (default 10): exit 1 if --count was given and
//                 not reached, else 0. SIGINT and SIGTERM end it the same way.
//                 Without --in it exits as soon as everything is sent.
// --times         put before each message printed its time on the steady clock
//                 (CLOCK_MONOTONIC, the same in every process) in nanoseconds: when it
//                 arrived; a probe without --in prints each message it sends, with the
//                 time just after it went out.
//
// "ready" goes to stderr once the ports exist; stdout carries only the messages.
// Exit 2 on bad arguments or ports that cannot be made.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/jack/midi_probe.h"

namespace {

std::atomic<bool> gStop{false};
bool gTimes = false;  // --times

void printTime(std::chrono::steady_clock::time_point at) {
    std::cout << std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count()
              << " ";
}

void onSignal(int) {
    gStop.store(true);
}

int usage(const std::string& why) {
    std::cerr << "midi_probe: " << why << "\n";
    return 2;
}

bool sendLine(probe::MidiProbe& p, const std::string& line, bool receiving) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) {
        return true;  // blank line
    }
    if (first == "wait") {
        int ms = 0;
        words >> ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }
    auto bytes = probe::parseBytes(line);
    if (!bytes) {
        std::cerr << "midi_probe: not a message: '" << line << "'\n";
        return false;
    }
    if (!p.send(*bytes)) return false;
    if (gTimes && !receiving) {
        printTime(std::chrono::steady_clock::now());
        std::cout << probe::formatBytes(*bytes) << "\n";
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string client = "midi_probe", inPort, from, outPort, to, send;
    long count = -1;
    double timeout = 10;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--times") {
            gTimes = true;
            continue;
        }
        if (i + 1 >= argc) {
            return usage("missing value after " + arg);
        }
        std::string value = argv[++i];
        if (arg == "--client") {
            client = value;
        } else if (arg == "--in") {
            inPort = value;
        } else if (arg == "--from") {
            from = value;
        } else if (arg == "--out") {
            outPort = value;
        } else if (arg == "--to") {
            to = value;
        } else if (arg == "--send") {
            send = value;
        } else if (arg == "--count") {
            count = std::atol(value.c_str());
        } else if (arg == "--timeout") {
            timeout = std::atof(value.c_str());
        } else {
            return usage("unknown option " + arg);
        }
    }
    if (!send.empty() && outPort.empty()) {
        return usage("--send needs --out");
    }
    // Without SA_RESTART, so a signal also ends a read of stdin that is waiting.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    probe::MidiProbe p(client);
    if (!inPort.empty() && !p.openInput(inPort, from)) {
        return usage("cannot make input port " + inPort + (from.empty() ? "" : " from " + from));
    }
    if (!outPort.empty() && !p.openOutput(outPort, to)) {
        return usage("cannot make output port " + outPort + (to.empty() ? "" : " to " + to));
    }
    std::cerr << "ready" << std::endl;

    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(timeout * 1000));
    size_t printed = 0;
    auto printArrivals = [&] {
        auto got = p.received();
        auto at = p.arrivalTimes();  // after received(): at least as many
        for (; printed < got.size(); ++printed) {
            if (gTimes) printTime(at[printed]);
            std::cout << probe::formatBytes(got[printed]) << "\n";
        }
        std::cout.flush();
    };

    if (send == "-") {
        std::string line;
        while (!gStop.load() && std::getline(std::cin, line)) {
            if (!sendLine(p, line, !inPort.empty())) {
                return 2;
            }
            printArrivals();
        }
    } else if (!send.empty()) {
        std::istringstream list(send);
        std::string item;
        while (std::getline(list, item, ';')) {
            if (!sendLine(p, item, !inPort.empty())) {
                return 2;
            }
        }
    }

    if (inPort.empty()) {
        return 0;  // a sender only; closing the port lets JACK deliver what is pending
    }
    while (!gStop.load()) {
        printArrivals();
        if (count >= 0 && printed >= static_cast<size_t>(count)) {
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        p.waitForCount(printed + 1, std::chrono::milliseconds(20));
    }
    printArrivals();
    return (count >= 0 && printed < static_cast<size_t>(count)) ? 1 : 0;
}
