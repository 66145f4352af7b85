// The counter file of a production run: held by one run only, across every
// replacement; replaced whole, old content kept when a replacement fails;
// no stray files left; links refused. The log: created empty (header), one
// whole line per call. The time stamp's shape.
#include "platform/runfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "scratchdir.h"

namespace {

class RunFiles : public ::testing::Test {
protected:
    void SetUp() override { dir_ = EnterScratchFolder("runfiles"); }
    void TearDown() override { LeaveScratchFolder(dir_); }
    ScratchDir dir_;
};

// Counts the direct entries of a folder, whatever their kind. Names that start with a dot count
// too, so a forgotten temporary file such as .next.velm-Ab12Cd shows up in the number.
int FilesIn(const char* folder) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) (void)e, ++n;
    return n;
}

TEST_F(RunFiles, CounterCreatedReadReplacedAndLockedAcrossReplacements) {
    char content[64];
    KeptOpen why;
    int kept = KeptFileOpen("next", content, sizeof content, &why);
    ASSERT_GE(kept, 0);
    EXPECT_EQ(why, KeptOpen::Opened);
    EXPECT_STREQ(content, "");
    // The rounds write 100, 101 and 102, each with a newline. The refusals are checked after each
    // replacement, because a lock tied to the replaced file would no longer guard the name.
    for (int i = 0; i < 3; ++i) {
        std::string text = std::to_string(100 + i) + "\n";
        ASSERT_TRUE(KeptFileReplace(kept, text.data(), text.size()));
        EXPECT_EQ(ReadWholeFile("next"), text);
        // A second run, even after the name was replaced, is refused.
        char other[64];
        // This second open comes from the process that already holds the file. A lock owned by the
        // process as a whole, like a classic fcntl record lock, would not refuse it.
        EXPECT_EQ(KeptFileOpen("next", other, sizeof other, &why), -1);
        EXPECT_EQ(why, KeptOpen::Busy);
        // The same from another process, as a second velm would be.
        pid_t child = fork();
        if (child == 0) {
            KeptOpen w;
            char c[64];
            // The child reports only through its exit status, since a failed expectation in it
            // would never reach the parent's results. _exit skips the exit handlers and the
            // flushing of stdio buffers copied from the parent.
            _exit(KeptFileOpen("next", c, sizeof c, &w) < 0 && w == KeptOpen::Busy ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "another process took the counter";
    }
    // The counter is still held here, so a separate lock file beside it would be counted as well.
    EXPECT_EQ(FilesIn("."), 1) << "a temporary file was left";
    KeptFileClose(kept);
    kept = KeptFileOpen("next", content, sizeof content, &why);
    ASSERT_GE(kept, 0);
    EXPECT_STREQ(content, "102\n");
    KeptFileClose(kept);
}

TEST_F(RunFiles, FailedReplacementKeepsTheOldContentAndLeavesNothing) {
    std::filesystem::create_directory("ro");
    WriteWholeFile("ro/next", "7\n");
    char content[64];
    KeptOpen why;
    int kept = KeptFileOpen("ro/next", content, sizeof content, &why);
    ASSERT_GE(kept, 0);
    // Without write permission on the folder no name can be created or renamed in it, while the
    // file opened before stays usable. The permission is given back before the checks, so that the
    // folder can be listed and removed.
    chmod("ro", 0500);
    bool replaced = KeptFileReplace(kept, "8\n", 2);
    chmod("ro", 0700);
    // Root is not bound by the permission bits and its replacement may succeed, so the outcome is
    // checked for other users only.
    if (geteuid() != 0) {
        EXPECT_FALSE(replaced);
        EXPECT_EQ(ReadWholeFile("ro/next"), "7\n");
        EXPECT_EQ(FilesIn("ro"), 1);
    }
    KeptFileClose(kept);
}

TEST_F(RunFiles, ALeftoverOfACutReplacementGoesOthersStay) {
    WriteWholeFile("next", "5\n");
    WriteWholeFile(".next.velm-Ab12Cd", "6");   // a replacement a crash cut short
    WriteWholeFile(".other.velm-Ab12Cd", "x");  // another name's
    WriteWholeFile(".next.velm-Ab12Cd.keep", "y");
    char content[64];
    KeptOpen why;
    int kept = KeptFileOpen("next", content, sizeof content, &why);
    ASSERT_GE(kept, 0);
    EXPECT_STREQ(content, "5\n");
    // Opening alone clears the leftover, as nothing is replaced in this test. The .keep file shows
    // that the whole name has to match, not just its beginning.
    EXPECT_FALSE(std::filesystem::exists(".next.velm-Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(".other.velm-Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(".next.velm-Ab12Cd.keep"));
    KeptFileClose(kept);
}

TEST_F(RunFiles, CounterRefusesLinksFoldersAndLargeFiles) {
    WriteWholeFile("real", "1\n");
    symlink("real", "link");
    std::filesystem::create_directory("folder");
    WriteWholeFile("big", std::string(100, '1'));
    char content[64];
    KeptOpen why;
    EXPECT_EQ(KeptFileOpen("link", content, sizeof content, &why), -1);
    EXPECT_EQ(why, KeptOpen::Link);
    EXPECT_EQ(KeptFileOpen("folder", content, sizeof content, &why), -1);
    EXPECT_NE(why, KeptOpen::Opened);
    // 100 bytes do not fit the 64-byte buffer, and the open is refused instead of handing back a
    // cut number.
    EXPECT_EQ(KeptFileOpen("big", content, sizeof content, &why), -1);
    EXPECT_EQ(why, KeptOpen::TooLarge);
    EXPECT_EQ(KeptFileOpen("nofolder/next", content, sizeof content, &why), -1);
    EXPECT_EQ(why, KeptOpen::Failed);
}

TEST_F(RunFiles, LogSaysWhenNewAndAppendsWholeLines) {
    bool empty = false;
    int log = LogFileOpen("run.csv", &empty);
    ASSERT_GE(log, 0);
    EXPECT_TRUE(empty);
    EXPECT_TRUE(LogFileAppend(log, "header\n"));
    EXPECT_TRUE(LogFileAppend(log, "one\n"));
    LogFileClose(log);
    log = LogFileOpen("run.csv", &empty);
    ASSERT_GE(log, 0);
    // The flag still holds true from the first open, so the second one has to write false itself.
    EXPECT_FALSE(empty);
    EXPECT_TRUE(LogFileAppend(log, "two\n"));
    LogFileClose(log);
    EXPECT_EQ(ReadWholeFile("run.csv"), "header\none\ntwo\n");
    std::filesystem::create_directory("folder");
    EXPECT_EQ(LogFileOpen("folder", &empty), -1);
}

TEST(LocalTime, Iso8601WithOffset) {
    char stamp[40];
    LocalTimeStamp(stamp, sizeof stamp);
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << stamp;
    setenv("TZ", "Europe/Rome", 1);
    tzset();
    LocalTimeStamp(stamp, sizeof stamp);
    std::string s = stamp;
    // Rome is one hour ahead of UTC in winter and two in summer, so either offset is right,
    // depending on the day of the run.
    EXPECT_TRUE(s.ends_with("+01:00") || s.ends_with("+02:00")) << s;
    unsetenv("TZ");
    tzset();
}

}  // namespace
