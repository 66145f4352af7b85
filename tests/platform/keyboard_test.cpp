// Key bytes from the test queue and from standard input as a byte stream:
// the end of input always answers Esc, and a stream never reports a key.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"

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
