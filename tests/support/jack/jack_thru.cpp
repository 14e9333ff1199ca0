// jack_thru: the baseline device for frame_probe. One JACK client with a MIDI input
// port "in" and a MIDI output port "out"; every event that comes in goes out in the
// same process cycle at the same frame offset, so between a sender and a receiver that
// JACK runs before and after it, it adds 0 frames. What the relay adds is measured
// against this.
//
//   jack_thru [--client NAME]     (default "jack_thru")
//
// "ready" goes to stderr once the client runs. Runs until SIGINT, SIGTERM or SIGHUP
// (exit 0) or until the JACK server goes away (exit 1). Exit 2 on bad arguments or when
// the client cannot be made.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

struct Thru {
    jack_port_t* in = nullptr;
    jack_port_t* out = nullptr;
    std::atomic<uint32_t> writeFailures{0};
};

std::atomic<bool> gServerGone{false};

int process(jack_nframes_t nframes, void* arg) {
    Thru& t = *static_cast<Thru*>(arg);
    void* in = jack_port_get_buffer(t.in, nframes);
    void* out = jack_port_get_buffer(t.out, nframes);
    jack_midi_clear_buffer(out);
    const uint32_t events = jack_midi_get_event_count(in);
    for (uint32_t i = 0; i < events; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, i) != 0) continue;
        if (jack_midi_event_write(out, event.time, event.buffer, event.size) != 0) {
            t.writeFailures.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return 0;
}

void onShutdown(void*) {
    gServerGone.store(true);
}

int usage(const std::string& why) {
    std::fprintf(stderr, "jack_thru: %s\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "jack_thru";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--client" && i + 1 < argc) {
            name = argv[++i];
        } else {
            return usage("usage: jack_thru [--client NAME]");
        }
    }

    // Blocked before libjack starts its threads, so that they inherit the mask and the
    // signals are taken here only.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    jack_status_t status{};
    // The exact name: the test connects to it by name.
    jack_client_t* client = jack_client_open(
        name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
    if (client == nullptr) {
        return usage("cannot open JACK client " + name + " (status " +
                     std::to_string(static_cast<unsigned>(status)) + ")");
    }
    Thru thru;
    thru.in = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    thru.out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (thru.in == nullptr || thru.out == nullptr) {
        jack_client_close(client);
        return usage("cannot register the ports");
    }
    jack_set_process_callback(client, process, &thru);
    jack_on_shutdown(client, onShutdown, nullptr);
    if (jack_activate(client) != 0) {
        jack_client_close(client);
        return usage("cannot activate the client");
    }
    std::fprintf(stderr, "ready\n");

    // Looks at the server every 100 ms: its end comes as a callback, not as a signal.
    const timespec step{0, 100'000'000};
    for (;;) {
        if (gServerGone.load()) {
            std::fprintf(stderr, "jack_thru: the JACK server went away\n");
            // Not closed: libjack can crash closing a client of a server that is gone.
            return 1;
        }
        const int signal = sigtimedwait(&stopSignals, nullptr, &step);
        if (signal > 0) break;
        if (signal < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    jack_deactivate(client);
    jack_client_close(client);
    if (const uint32_t failures = thru.writeFailures.load(); failures != 0) {
        std::fprintf(stderr, "jack_thru: %u events did not fit the output buffer\n", failures);
    }
    return 0;
}
