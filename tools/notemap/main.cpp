// notemap: maps and NoteRelay's engine from the command line.

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "maps/ini_image.h"
#include "tools/notemap/commands.h"
#include "version.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>  // with shellapi.h
#endif

namespace notemap {

int fail(const std::string& message) {
    std::cerr << "notemap: " << message << "\n";
    return 2;
}

namespace {

struct Command {
    const char* name;
    int (*run)(const Args&);
    const char* usage;
    const char* help;
};

const Command kCommands[] = {
    {"new", cmdNew, "new FILE", "write a new map (every note to itself, port 1) to FILE"},
    {"show", cmdShow, "show FILE [--channel N|all]",
     "print one channel (1-16, default 1) or all channels of a map, tab-separated"},
    {"check", cmdCheck, "check FILE",
     "list every value outside its column's range; exit 1 when there is any"},
    {"play", cmdPlay,
     "play MAPFILE [EVENTS] [--set FILE[,FILE...] --switch-channel N [--program K]]\n"
     "      [--controllers follow|slot1]",
     "run \"TICK STATUS DATA1 DATA2\" lines (EVENTS or stdin) through the engine; print what "
     "each slot sends.\n"
     "      \"TICK map FILE\", before the messages of its tick, loads FILE at that tick as\n"
     "      NoteRelay's File, Load does. --set, --switch-channel, --program and\n"
     "      --controllers as for relay"},
    {"devices", cmdDevices, "devices",
     "list the MIDI inputs and outputs with the numbers NoteRelay uses: a line \"Inputs:\",\n"
     "      a line \"Outputs:\", each followed by NUMBER  NAME lines (number right-aligned\n"
     "      in 4 columns, two blanks, the name); output -1 is NoteRelay's own virtual output\n"
     "      port \"NoteRelay\" (not on Windows: WinMM has no virtual ports). The first\n"
     "      line names the MIDI system: NOTERELAY_MIDI_API=alsa or jack chooses it, else\n"
     "      JACK when a JACK server runs, else ALSA (WinMM on Windows)"},
    {"relay", cmdRelay,
     "relay MAPFILE [--in N] [--out A,B,C,D] [--set FILE[,FILE...] --switch-channel N\n"
     "      [--program K]] [--controllers follow|slot1] [--verbose]",
     "relay MIDI as NoteRelay does: input N (default 0), output slots 1-4 on devices A-D\n"
     "      (default -1,-1,-1,-1; numbers as `notemap devices` lists them), until SIGINT,\n"
     "      SIGTERM or SIGHUP; then held notes are switched off and controllers restored.\n"
     "      Exit 3 when the MIDI system goes away (a JACK server that stops). --verbose\n"
     "      prints every incoming message and every send on stderr. --set reads a map set\n"
     "      (entry k is the k-th FILE; an empty one is no entry): program change k on\n"
     "      channel N (1-16) then switches to entry k's map and is not forwarded. The\n"
     "      set's maps are read over MAPFILE; entry K of --program (default 0, else the\n"
     "      first entry with a file) is in use from the start. Control change, pitch bend,\n"
     "      pressure and program change go where their channel's notes go (to each slot\n"
     "      and output channel), or unchanged to slot 1 when they go nowhere;\n"
     "      --controllers slot1 sends them all unchanged to slot 1, as before"},
};

void printHelp(std::ostream& out) {
    out << "Usage: notemap COMMAND [ARGS]\n"
           "       notemap --help | --version\n\n"
           "Commands:\n";
    for (const Command& c : kCommands) {
        out << "  " << c.usage << "\n      " << c.help << "\n";
    }
    out << "\nA map file's extension is always .map: \"song\" and \"song.txt\" both mean "
           "song.map.\n"
           "Exit codes: 0 ok, 1 check found values out of range, 2 usage or file error,\n"
           "3 the MIDI system went away while relaying.\n";
}

// The command line as UTF-8, the form in which names are held throughout. Windows
// hands main its arguments in the ANSI code page, which cannot hold every file name,
// so there they are taken as UTF-16 and converted.
std::vector<std::string> commandLine(int argc, char** argv) {
#if defined(_WIN32)
    std::vector<std::string> words;
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) {
            const int size =
                WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string word(size > 0 ? static_cast<size_t>(size) : 1, '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, word.data(), size, nullptr, nullptr);
            word.resize(std::strlen(word.c_str()));
            words.push_back(std::move(word));
        }
        LocalFree(wide);
        return words;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace
}  // namespace notemap

int main(int argc, char** argv) {
    using namespace notemap;
#if defined(_WIN32)
    // Text mode would turn every "\n" written into CR LF and end input at a Ctrl-Z:
    // input and output are the same bytes on every system.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    // std::cin buffers by itself, so `play` can tell when its input has paused.
    std::ios::sync_with_stdio(false);
#ifdef SIGXFSZ
    // A file-size limit makes a write fail with "Cannot create file", not end us.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const std::vector<std::string> words = commandLine(argc, argv);
    if (words.size() < 2) {
        printHelp(std::cerr);
        return 2;
    }
    const std::string& first = words[1];
    if (first == "--help" || first == "-h" || first == "help") {
        printHelp(std::cout);
        return 0;
    }
    if (first == "--version") {
        std::cout << "notemap " << NOTERELAY_VERSION << "\n";
        return 0;
    }
    for (const Command& c : kCommands) {
        if (first == c.name) {
            Args args(words.begin() + 2, words.end());
            int code = 0;
            try {
                code = c.run(args);
            } catch (const std::exception& e) {
                return fail(maps::errorText(e));
            }
            // Output that did not reach its file (a full disk, /dev/full) is a failure.
            if (!(std::cout << std::flush))
                return fail(std::string(c.name) + ": cannot write the output");
            return code;
        }
    }
    return fail("unknown command '" + first + "' (see notemap --help)");
}
