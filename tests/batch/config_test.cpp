// The configuration save, byte for byte: CR LF line ends, no line end after
// the last item, the defaults for empty names, the SwapFf line only when
// the flag is 0; and the saved file replayed by the batch.
#include <string>

#include "batch_fixture.h"
#include "batch/config.h"
#include "platform/testsupport/filefaults.h"

namespace {

const std::string Defaults =
    " ComPort = 1\r\n Identify\r\n ExecFilename = .EXE\r\n EpromType = 00\r\n EpromAddress = 00000\r\n"
    " RamBaseAddress = 00000\r\n RamTopAddress = 00000\r\n FileName = .MS3\r\n TextColor = 02\r\n"
    " SpecialTextColor = 0C\r\n BarTextColor = 72\r\n BarSpecialTextColor = 7C";

TEST_F(BatchTest, SaveOfAnUnchangedRunOnCom1) {
    ::Setup.PortBase = Com1Base;
    SaveConfiguration();
    EXPECT_EQ(ReadFile("norba.cmd"), Defaults);
    EXPECT_EQ(ConsoleCapturedStdout(), std::string());
}

TEST_F(BatchTest, SaveOfChangedSettings) {
    ::Setup.PortBase = 0;  // no port ever opened: the port the settings hold
    ::Setup.ComPort = 2;
    ::Setup.SwapFf = 0;
    std::strcpy(::Setup.ExecFilename, "c:\\bin\\ed%s%n.exe");
    ::Setup.EpromType = 0x123;
    ::Setup.EpromAddress = 0x7FFFF;
    ::Setup.RamBaseAddress = 0x100;
    ::Setup.RamTopAddress = 0x800FF;  // the EPROM end entry can leave it past the image
    std::strcpy(::Setup.FileName, "my_prog.hex");
    ::Setup.TextColor = 0x8F00;
    ::Setup.BarSpecialTextColor = 0x0100;
    SaveConfiguration();
    EXPECT_EQ(ReadFile("norba.cmd"),
              " ComPort = 2\r\n Identify\r\n SwapFf\r\n ExecFilename = c:\\bin\\ed%s%n.exe\r\n EpromType = 23\r\n"
              " EpromAddress = 7FFFF\r\n RamBaseAddress = 00100\r\n RamTopAddress = 800FF\r\n"
              " FileName = my_prog.hex\r\n TextColor = 8F\r\n SpecialTextColor = 0C\r\n BarTextColor = 72\r\n"
              " BarSpecialTextColor = 01");
}

// A run that never took a port saves COM1, the default, not COM2.
TEST_F(BatchTest, ARunWithoutAPortSavesTheDefaultPort) {
    Batch("stop\n");
    SaveConfiguration();
    EXPECT_EQ(ReadFile("norba.cmd"), Defaults);
}

TEST_F(BatchTest, SaveOverwritesAndIgnoresAnUnopenableTarget) {
    WriteFile("norba.cmd", std::string(5000, 'x'));
    ::Setup.PortBase = Com1Base;
    SaveConfiguration();
    EXPECT_EQ(ReadFile("norba.cmd"), Defaults);

    std::snprintf(RunState.DefaultCommandPath, NameSize, "%s/missing/norba.cmd", scratch_.folder.string().c_str());
    SaveConfiguration();
    EXPECT_FALSE(std::filesystem::exists(scratch_.folder / "missing"));
    EXPECT_EQ(ConsoleCapturedStdout(), std::string());
}

TEST_F(BatchTest, AFailedCloseIsReportedAndWaitsForAKey) {
    FilesFailCloses(1);
    KeyboardFeedText("z");
    SaveConfiguration();
    EXPECT_EQ(ConsoleCapturedStdout(), std::string("Errore di chiusura di NORBA.CMD Tasto > \n"));
    EXPECT_EQ(KeyboardPending(), 0u);
}

TEST_F(BatchTest, TheSavedFileReplaysTheSettings) {
    Batch("comport = 1\nswapff\nrba = 200\nrta = 2ff\nea = 40\net = 4\nfn = prog.hex\nef = tool\ntc = 1e\n"
          "stc = 4\nbtc = 30\nbstc = 3f\n");
    ASSERT_EQ(RunState.Running, 1);
    SaveConfiguration();
    SetupReset();
    BatchReset();
    ::Setup.BatchMode = 1;
    std::string log = Batch(ReadFile("norba.cmd"));
    EXPECT_EQ(log.find("ComPort = 1\nVelocita' impostata = 57600\n"), 0u) << log;
    EXPECT_EQ(::Setup.Connected, 1);
    EXPECT_EQ(::Setup.SwapFf, 0);
    EXPECT_EQ(::Setup.RamBaseAddress, 0x200u);
    EXPECT_EQ(::Setup.RamTopAddress, 0x2FFu);
    EXPECT_EQ(::Setup.BlockLength, 0x100u);
    EXPECT_EQ(::Setup.EpromAddress, 0x40u);
    EXPECT_EQ(::Setup.EpromType, 4);
    EXPECT_STREQ(::Setup.FileName, "PROG.HEX");
    EXPECT_STREQ(::Setup.ExecFilename, "TOOL");
    EXPECT_EQ(::Setup.TextColor, 0x1E00);
    EXPECT_EQ(::Setup.SpecialTextColor, 0x0400);
    EXPECT_EQ(::Setup.BarTextColor, 0x3000);
    EXPECT_EQ(::Setup.BarSpecialTextColor, 0x3F00);
    EXPECT_EQ(RunState.Running, 1);
    // And a second save gives the same file.
    std::string first = ReadFile("norba.cmd");
    SaveConfiguration();
    EXPECT_EQ(ReadFile("norba.cmd"), first);
}

// Names as the prompts take them (paths with / _ -) come back whole from
// the saved file, and the replay reads on after them.
TEST_F(BatchTest, PathsTypedInAPromptSurviveTheReplay) {
    ::Setup.PortBase = Com1Base;
    std::strcpy(::Setup.FileName, "/home/me/fw_2/blink-v2.hex");
    std::strcpy(::Setup.ExecFilename, "/usr/local/bin/my-tool_x");
    SaveConfiguration();
    SetupReset();
    BatchReset();
    ::Setup.BatchMode = 1;
    std::string log = Batch(ReadFile("norba.cmd"));
    EXPECT_STREQ(::Setup.FileName, "/HOME/ME/FW_2/BLINK-V2.HEX");
    EXPECT_STREQ(::Setup.ExecFilename, "/USR/LOCAL/BIN/MY-TOOL_X");
    EXPECT_NE(log.find("BarSpecialTextColor = 7C"), std::string::npos) << log;
    EXPECT_STREQ(ConsoleCapturedStderr(), "");
}

// A file saved by an older run with a type code that names no device: the
// replay refuses it there, and the settings after it are not read.
TEST_F(BatchTest, AnUnknownTypeInAnOldSavedFileStopsTheReplayAtItsLine) {
    WriteFile("norba.cmd", " ComPort = 1\r\n ExecFilename = .EXE\r\n EpromType = 02\r\n FileName = A.HEX\r\n");
    std::string log = Batch(ReadFile("norba.cmd"));
    EXPECT_NE(log.find("ExecFilename = .EXE\nUnknown EpromType\n"), std::string::npos) << log;
    EXPECT_EQ(RunState.Running, 0);
    EXPECT_EQ(::Setup.FileName[0], '\0');
    EXPECT_EQ(::Setup.EpromType, 0);
}

// Whatever a batch did, what it saves replays to the same file: save,
// replay, save again gives the same bytes.
TEST_F(BatchTest, SaveReplaySaveIsAFixedPoint) {
    Batch("comport = 2\nea = 7ffff\net = c\nepromtype = ffff\nswapff\n");
    SaveConfiguration();
    std::string first = ReadFile("norba.cmd");
    EXPECT_NE(first.find(" ComPort = 2\r\n"), std::string::npos) << first;
    EXPECT_NE(first.find(" EpromType = 0C\r\n EpromAddress = 7FFFF\r\n"), std::string::npos) << first;
    SetupReset();
    BatchReset();
    RunState.Running = 1;
    ::Setup.BatchMode = 1;
    Batch(first);
    EXPECT_EQ(RunState.Running, 1);
    SaveConfiguration();
    EXPECT_EQ(ReadFile("norba.cmd"), first);
}

}  // namespace
