// notemap new, show and check, run as a user runs them.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The exit status is -1 when the shell did not end normally, which no expected code equals. Both
// streams are kept whole, so a test can count their lines.
struct Result {
    int code;
    std::string out;
    std::string err;
};

// The folder carries the process id, so test programs running side by side keep apart. Within one
// process the name repeats, and TearDown must empty it or a map made by one test would be found by
// the next.
class NotemapMap : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("notemap_map_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    Result run(const std::string& args) const {
        // The shell changes into the test folder first, so plain names in args mean files there.
        // The arguments are pasted in unquoted and split at blanks. Errors go to a file because
        // popen gives one pipe, which standard output takes, and the empty input keeps the program
        // from waiting on a terminal.
        std::string errFile = path("stderr.txt");
        std::string cmd = "cd '" + dir_.string() + "' && " NOTEMAP_BIN " " + args + " 2>'" +
                          errFile + "' </dev/null";
        Result r;
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        // pclose waits for the program to end, so the error file is complete when it is read
        // below.
        int status = ::pclose(p);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream e(errFile);
        r.err.assign(std::istreambuf_iterator<char>(e), {});
        return r;
    }

    fs::path dir_;
};

size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST_F(NotemapMap, NewThenShowPrintsTheNewMap) {
    Result made = run("new song");
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_TRUE(fs::exists(path("song.map")));
    Result shown = run("show song.map");
    ASSERT_EQ(shown.code, 0) << shown.err;
    // One heading line and 128 notes, 0 to 127, make 129.
    EXPECT_EQ(lines(shown.out), 129u);
    EXPECT_EQ(shown.out.substr(0, shown.out.find('\n')),
              "From\tTo\tChan\tPort\tVel%\t+MS\tPatch\tCtrl#\tCtrVal");
    EXPECT_NE(shown.out.find("\n60\t60\t1\t1\t100\t0\t-1\t-1\t0\n"), std::string::npos);
}

TEST_F(NotemapMap, NewRefusesToOverwriteAMapUnlessForced) {
    std::ofstream(path("mine.map")) << "[Col 1, Chan0]\r\n0=9\r\n";
    // The name's extension is replaced: mine.txt means mine.map, which exists.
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
    // With all channels, a title line comes before the 129 lines of a table: 16 times 130 is 2080
    // lines.
    EXPECT_EQ(lines(all.out), 16u * 130u);
    EXPECT_EQ(all.out.substr(0, 10), "Channel 1\n");
    Result sixteen = run("show m --channel 16");
    // Channels count from 0 in the file and from 1 on screen, so Chan15 is channel 16. Col 3 is
    // the Port column; the fields the file leaves out show a new map's values.
    EXPECT_NE(sixteen.out.find("\n127\t127\t16\t4\t100\t0\t-1\t-1\t0\n"), std::string::npos);
}

TEST_F(NotemapMap, ShowOfAMissingFileShowsTheNewMap) {
    Result r = run("show nothing-here");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(lines(r.out), 129u);
}

TEST_F(NotemapMap, CheckListsValuesOutsideTheirRanges) {
    // The channels stand in reverse here and the report lists them in ascending order. Note 1's
    // value 127 is the top of the range and gives no line.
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
    std::ofstream(path("g.map")) << "just some text\n[Notes]\n60=1\n";
    Result r = run("check g");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "g.map: no map entries\n");
}

TEST_F(NotemapMap, ErrorsAreOneLineOnStderrWithExitTwo) {
    // A folder under the map's name makes opening fail, whoever runs the test.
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
    // Exit code 2 stands for a command that could not be carried out, while check's findings give
    // 1.
    for (const Row& row : rows) {
        Result r = run(row.args);
        EXPECT_EQ(r.code, 2) << row.args;
        EXPECT_EQ(lines(r.err), 1u) << row.args << ": " << r.err;
        EXPECT_NE(r.err.find(row.text), std::string::npos) << row.args << ": " << r.err;
    }
}

TEST_F(NotemapMap, HelpAndVersion) {
    Result help = run("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("show FILE [--channel N|all]"), std::string::npos);
    Result version = run("--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("notemap ", 0), 0u);
}

}  // namespace
