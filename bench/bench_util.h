#pragma once
// What the bench programs that run other programs share: percentiles of
// measured times, child processes with their stdout on a pipe, and running this
// program again under a wrapper script.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct Stats {
    size_t n = 0;
    double p50 = 0, p99 = 0, max = 0, min = 0;  // as given, in the caller's unit
};

// Nearest-rank percentiles of `values`.
inline Stats stats(std::vector<int64_t> values) {
    Stats s;
    s.n = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    auto rank = [&](double q) {
        const size_t i = static_cast<size_t>(std::ceil(q * values.size()));
        return static_cast<double>(values[std::min(values.size() - 1, i == 0 ? 0 : i - 1)]);
    };
    s.p50 = rank(0.50);
    s.p99 = rank(0.99);
    s.max = static_cast<double>(values.back());
    s.min = static_cast<double>(values.front());
    return s;
}

struct Child {
    pid_t pid = -1;
    int in = -1;   // its stdin, when piped
    int out = -1;  // its stdout, when piped
};

// Starts args[0] (a path) with `args`. `pipeIn` and `pipeOut` put its stdin and stdout on
// pipes (Child::in, Child::out); `errFile`, when given, takes its stderr ("/dev/null"
// for none).
inline Child spawn(std::vector<std::string> args, bool pipeIn, bool pipeOut,
                   const std::string& errFile = {}) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec, so that no other child holds a pipe open and hides its end.
    if ((pipeIn && pipe2(in, O_CLOEXEC) != 0) || (pipeOut && pipe2(out, O_CLOEXEC) != 0)) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeIn) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
    }
    if (pipeOut) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
    }
    if (!errFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipeIn) {
        close(in[0]);
        c.in = in[1];
    }
    if (pipeOut) {
        close(out[1]);
        c.out = out[0];
    }
    return c;
}

// Writes `text` to the child's piped stdin.
inline void write(const Child& c, const std::string& text) {
    size_t done = 0;
    while (c.in >= 0 && done < text.size()) {
        const ssize_t n = ::write(c.in, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

// One line of the child's piped stdout, without its newline; empty at its end.
inline std::string readLine(const Child& c) {
    std::string line;
    char ch = 0;
    while (c.out >= 0 && read(c.out, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
}

// All the child's piped stdout, to its end.
inline std::string readAll(const Child& c) {
    std::string all;
    char buffer[4096];
    ssize_t n = 0;
    while (c.out >= 0 && (n = read(c.out, buffer, sizeof buffer)) > 0) all.append(buffer, n);
    return all;
}

// Closes its stdin and waits for the child; its exit code, or -1 when a signal ended it.
inline int wait(Child& c) {
    int status = 0;
    if (c.in >= 0) close(c.in);
    if (c.pid > 0) waitpid(c.pid, &status, 0);
    if (c.out >= 0) close(c.out);
    c = {};
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SIGTERM, then wait.
inline int stop(Child& c) {
    if (c.pid > 0) kill(c.pid, SIGTERM);
    return wait(c);
}

// This program's own path.
inline std::string selfPath() {
    char self[4096] = {};
    return readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? self : "";
}

}  // namespace bench
