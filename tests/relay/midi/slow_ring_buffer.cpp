// Loaded with LD_PRELOAD by rtmidi_close_test: every read of a JACK ring buffer's
// contents first waits 3 ms, so JACK's process thread is in the middle of reading an
// output's ring buffer whenever that output is closed right after sending.

#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>

struct jack_ringbuffer_t;

namespace {

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" size_t jack_ringbuffer_read_space(const jack_ringbuffer_t* rb) {
    static auto real = next<size_t (*)(const jack_ringbuffer_t*)>("jack_ringbuffer_read_space");
    usleep(3000);
    return real(rb);
}

extern "C" size_t jack_ringbuffer_peek(jack_ringbuffer_t* rb, char* dest, size_t count) {
    static auto real = next<size_t (*)(jack_ringbuffer_t*, char*, size_t)>("jack_ringbuffer_peek");
    usleep(3000);
    return real(rb, dest, count);
}
