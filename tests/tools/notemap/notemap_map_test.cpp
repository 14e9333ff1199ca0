// notemap new, show, check and play, run as a user runs them.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct Result {
    // The exit status, or -1 when the shell did not end by a normal exit.
    int code;
    std::string out;
    std::string err;
};

class NotemapMap : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart. Tests within one
        // process share the name, so TearDown has to empty it between them.
        dir_ = fs::temp_directory_path() / ("notemap_map_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    Result run(const std::string& args) const {
        std::string errFile = path("stderr.txt");
        // The arguments reach the shell unquoted, so a test can add redirections or further
        // commands. Running inside the folder lets tests and expected messages use bare file
        // names. popen() passes on only stdout, hence the file for stderr, and the empty stdin
        // keeps a command from waiting for input.
        std::string cmd = "cd '" + dir_.string() + "' && " NOTEMAP_BIN " " + args + " 2>'" +
                          errFile + "' </dev/null";
        Result r;
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[4096];
        // Reads to the end before pclose(), which waits for the command: one still writing to a
        // full pipe would otherwise not finish normally.
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        int status = ::pclose(p);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream e(errFile);
        r.err.assign(std::istreambuf_iterator<char>(e), {});
        return r;
    }

    fs::path dir_;
};

size_t lines(const std::string& s) {
    // Counts newlines, so a last line without one is not counted.
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

TEST_F(NotemapMap, NewThenShowPrintsTheNewMap) {
    Result made = run("new song");
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_TRUE(fs::exists(path("song.map")));
    Result shown = run("show song.map");
    ASSERT_EQ(shown.code, 0) << shown.err;
    // One heading line and one row for each of the 128 notes.
    EXPECT_EQ(lines(shown.out), 129u);
    EXPECT_EQ(shown.out.substr(0, shown.out.find('\n')),
              "From\tTo\tChan\tPort\tVel%\t+MS\tPatch\tCtrl#\tCtrVal");
    // The newlines at both ends make this match a whole row: note 60 goes to itself on channel 1,
    // port 1, at full velocity and without delay.
    EXPECT_NE(shown.out.find("\n60\t60\t1\t1\t100\t0\t-1\t-1\t0\n"), std::string::npos);
}

TEST_F(NotemapMap, NewRefusesToOverwriteAMapUnlessForced) {
    // Chan0 in the file is channel 1 in the output, and Col 1 is the To column. The temporary
    // stream closes at the end of the statement, so the text is on disk before the program runs.
    std::ofstream(path("mine.map")) << "[Col 1, Chan0]\r\n0=9\r\n";
    // Only mine.map exists, so the refusal also shows that mine.txt is taken to mean that map.
    Result again = run("new mine.txt");
    EXPECT_EQ(again.code, 2);
    EXPECT_NE(again.err.find("already exists"), std::string::npos);
    EXPECT_NE(run("show mine").out.find("\n0\t9\t"), std::string::npos) << "the map is untouched";
    EXPECT_EQ(run("new mine --force").code, 0);
    EXPECT_NE(run("show mine").out.find("\n0\t0\t1\t"), std::string::npos);
}

TEST_F(NotemapMap, ShowAllChannelsAndOneChannel) {
    std::ofstream(path("m.map")) << "[Col 3, Chan15]\r\n127=4\r\n";
    Result all = run("show m --channel all");
    ASSERT_EQ(all.code, 0);
    // Each channel prints its "Channel N" line, the heading and 128 notes, 130 lines in all; 16
    // channels make 2080.
    EXPECT_EQ(lines(all.out), 16u * 130u);
    // Ten characters take in the newline, which tells channel 1 from channels 10 to 16.
    EXPECT_EQ(all.out.substr(0, 10), "Channel 1\n");
    Result sixteen = run("show m --channel 16");
    // Chan15 is channel 16 and Col 3 is Port, so 127=4 changes only the fourth field of this row.
    EXPECT_NE(sixteen.out.find("\n127\t127\t16\t4\t100\t0\t-1\t-1\t0\n"), std::string::npos);
}

TEST_F(NotemapMap, ShowOfAMissingFileShowsTheNewMap) {
    Result r = run("show nothing-here");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(lines(r.out), 129u);
}

TEST_F(NotemapMap, CheckListsValuesOutsideTheirRanges) {
    // The sections stand in reverse channel order, while the report is expected sorted by channel.
    // Note 1 has 127, the highest To allowed, and must not be listed.
    std::ofstream(path("c.map")) << "[Col 3, Chan2]\r\n60=7\r\n[Col 1, Chan0]\r\n0=-2\r\n1=127\r\n";
    Result r = run("check c");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out,
              "Channel 1, note 0: To = -2, allowed -1 to 127\n"
              "Channel 3, note 60: Port = 7, allowed 1 to 4\n");
    ASSERT_EQ(run("new ok").code, 0);
    Result clean = run("check ok.map");
    EXPECT_EQ(clean.code, 0);
    EXPECT_EQ(clean.out, "");
}

