// Starting programs along PATH, the exit hooks and the ending signals.
#include "platform/process.h"

#include "platform/keyboard.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Programs are stood in for by small scripts in a temporary folder at the front of PATH; a script
// leaves a mark that Mark reads and deletes, so a check sees only the latest run. Tests that end
// the process go through RunInChild, which forks and brings back only an exit status, so the tests
// give different outcomes different numbers. What a child does to the hook counters stays in its
// own copy of memory, and the next child starts from zero again.
class RunProgramTest : public ::testing::Test {
protected:
    std::string dir;
    std::string oldPath;
    void SetUp() override {
        char pattern[] = "/tmp/velm-run-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        const char* path = getenv("PATH");
        oldPath = path != nullptr ? path : "";
        // The folder goes first so that its scripts win over installed programs of the same name;
        // the old path stays because the scripts and the cleanup need the usual tools.
        std::string newPath = dir + ":" + oldPath;
        setenv("PATH", newPath.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // A script that leaves a mark with its own name ($0) and status.
    void Script(const char* name, int status = 0) {
        std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The mark is the name without its folder and the argument count, so "velmtool 0" means it
        // was started under that name with no arguments.
        std::fprintf(f, "#!/bin/sh\necho \"${0##*/} $#\" > '%s/ran'\nexit %d\n", dir.c_str(), status);
        std::fclose(f);
        chmod(path.c_str(), 0755);
    }
    std::string Mark() {
        std::string text;
        FILE* f = std::fopen((dir + "/ran").c_str(), "r");
        if (f == nullptr) return "<not run>";
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n') text += static_cast<char>(c);
        std::fclose(f);
        std::remove((dir + "/ran").c_str());
        return text;
    }
};

TEST_F(RunProgramTest, RunsAProgramAlongPathWithOnlyItsName) {
    Script("velmtool", 3);
    // The script exits with 3, yet the answer is RunDone: it says the program was started, not
    // that it succeeded.
    EXPECT_EQ(RunProgram("velmtool"), RunDone);  // the exit status is not looked at
    EXPECT_EQ(Mark(), "velmtool 0");
}

TEST_F(RunProgramTest, MissingProgramsAreNotFound) {
    EXPECT_EQ(RunProgram("no-such-velm-program"), RunNotFound);
    EXPECT_EQ(RunProgram("NO-SUCH.EXE"), RunNotFound);
    EXPECT_EQ(RunProgram(""), RunNotFound);
    EXPECT_EQ(RunProgram((dir + "/absent").c_str()), RunNotFound);
    // A name is never a command line.
    EXPECT_EQ(RunProgram("true; touch pwned"), RunNotFound);
}

TEST_F(RunProgramTest, DosExtensionsAndUpperCaseFindTheLinuxProgram) {
    Script("velmtool");
    // The three DOS endings are dropped in either case and the name is also tried in lower case,
    // so "VELMTOOL.COM" leads to velmtool. Other endings such as ".txt" remain part of the name.
    struct Case {
        const char* name;
    } cases[] = {{"velmtool.exe"}, {"VELMTOOL.COM"}, {"velmtool.Bat"}, {"VELMTOOL"}, {"VELMTOOL.EXE"}};
    for (const Case& c : cases) {
        EXPECT_EQ(RunProgram(c.name), RunDone) << c.name;
        EXPECT_NE(Mark(), "<not run>") << c.name;
    }
    EXPECT_EQ(RunProgram("velmtool.txt"), RunNotFound);
}

TEST_F(RunProgramTest, ANameWithADirectoryResolvesLikeAFileName) {
    Script("Tool");
    std::string dosName = dir + "\\TOOL";
    EXPECT_EQ(RunProgram(dosName.c_str()), RunDone);
    // The mark shows the spelling found on disk, not the "TOOL" that was asked for.
    EXPECT_EQ(Mark(), "Tool 0");
}

TEST_F(RunProgramTest, CommandComIsTheUsersShell) {
    Script("myshell");
    const char* old = getenv("SHELL");
    // Copied before setenv, which may invalidate the text that getenv points to; afterwards the
    // pointer is only compared with null.
    std::string saved = old != nullptr ? old : "";
    setenv("SHELL", (dir + "/myshell").c_str(), 1);
    EXPECT_EQ(RunProgram("COMMAND.COM"), RunDone);
    EXPECT_EQ(Mark(), "myshell 0");
    setenv("SHELL", saved.c_str(), 1);
    if (old == nullptr) unsetenv("SHELL");
}

TEST_F(RunProgramTest, AFileThatCannotBeExecutedIsAnotherError) {
    std::string path = dir + "/plain";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Without an execute bit the file is found but cannot be started, even by root, which must
    // differ from RunNotFound.
    chmod(path.c_str(), 0644);
    EXPECT_EQ(RunProgram(path.c_str()), RunOtherError);
}

int HookOrder[4];
int HookCalls = 0;
void FirstHook() {
    HookOrder[HookCalls++] = 1;
}
void SecondHook() {
    HookOrder[HookCalls++] = 2;
}

// Hooks run in a child so that the test runner keeps going.
int RunInChild(void (*body)()) {
    pid_t child = fork();
    if (child == 0) {
        body();
        // Reached only if the body returns. _exit skips the exit handlers inherited from the test
        // runner.
        _exit(99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // -1 means that a signal killed the child, so it cannot be mistaken for a status the body
    // chose.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Terminate, HooksRunOnceLastFirstThenTheStatusIsReturned) {
    int status = RunInChild([] {
        AtTerminate(FirstHook);
        AtTerminate(SecondHook);
        AtTerminate(FirstHook);  // the same hook twice is one hook
        std::atexit([] {
            // Runs after the hooks; reports what they did as the exit status.
            _exit(HookCalls == 2 && HookOrder[0] == 2 && HookOrder[1] == 1 ? 7 : 8);
        });
        // The exit handler replaces this status with its own, so 7 also shows that Terminate
        // leaves through the normal exit path.
        Terminate(1);
    });
    EXPECT_EQ(status, 7);
}

TEST(Terminate, SignalsRunTheHooksAndEndWithStatusOne) {
    int status = RunInChild([] {
        // Leaving from inside the hook proves that it ran: an unhandled signal would give -1, and
        // a return from raise would give 99.
        AtTerminate([] { _exit(HookCalls == 0 ? 42 : 43); });
        raise(SIGTERM);
    });
    EXPECT_EQ(status, 42);
    status = RunInChild([] {
        // This hook returns, so the status seen is the one the signal handling itself chooses.
        AtTerminate(FirstHook);
        raise(SIGHUP);
    });
    EXPECT_EQ(status, 1);
}

int Raised = 0;

TEST(Terminate, BeforeAnOrderlyEndIsArmedEveryEndingSignalEndsAtOnce) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // The body must be a plain function pointer and cannot capture the loop variable, so the
        // signal travels in a global set before the fork.
        Raised = signal;
        int status = RunInChild([] {
            ProcessStart();
            AtTerminate([] { _exit(HookCalls == 0 ? 42 : 43); });
            raise(Raised);
        });
        EXPECT_EQ(status, 42) << signal;
    }
}

TEST(Terminate, PipeAndFileSizeSignalsAreIgnoredFromTheStart) {
    int status = RunInChild([] {
        ProcessStart();
        // By default both signals kill the process, which would come back as -1 instead of 7.
        raise(SIGPIPE);
        raise(SIGXFSZ);
        _exit(7);
    });
    EXPECT_EQ(status, 7);
}

// The first ending signal only asks for the end: the keyboard hands out Esc
// from then on; the second one ends at once, hooks run.
TEST(Terminate, TheFirstSignalAsksTheSecondEnds) {
    int status = RunInChild([] {
        ProcessEndInOrder();
        AtTerminate(FirstHook);
        // Registered last, so it runs before FirstHook and finds HookCalls still at 0, which gives
        // 50.
        AtTerminate([] { _exit(HookCalls == 0 ? 50 : 51); });
        KeyboardReset();
        KeyboardUse(KeysFromFeed);
        KeyboardFeedText("a");
        if (EndRequested()) _exit(10);
        raise(SIGTERM);
        if (!EndRequested()) _exit(11);
        // The queued "a" would be the next key, but once the end is requested Esc takes its place,
        // and KeyHit reports it so that polling loops notice.
        if (!KeyHit() || KeyGet() != KeyEsc || KeyGet() != KeyEsc) _exit(12);
        raise(SIGINT);
        _exit(13);
    });
    EXPECT_EQ(status, 50);
}

int BeforeProgramRuns = 0;
int AtEndRuns = 0;

// Only the hooks that give a started program the terminal run before it,
// and they stay for the end.
TEST_F(RunProgramTest, OnlyTheHooksForAProgramRunBeforeIt) {
    Script("velmtool");
    int status = RunInChild([] {
        AtTerminate([] { ++AtEndRuns; });
        // The second argument marks a hook that also runs before a program is started. It is not
        // used up by that: the count is 1 after RunProgram and 2 after Terminate, while the
        // unmarked hook runs only at the end.
        AtTerminate([] { ++BeforeProgramRuns; }, true);
        if (RunProgram("velmtool") != RunDone) _exit(20);
        if (BeforeProgramRuns != 1 || AtEndRuns != 0) _exit(21);
        std::atexit([] { _exit(BeforeProgramRuns == 2 && AtEndRuns == 1 ? 7 : 22); });
        Terminate(1);
    });
    EXPECT_EQ(status, 7);
}

}  // namespace
