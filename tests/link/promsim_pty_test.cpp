// The whole link through a real pty: promsim serves the slave, COM1 is
// pointed at it through VELM_COM1, and the host runs on the real clock with
// the Linux line under its UART. Blank memory sends FFh bytes, which the
// line's PARMRK decoding must hand over as single bytes. Also: a device
// given back gets its own settings again, while it is held no other
// program gets it, and a wait for a reply takes the byte that comes or
// sees the far end close.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "link/linkreset.h"
#include "common/setup.h"
#include "link/commands.h"
#include "link/framing.h"
#include "link/serial.h"
#include "platform/console.h"
#include "platform/testsupport/pty.h"
#include "platform/testsupport/spawn.h"
#include "platform/timer.h"
#include "platform/uart.h"
#include "ui/textfront.h"

namespace {

class PromsimPty : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = getenv("VELM_BUILD_DIR");
        if (build == nullptr) GTEST_SKIP() << "VELM_BUILD_DIR not set";
        promsim_ = std::string(build) + "/promsim";
        if (!std::filesystem::exists(promsim_)) GTEST_SKIP() << promsim_ << " not built";
        folder_ = std::filesystem::temp_directory_path() / ("velm-link-pty-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        link_ = (folder_ / "com1").string();
        image_ = (folder_ / "image.bin").string();
        const char* argv[] = {promsim_.c_str(), "--link", link_.c_str(), "--image", image_.c_str(),
                              "--id",           "PTY PROGRAMMER", "--quiet", nullptr};
        pid_ = SpawnStart(argv);
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(SpawnWaitForPath(link_.c_str(), 5000));
        LinkRecordsReset();
        UartNameDevice(1, link_.c_str());
        ::Setup.BatchMode = 1;
        ConsoleUseHeadless();
        FrontEndUse(&ConsoleFrontEnd);
        SetCalibration(10, 219701);
    }
    void TearDown() override {
        UartUseLine(nullptr);
        UartNameDevice(1, nullptr);
        if (pid_ > 0) {
            SpawnTerminate(pid_);
            if (SpawnWait(pid_, 5000) < 0) SpawnKill(pid_);
        }
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    int StopPromsim() {
        SpawnTerminate(pid_);
        int status = SpawnWait(pid_, 5000);
        pid_ = -1;
        return status;
    }

    std::string promsim_, link_, image_;
    std::filesystem::path folder_;
    int pid_ = -1;
};

TEST_F(PromsimPty, ProgramReadBackAndGiveThePortBack) {
    OpenPort(Com1Base, 9600, &TakenOverState);
    ASSERT_TRUE(UartLineOpen(Com1Base));
    ASSERT_TRUE(ChangeSpeed(9600));

    uint8_t id[IdentifyBufferSize] = {};
    ASSERT_TRUE(Identify(id));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id + 2), id[1]), "PTY PROGRAMMER");

    ASSERT_TRUE(ChangeSpeed(57600));
    uint8_t data[32];
    for (int i = 0; i < 32; ++i) data[i] = static_cast<uint8_t>(i % 3 == 0 ? 0xFF : 0x11 * (i % 16));
    ASSERT_TRUE(SetAddress(0x40) && SetType(4));
    ASSERT_TRUE(WriteBlock(data, 32, 4));

    uint8_t back[2 + 32] = {};
    ASSERT_TRUE(SetAddress(0x40));
    ASSERT_TRUE(ReadBlock(back, 32));
    EXPECT_EQ(memcmp(back + 2, data, 32), 0);
    ASSERT_TRUE(ReadBlock(back, 32));  // blank memory: all FFh
    for (int i = 0; i < 32; ++i) ASSERT_EQ(back[2 + i], 0xFF) << i;

    // Lost at 9600 while the programmer runs at 57600: resynchronise.
    OpenPort(Com1Base, 9600, &ScratchState);
    ConsoleClearCapturedStdout();
    Resynchronise();
    EXPECT_EQ(std::string(ConsoleCapturedStdout()), "Velocita' impostata = 57600\n");
    EXPECT_TRUE(ReadStatus());

    ASSERT_TRUE(ChangeSpeed(9600));
    RestorePort(Com1Base, &TakenOverState);
    EXPECT_FALSE(UartLineOpen(Com1Base));

    ASSERT_EQ(StopPromsim(), 0);
    std::ifstream image(image_, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 0x80000u);
    EXPECT_EQ(memcmp(bytes.data() + 0x40, data, 32), 0);
}