TEST_F(NotemapMap, CheckCallsAFileWithoutMapEntriesNoMap) {
    // A section and an entry of INI form are not enough: [Notes] is no map section, so its 60=1
    // does not count. The file can be read, so the exit code is 1, not 2.
    std::ofstream(path("g.map")) << "just some text\n[Notes]\n60=1\n";
    Result r = run("check g");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "g.map: no map entries\n");
}

TEST_F(NotemapMap, ErrorsAreOneLineOnStderrWithExitTwo) {
    // A folder under a map's name exists but cannot be read as a file. There is no m.map here,
    // which show accepts, so the row with channel 17 fails on the channel alone.
    fs::create_directory(path("dir.map"));
    struct Row {
        const char* args;
        const char* text;
    } rows[] = {
        {"check missing", "missing.map does not exist"},
        {"show dir", "Cannot open file"},
        {"show m --channel 17", "channel must be 1 to 16"},
        {"show", "usage"},
        {"frobnicate", "unknown command"},
        {"new", "usage"},
    };
    for (const Row& row : rows) {
        Result r = run(row.args);
        EXPECT_EQ(r.code, 2) << row.args;
        EXPECT_EQ(lines(r.err), 1u) << row.args << ": " << r.err;
        EXPECT_NE(r.err.find(row.text), std::string::npos) << row.args << ": " << r.err;
    }
}

TEST_F(NotemapMap, HostileFilesAndOutputsGiveOneClearLineAndExitTwo) {
    // The first argument is the target and the second the new link. A target need not exist yet,
    // so the two links can be made one after the other.
    fs::create_symlink(path("loop2.map"), path("loop.map"));
    fs::create_symlink(path("loop.map"), path("loop2.map"));
    // An ordinary open of a FIFO for reading waits for a writer, and none comes here. The program
    // has to refuse it without waiting, or run() would hang.
    ASSERT_EQ(::mkfifo(path("fifo.map").c_str(), 0600), 0);
    // Reading this device never reaches an end, so it must be refused by its kind and not by its
    // size.
    fs::create_symlink("/dev/zero", path("zero.map"));
    ASSERT_EQ(run("new song").code, 0);
    std::ofstream(path("ev")) << "0 90 3C 64\n";
    struct Row {
        const char* args;
        const char* text;
    } rows[] = {
        {"check loop", "Cannot open file loop.map (symbolic links in a loop)"},
        {"show loop", "Cannot open file loop.map (symbolic links in a loop)"},
        {"check fifo", "Cannot open file fifo.map (not a regular file)"},
        {"show fifo", "Cannot open file fifo.map (not a regular file)"},
        {"new fifo --force", "Cannot open file fifo.map (not a regular file)"},
        {"check zero", "Cannot open file zero.map (not a regular file)"},
        {"show song >/dev/full", "show: cannot write the output"},
        {"check song >/dev/full", ""},  // nothing to print: no error
        {"play song ev >/dev/full", "play: cannot write the output"},
    };
    for (const Row& row : rows) {
        Result r = run(row.args);
        // An empty text marks a row that must succeed. /dev/full fails writes, but a check that
        // finds nothing has nothing to write.
        if (*row.text == 0) {
            EXPECT_EQ(r.code, 0) << row.args << ": " << r.err;
            continue;
        }
        EXPECT_EQ(r.code, 2) << row.args;
        EXPECT_EQ(r.err, std::string("notemap: ") + row.text + "\n") << row.args;
    }
}

