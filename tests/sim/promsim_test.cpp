// The promsim program itself over a real pseudo-terminal: it appears at the
// symlink, answers at the host's termios speed, garbles a mismatch, comes
// back to 9600 through a resynchronisation run, and on SIGTERM leaves its
// memory in the image file and its commands in the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/testsupport/pty.h"
#include "platform/testsupport/spawn.h"
#include "platform/timer.h"
#include "sim/model.h"

using Bytes = std::vector<int>;

namespace {

std::string ReadWholeFile(const std::string& path) {
    std::string text;
    int h = HandleOpen(path.c_str(), OpenForRead);
    if (h < 0) return text;
    char buffer[4096];
    int32_t n = 0;
    while ((n = HandleRead(h, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    HandleClose(h);
    return text;
}

class PromsimTest : public ::testing::Test {
protected:
    std::string dir;
    std::string link;
    std::string image;
    std::string log;
    int pid = -1;
    int fd = -1;

    void SetUp() override {
        TimerReset();
        const char* build = getenv("VELM_BUILD_DIR");
        if (build == nullptr) GTEST_SKIP() << "VELM_BUILD_DIR is not set (run through ctest)";
        program = std::string(build) + "/promsim";
        if (FileSize(program.c_str()) < 0) GTEST_SKIP() << program << " is not built";
        std::random_device random;
        std::string base = testing::TempDir() + "promsim-" + std::to_string(random()) + "-";
        link = base + "link";
        image = base + "image.bin";
        log = base + "log.txt";
    }

    void TearDown() override {
        PtyCloseFd(fd);
        if (pid > 0) {
            SpawnTerminate(pid);
            if (SpawnWait(pid, 5000) < 0) {
                SpawnKill(pid);
                SpawnWait(pid, 5000);
            }
        }
        remove(image.c_str());
        remove(log.c_str());
    }

    void Start(std::vector<const char*> extra) {
        std::vector<const char*> argv = {program.c_str(), "--link", link.c_str(), "--image", image.c_str(),
                                         "--log",         log.c_str(), "--quiet"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(nullptr);
        pid = SpawnStart(argv.data());
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(SpawnWaitForPath(link.c_str(), 5000)) << "no " << link;
        fd = PtyOpenSerial(link.c_str(), 9600);
        ASSERT_GE(fd, 0);
    }

    int Stop() {
        PtyCloseFd(fd);
        fd = -1;
        EXPECT_TRUE(SpawnTerminate(pid));
        int status = SpawnWait(pid, 5000);
        pid = -1;
        return status;
    }

    void Send(Bytes bytes) {
        for (int b : bytes) {
            uint8_t v = static_cast<uint8_t>(b);
            ASSERT_EQ(PtyWrite(fd, &v, 1), 1);
        }
    }

    // Whatever arrives within the time-out after the last byte.
    Bytes Receive(int count, int64_t timeoutMicros = 300000) {
        Bytes got;
        int64_t deadline = TimerMicros() + timeoutMicros;
        while (static_cast<int>(got.size()) < count && PtyWait(fd, deadline) == PtyReadable) {
            uint8_t buffer[64];
            int32_t n = PtyRead(fd, buffer, sizeof buffer);
            for (int32_t i = 0; i < n; i++) got.push_back(buffer[i]);
        }
        return got;
    }

    Bytes Exchange(Bytes request, int answers, int64_t timeoutMicros = 300000) {
        Send(request);
        return Receive(answers, timeoutMicros);
    }

    std::string program;
};

TEST_F(PromsimTest, ServesOverThePtyAndSavesItsMemory) {
    // Memory from an earlier session is loaded.
    {
        std::vector<uint8_t> memory(ModelMemorySize, 0xFF);
        memory[0x7FFFF] = 0x5A;
        int h = HandleOpen(image.c_str(), OpenCreate);
        ASSERT_GE(h, 0);
        ASSERT_EQ(HandleWrite(h, memory.data(), ModelMemorySize), ModelMemorySize);
        HandleClose(h);
    }
    Start({"--id", "sim under test"});
    EXPECT_EQ(Exchange({ProgCmdBeep, ProgNext}, 1), Bytes{ProgAck});
    EXPECT_EQ(Exchange({ProgCmdSetAddress, 0x00, 0x01, 0x00, ProgNext}, 1), Bytes{ProgAck});
    EXPECT_EQ(Exchange({ProgCmdWriteBlock, 3, 0x11, 0x22, 0x33, ProgNext}, 1), Bytes{ProgAck});
    // SIGUSR1 saves the memory while the service goes on.
    ASSERT_TRUE(SpawnSignalUser1(pid));
    std::string early;
    for (int i = 0; i < 200 && (early.size() != ModelMemorySize || early[0x100] != 0x11); i++) {
        WaitMs(10);
        early = ReadWholeFile(image);
    }
    ASSERT_EQ(early.size(), static_cast<size_t>(ModelMemorySize));
    EXPECT_EQ(early[0x100], 0x11);
    // Counted reply of the identification, each byte asked for.
    Bytes count = Exchange({ProgCmdIdentify, ProgNext}, 1);
    ASSERT_EQ(count, Bytes{14});
    std::string id;
    for (int i = 0; i < 14; i++) {
        Bytes b = Exchange({ProgNext}, 1);
        ASSERT_EQ(b.size(), 1u);
        id.push_back(static_cast<char>(b[0]));
    }
    EXPECT_EQ(id, "sim under test");
    EXPECT_EQ(Exchange({ProgNext}, 1), Bytes{ProgAck});
    // Type 32 reaches the whole memory; read back the top byte.
    EXPECT_EQ(Exchange({ProgCmdSetType, 32, ProgNext}, 1), Bytes{ProgAck});
    EXPECT_EQ(Exchange({ProgCmdSetAddress, 0xFF, 0xFF, 0x07, ProgNext}, 1), Bytes{ProgAck});
    EXPECT_EQ(Exchange({ProgCmdReadBlock, 0x00, ProgNext}, 1), Bytes{0x5A});
    EXPECT_EQ(Exchange({ProgNext}, 1), Bytes{ProgAck});

    // Speed change: the echo comes at 28800 once the host's termios follow.
    Send({ProgCmdChangeSpeed, 0x02});
    WaitMs(2);
    ASSERT_TRUE(PtySetSpeed(fd, 28800));
    WaitMs(2);
    for (int i = 0; i < 16; i++) ASSERT_EQ(Exchange({ProgEcho}, 1), Bytes{ProgEcho}) << i;
    EXPECT_EQ(Exchange({ProgCmdBeep, ProgNext}, 1), Bytes{ProgAck});
    // A host that falls back to 9600 on its own is not understood.
    ASSERT_TRUE(PtySetSpeed(fd, 9600));
    EXPECT_TRUE(Exchange({ProgCmdBeep, ProgNext}, 1, 100000).empty());
    // The resynchronisation run brings the programmer back to 9600.
    Bytes run(40, 0x00);
    run.push_back(0x01);
    Send(run);
    WaitMs(10);
    EXPECT_EQ(Exchange({ProgCmdBeep, ProgNext}, 1), Bytes{ProgAck});

    EXPECT_EQ(Stop(), 0);
    std::string saved = ReadWholeFile(image);
    ASSERT_EQ(saved.size(), static_cast<size_t>(ModelMemorySize));
    EXPECT_EQ(static_cast<uint8_t>(saved[0x100]), 0x11);
    EXPECT_EQ(static_cast<uint8_t>(saved[0x102]), 0x33);
    EXPECT_EQ(static_cast<uint8_t>(saved[0x103]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(saved[0x7FFFF]), 0x5A);
    EXPECT_EQ(FileSize(link.c_str()), -1) << "the symlink is removed";
    std::string lines = ReadWholeFile(log);
    EXPECT_NE(lines.find("06 WriteBlock     address=00100 type=0 count=3"), std::string::npos) << lines;
    EXPECT_NE(lines.find("0D ChangeSpeed"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("protocol error"), std::string::npos) << lines;
}

TEST_F(PromsimTest, FaultOptionsReachTheModel) {
    Start({"--speeds", "9600,19200", "--fail-at", "10", "--wire-time"});
    // 57600 is refused: no echo there.
    Send({ProgCmdChangeSpeed, 0x01});
    WaitMs(2);
    ASSERT_TRUE(PtySetSpeed(fd, 57600));
    EXPECT_TRUE(Exchange({ProgEcho}, 1, 100000).empty());
    Send({0x00});
    WaitMs(300);
    ASSERT_TRUE(PtySetSpeed(fd, 9600));
    // The byte at 10h will not program.
    EXPECT_EQ(Exchange({ProgCmdSetAddress, 0x10, 0x00, 0x00, ProgNext}, 1), Bytes{ProgAck});
    EXPECT_EQ(Exchange({ProgCmdWriteBlock, 1, 0x00, ProgNext}, 1), Bytes{ProgRefuse});
    Bytes status = Exchange({ProgCmdReadStatus, ProgNext, ProgNext, ProgNext, ProgNext, ProgNext, ProgNext}, 6);
    EXPECT_EQ(status, (Bytes{0x10, 0x00, 0x00, 0x00, ProgFlagProgramFail, ProgAck}));
    // Wire time: 20 echoed bytes at 9600 take at least 2 x 20 byte times.
    int64_t start = TimerMicros();
    for (int i = 0; i < 10; i++) EXPECT_EQ(Exchange({ProgCmdBeep, ProgNext}, 1), Bytes{ProgAck});
    EXPECT_GE(TimerMicros() - start, 30 * 1146);
    EXPECT_EQ(Stop(), 0);
    std::string lines = ReadWholeFile(log);
    EXPECT_NE(lines.find("06 WriteBlock     address=00010 type=0 count=1 arg=00 refused"), std::string::npos) << lines;
}

TEST_F(PromsimTest, CommandLineMistakesStopItBeforeItServes) {
    std::string out = log + ".out";
    auto run = [&](std::vector<const char*> args) {
        args.insert(args.begin(), program.c_str());
        args.push_back(nullptr);
        int child = SpawnStartTo(args.data(), out.c_str());
        EXPECT_GT(child, 0);
        int status = SpawnWait(child, 5000);
        if (status < 0) {
            SpawnKill(child);
            SpawnWait(child, 5000);
        }
        return status;
    };
    EXPECT_EQ(run({"--help"}), 0);
    std::string help = ReadWholeFile(out);
    const char* const options[] = {
        "--link",        "--image",       "--speeds",     "--id",          "--wire-time",    "--tp",
        "--tp-us",       "--blank-us",    "--response-us", "--log",        "--quiet",        "--seed",
        "--drop-rate",   "--corrupt-rate", "--drop-nth",  "--corrupt-nth", "--drop-in-nth", "--corrupt-in-nth",
        "--over-current", "--fail-at",    "--silent",     "--busy-every",  "--busy-us",     "--late-busy-rate",
        "--late-busy-us", "--drop-in-rate", "--corrupt-in-rate", "--alter-nth", "--alter-in-nth", "--alter-mask",
        "--insert-in-nth", "--insert-byte", "--signature", "--latency-us", "--usb-timer-ms", "--help",
    };
    for (const char* option : options) {
        EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option;
    }
    EXPECT_EQ(run({"--image", image.c_str()}), 2) << "no --link";
    EXPECT_EQ(run({"--link", link.c_str(), "--bogus"}), 2);
    EXPECT_EQ(run({"--link", link.c_str(), "--signature", "8987000"}), 2) << "seven digits";
    EXPECT_EQ(run({"--link", link.c_str(), "--signature", "5858xx00"}), 2) << "an open digit";
    EXPECT_EQ(run({"--link", link.c_str(), "--usb-timer-ms", "0"}), 2);
    EXPECT_EQ(run({"--link", link.c_str(), "--drop-rate", "1.5"}), 2);
    EXPECT_EQ(run({"--link", link.c_str(), "--speeds", "9600,,19200"}), 2);
    EXPECT_EQ(run({"--link", link.c_str(), "--fail-at", "80000"}), 2) << "beyond the memory";
    // A file where the link should go is not replaced.
    {
        int h = HandleOpen(link.c_str(), OpenCreate);
        ASSERT_GE(h, 0);
        HandleWrite(h, "keep", 4);
        HandleClose(h);
    }
    EXPECT_EQ(run({"--link", link.c_str()}), 1);
    EXPECT_EQ(ReadWholeFile(link), "keep");
    EXPECT_NE(ReadWholeFile(out).find(link), std::string::npos);
    remove(link.c_str());
    remove(out.c_str());
}

}  // namespace

namespace {

// A USB adapter in between: every answer comes a latency each way later,
// and with a latency timer the bytes toward the host wait for it to run
// out, or go at once when a packet's worth (62) has gathered.
TEST_F(PromsimTest, UsbLatencyAndLatencyTimerHoldTheAnswers) {
    Start({"--latency-us", "20000"});
    int64_t sent = TimerMicros();
    EXPECT_EQ(Exchange({ProgCmdBeep, ProgNext}, 1), Bytes{ProgAck});
    EXPECT_GE(TimerMicros() - sent, 40000);  // 20 ms there and 20 ms back
    Stop();

    Start({"--usb-timer-ms", "60"});
    sent = TimerMicros();
    EXPECT_EQ(Exchange({ProgCmdBeep, ProgNext}, 1, 1000000), Bytes{ProgAck});
    int64_t held = TimerMicros() - sent;
    EXPECT_GE(held, 60000);  // the timer, and a USB frame each way
    // 100 echoes asked at once: the first packet of 62 goes as soon as it
    // is full, long before the timer; the rest wait for it.
    Send({ProgCmdChangeSpeed, 0x06});
    std::vector<int> echoes(100, ProgEcho);
    sent = TimerMicros();
    Send(echoes);
    EXPECT_EQ(Receive(62, 1000000).size(), 62u);
    EXPECT_LT(TimerMicros() - sent, 40000);
    EXPECT_EQ(Receive(38, 1000000).size(), 38u);
    EXPECT_GE(TimerMicros() - sent, 60000);
}

}  // namespace