// COM2 on a pty of its own, the Linux line under the UART, real clock.
class LinuxLine : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("velm-link-tty-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        link_ = (folder_ / "com2").string();
        char error[256] = "";
        ASSERT_TRUE(PtyCreate(link_.c_str(), &end_, error, sizeof error)) << error;
        created_ = true;
        LinkRecordsReset();
        UartNameDevice(2, link_.c_str());
    }
    void TearDown() override {
        UartUseLine(nullptr);
        UartNameDevice(2, nullptr);
        if (created_) PtyDestroy(&end_);
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
    std::string link_;
    PtyEnd end_{};
    bool created_ = false;
};

TEST_F(LinuxLine, GivingThePortBackPutsTheDeviceSettingsBack) {
    int other = PtyOpenSerial(link_.c_str(), 2400);  // how some other program left it
    ASSERT_GE(other, 0);
    OpenPort(Com2Base, 19200, &TakenOverState);
    EXPECT_EQ(PtyHostSpeed(&end_), 19200);
    OpenPort(Com2Base, 28800, &ScratchState);  // no standard Linux speed
    EXPECT_EQ(PtyHostSpeed(&end_), 28800);
    RestorePort(Com2Base, &TakenOverState);
    EXPECT_EQ(PtyHostSpeed(&end_), 2400);
    EXPECT_FALSE(UartLineOpen(Com2Base));
    PtyCloseFd(other);
}

// Another program opening the device: TIOCEXCL refuses it, and root, whom
// TIOCEXCL lets through, finds the lock taken.
bool OtherProgramGetsIt(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return locked;
}

TEST_F(LinuxLine, WhileTheDeviceIsHeldNoOtherProgramGetsIt) {
    EXPECT_TRUE(OtherProgramGetsIt(link_));
    OpenPort(Com2Base, 9600, &TakenOverState);
    ASSERT_TRUE(UartLineOpen(Com2Base));
    EXPECT_FALSE(OtherProgramGetsIt(link_));
    RestorePort(Com2Base, &TakenOverState);
    EXPECT_TRUE(OtherProgramGetsIt(link_));
}

// The wait for a reply byte long enough for reads that wait (exponent 20
// is 0.4 s here): a byte that comes during it is taken, and a far end
// that closes during it is told as the device gone, not taken for a
// programmer that did not answer.
TEST_F(LinuxLine, AWaitForAReplyTakesTheByteOrSeesTheFarEndClose) {
    SetCalibration(10, 400000);
    OpenPort(Com2Base, 9600, &TakenOverState);
    ASSERT_TRUE(UartLineOpen(Com2Base));
    std::thread answer([this] {
        TimerSleepUntil(TimerMicros() + 50000);
        uint8_t byte = 0x5A;
        PtyWrite(end_.master, &byte, 1);
    });
    uint8_t byte = 0;
    EXPECT_TRUE(ReceiveByte(&byte, 20));
    answer.join();
    EXPECT_EQ(byte, 0x5A);

    testing::internal::CaptureStderr();
    std::thread close([this] {
        TimerSleepUntil(TimerMicros() + 50000);
        PtyDestroy(&end_);
        created_ = false;
    });
    EXPECT_FALSE(ReceiveByte(&byte, 20));
    close.join();
    std::string said = testing::internal::GetCapturedStderr() + ConsoleCapturedStderr();
    EXPECT_NE(said.find("velm: " + link_ + ": il dispositivo non risponde piu' ("), std::string::npos) << said;
    RestorePort(Com2Base, &TakenOverState);
}

}  // namespace