TEST_F(NotemapMap, AFileSizeLimitGivesCannotCreateFileAndLeavesNoTemporaryFile) {
    // 50 KB: a map is about 160 KB. Without SIGXFSZ ignored the shell would report a kill.
    Result r = run("new big; true; ulimit -f 50; " NOTEMAP_BIN " new big --force");
    // Code and message are those of the second command: the shell returns the status of its last
    // command, and run() adds the stderr redirection at the end of the line.
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err, "notemap: Cannot create file big.map\n");
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        // stderr.txt is written by run() itself; anything else besides big.map would be a leftover
        // of the failed write.
        const std::string name = entry.path().filename().string();
        if (name != "stderr.txt") {
            ++files;
            EXPECT_EQ(name, "big.map");
        }
    }
    EXPECT_EQ(files, 1u);
}

// Reads from `fd` until a line ends or 10 s pass; what it read.
std::string readLine(int fd) {
    // Reads single bytes so that nothing after the newline is taken from the next call. The time
    // limit starts again for each byte. End of input and a timeout both return what has come so
    // far, perhaps nothing.
    std::string text;
    char c = 0;
    pollfd p{fd, POLLIN, 0};
    while (text.find('\n') == std::string::npos && ::poll(&p, 1, 10'000) == 1 &&
           ::read(fd, &c, 1) == 1) {
        text += c;
    }
    return text;
}

TEST_F(NotemapMap, PlayPrintsWhatEachEventSendsBeforeTheInputEnds) {
    ASSERT_EQ(run("new song").code, 0);
    int toPlay[2];
    int fromPlay[2];
    ASSERT_EQ(::pipe(toPlay), 0);
    ASSERT_EQ(::pipe(fromPlay), 0);
    // run() gives the command an empty stdin and collects its output only at the end, so this test
    // needs pipes and a child of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(toPlay[0], 0);
        ::dup2(fromPlay[1], 1);
        // The child must not keep toPlay[1]: while it held a write end of its own stdin, it would
        // never see the input end.
        for (int fd : {toPlay[0], toPlay[1], fromPlay[0], fromPlay[1]}) ::close(fd);
        ::execl(NOTEMAP_BIN, NOTEMAP_BIN, "play", path("song").c_str(), nullptr);
        ::_exit(127);
    }
    ::close(toPlay[0]);
    ::close(fromPlay[1]);
    // One event at a time, the input kept open: each is answered at once.
    const char* events[] = {"0 90 3C 64  # C4 on\n", "250 80 3C 00\n"};
    // 3C is note 60, which a new map leaves unchanged, so time and bytes come back as sent. The
    // remark after # is dropped.
    const char* sent[] = {"0 1 90 3C 64\n", "250 1 80 3C 00\n"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::write(toPlay[1], events[i], std::strlen(events[i])),
                  static_cast<ssize_t>(std::strlen(events[i])));
        // Reading before the next write is the point: output held back until the input ends would
        // time out here and give an empty text.
        EXPECT_EQ(readLine(fromPlay[0]), sent[i]);
    }
    ::close(toPlay[1]);
    EXPECT_EQ(readLine(fromPlay[0]), "");  // the end: nothing held, nothing more
    ::close(fromPlay[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A failed exec ends the child with 127 and so fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(NotemapMap, HelpAndVersion) {
    Result help = run("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("show FILE [--channel N|all]"), std::string::npos);
    Result version = run("--version");
    EXPECT_EQ(version.code, 0);
    // rfind() from position 0 can match only at the start, so this tests the prefix and leaves the
    // version itself open.
    EXPECT_EQ(version.out.rfind("notemap ", 0), 0u);
}

}  // namespace
