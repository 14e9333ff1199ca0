// notemap: maps and NoteRelay's engine from the command line.

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "maps/ini_image.h"
#include "tools/notemap/commands.h"
#include "version.h"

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
    {"play", cmdPlay, "play MAPFILE [EVENTS]",
     "run \"TICK STATUS DATA1 DATA2\" lines (EVENTS or stdin) through the engine; print what "
     "each slot sends"},
    {"devices", cmdDevices, "devices",
     "list the MIDI inputs and outputs with the numbers NoteRelay uses: a line \"Inputs:\",\n"
     "      a line \"Outputs:\", each followed by NUMBER  NAME lines (number right-aligned\n"
     "      in 4 columns, two blanks, the name); output -1 is NoteRelay's own virtual output\n"
     "      port \"NoteRelay\". The first line names the MIDI system: NOTERELAY_MIDI_API=alsa\n"
     "      or jack chooses it, else JACK when a JACK server runs, else ALSA"},
    {"relay", cmdRelay, "relay MAPFILE [--in N] [--out A,B,C,D] [--verbose]",
     "relay MIDI as NoteRelay does: input N (default 0), output slots 1-4 on devices A-D\n"
     "      (default -1,-1,-1,-1; numbers as `notemap devices` lists them), until SIGINT or\n"
     "      SIGTERM; then held notes are switched off and controllers restored. --verbose\n"
     "      prints every incoming message and every send on stderr"},
};

void printHelp(std::ostream& out) {
    out << "Usage: notemap COMMAND [ARGS]\n"
           "       notemap --help | --version\n\n"
           "Commands:\n";
    for (const Command& c : kCommands) {
        out << "  " << c.usage << "\n      " << c.help << "\n";
    }
    out << "\nA map file's extension is always .map: \"song\" and \"song.txt\" both mean song.map.\n"
           "Exit codes: 0 ok, 1 check found values out of range, 2 usage or file error.\n";
}

}  // namespace
}  // namespace notemap

int main(int argc, char** argv) {
    using namespace notemap;
    if (argc < 2) {
        printHelp(std::cerr);
        return 2;
    }
    std::string first = argv[1];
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
            Args args(argv + 2, argv + argc);
            try {
                return c.run(args);
            } catch (const maps::FileError& e) {
                return fail(e.reason().empty() ? e.what()
                                               : std::string(e.what()) + " (" + e.reason() + ")");
            } catch (const std::exception& e) {
                return fail(e.what());
            }
        }
    }
    return fail("unknown command '" + first + "' (see notemap --help)");
}
