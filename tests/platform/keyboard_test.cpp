// Key bytes from the test queue, from standard input as a byte stream (the
// end of input always answers Esc, a stream never reports a key) and from a
// terminal in single-key mode.
#include "platform/keyboard.h"
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/console.h"

namespace {

class FeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        KeyboardReset();
        KeyboardUse(KeysFromFeed);
        ConsoleReset();
        ConsoleUseHeadless();
    }
    void TearDown() override {
        KeyboardReset();
        ConsoleReset();
    }
};

TEST_F(FeedTest, QueuedKeysComeOutInOrderThenEscForever) {
    KeyboardFeedText("a\r");
    KeyboardFeedExtended(ScanDown);
    EXPECT_EQ(KeyboardPending(), 4u);
    EXPECT_TRUE(KeyHit());
    EXPECT_EQ(KeyGet(), 'a');
    EXPECT_EQ(KeyGet(), KeyEnter);
    EXPECT_EQ(KeyGet(), KeyExtended);
    EXPECT_TRUE(KeyHit());  // the scan code is still waiting
    EXPECT_EQ(KeyGet(), ScanDown);
    EXPECT_FALSE(KeyHit());
    EXPECT_EQ(KeyboardPending(), 0u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(KeyGet(), KeyEsc);
    EXPECT_FALSE(KeyHit());
}

TEST_F(FeedTest, EchoWritesCharactersOnlyThroughStandardOutput) {
    const uint8_t keys[] = {'y', KeyEnter, 0x82};
    KeyboardFeed(keys, sizeof keys);
    KeyboardFeedExtended(ScanF1);
    EXPECT_EQ(KeyGetEcho(), 'y');
    EXPECT_EQ(KeyGetEcho(), KeyEnter);
    EXPECT_EQ(KeyGetEcho(), 0x82);
    EXPECT_EQ(KeyGetEcho(), KeyExtended);
    EXPECT_EQ(KeyGetEcho(), ScanF1);  // 3Bh is ';' but it is a scan code
    EXPECT_EQ(KeyGetEcho(), KeyEsc);  // end of input
    EXPECT_STREQ(ConsoleCapturedStdout(), "y\x82");
}

TEST_F(FeedTest, ResetForgetsQueuedKeysAndAHalfReadExtendedKey) {
    KeyboardFeedExtended(ScanUp);
    EXPECT_EQ(KeyGet(), KeyExtended);
    KeyboardReset();
    KeyboardUse(KeysFromFeed);
    EXPECT_EQ(KeyboardPending(), 0u);
    EXPECT_EQ(KeyGet(), KeyEsc);
}

// Standard input replaced by a pipe holding the given bytes, then closed.
class StdinStreamTest : public ::testing::Test {
protected:
    int saved = -1;
    void Give(const std::string& bytes) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fds[1]);
        saved = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        KeyboardReset();
    }
    void TearDown() override {
        if (saved >= 0) {
            dup2(saved, STDIN_FILENO);
            close(saved);
        }
        KeyboardReset();
    }
};

TEST_F(StdinStreamTest, LineEndsAreEnterAndTheEndIsEsc) {
    Give("1\n\r\r\nx");
    EXPECT_FALSE(KeyHit());  // answers in a pipe are never polled away
    EXPECT_EQ(KeyGet(), '1');
    EXPECT_EQ(KeyGet(), KeyEnter);
    EXPECT_EQ(KeyGet(), KeyEnter);
    EXPECT_EQ(KeyGet(), KeyEnter);  // CR LF is one Enter
    EXPECT_EQ(KeyGet(), 'x');
    EXPECT_EQ(KeyGet(), KeyEsc);
    EXPECT_EQ(KeyGet(), KeyEsc);
    EXPECT_FALSE(KeyHit());
}

TEST_F(StdinStreamTest, EmptyInputAnswersEscAtOnce) {
    Give("");
    EXPECT_EQ(KeyGet(), KeyEsc);
    EXPECT_FALSE(KeyHit());
}

}  // namespace

namespace {

// Standard input replaced by the far side of a pseudo terminal, so that the
// single-key mode and the decoding of terminal key sequences can be seen.
class StdinTerminalTest : public ::testing::Test {
protected:
    int master = -1;
    int saved = -1;
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        saved = dup(STDIN_FILENO);
        dup2(slave, STDIN_FILENO);
        close(slave);
        KeyboardReset();
    }
    void TearDown() override {
        KeyboardReset();
        dup2(saved, STDIN_FILENO);
        close(saved);
        if (master >= 0) close(master);
    }
    void Type(const char* bytes, size_t count) {
        ASSERT_EQ(write(master, bytes, count), static_cast<ssize_t>(count));
    }
};

TEST_F(StdinTerminalTest, KeySequencesBecomePcKeys) {
    // The first read puts the terminal into single-key mode; typing before
    // that would be held back by the line discipline.
    EXPECT_FALSE(KeyHit());
    const char typed[] =
        "\x1b[A"
        "\x1bOP"
        "\x1b[3~"
        "\x1b[15~"
        "\x1b[21~"
        "\x1b[1;5C"
        "\x1b[Z"  // a key the PC has no code for: dropped
        "\x7f\r\na";
    Type(typed, sizeof typed - 1);
    const int expected[] = {0,       ScanUp, 0,         ScanF1,       0,        ScanDel,  0,  ScanF1 + 4, 0,
                            ScanF10, 0,      ScanRight, KeyBackspace, KeyEnter, KeyEnter, 'a'};
    for (int key : expected) {
        EXPECT_TRUE(KeyHit());
        EXPECT_EQ(KeyGet(), key);
    }
    EXPECT_FALSE(KeyHit());
}

TEST_F(StdinTerminalTest, EscAloneOrBeforeAKeyIsEsc) {
    EXPECT_FALSE(KeyHit());
    Type("\x1b", 1);
    EXPECT_EQ(KeyGet(), KeyEsc);
    Type("\x1bx", 2);
    EXPECT_EQ(KeyGet(), KeyEsc);
    EXPECT_TRUE(KeyHit());
    EXPECT_EQ(KeyGet(), 'x');
}

// A NUL typed at the terminal (Ctrl-@) is no key: the byte after it must
// not be read as a scan code ("H" would be the Up arrow).
TEST_F(StdinTerminalTest, ANulIsNoKey) {
    EXPECT_FALSE(KeyHit());
    Type("\0H", 2);
    EXPECT_EQ(KeyGet(), 'H');
}

// A terminal whose other end has gone reads nothing more: the run is asked
// to end, as by a hang-up, instead of reading Esc for ever.
TEST_F(StdinTerminalTest, AVanishedTerminalAsksForTheEnd) {
    ProcessReset();
    EXPECT_FALSE(KeyHit());
    close(master);
    master = -1;
    EXPECT_EQ(KeyGet(), KeyEsc);
    EXPECT_TRUE(EndRequested());
    ProcessReset();
}

// The mode given back is the one found at the very first take-over, even
// when something else changed the terminal in between.
TEST_F(StdinTerminalTest, TheFirstModeFoundIsTheOneGivenBack) {
    termios before{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &before), 0);
    EXPECT_FALSE(KeyHit());
    KeyboardShutdown();
    termios raw = before;
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(STDIN_FILENO, TCSANOW, &raw), 0);
    EXPECT_FALSE(KeyHit());  // taken over again, over a raw terminal
    KeyboardShutdown();
    termios after{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST_F(StdinTerminalTest, TheTerminalModeIsGivenBack) {
    termios before{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &before), 0);
    EXPECT_FALSE(KeyHit());
    termios during{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    KeyboardShutdown();
    termios after{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

}  // namespace
