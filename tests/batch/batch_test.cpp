// The batch commands: their echo lines, their messages, and what they do to
// Running, MenuWanted and Setup, with the programmer model on the line or
// with nothing there at all.
#include <string>
#include <vector>

#include "batch_fixture.h"

#include "platform/environment.h"
#include "platform/testsupport/filefaults.h"

namespace {

const std::string Bar = std::string(68, '\xB0') + "\r" + std::string(68, '\xDB') + "\n";

TEST_F(BatchTest, SettingsAreEchoed) {
    std::string log = Batch(
        "filename = test\nexecfilename = ed\nrambaseaddress = 100\nblocklength = 200\n"
        "ramtopaddress = 3ff\nepromaddress = 8abcd\ntextcolor = 11f\nbstc = 8F\nswapff\nswapff\nswapff\n"
        "ramon\nramoff\net = c\nstop\n");
    EXPECT_EQ(log,
              "FileName = TEST.ms3\nExecFilename = ED\nRamBaseAddress = 00100\nBlockLength = 00200\n"
              "RamTopAddress = 003FF\nEpromAddress = 0ABCD\nTextColor = 1F\nBarSpecialTextColor = 8F\n"
              "Don't save FF bytes\nSave FF bytes\nDon't save FF bytes\nRamOn\nRamOff\n"
              "EpromType = Atmel 89C51 Signature=1E51FF00h VPP=12.5v Tp=2ms\n");
    EXPECT_EQ(::Setup.RamBaseAddress, 0x100u);
    EXPECT_EQ(::Setup.RamTopAddress, 0x3FFu);
    EXPECT_EQ(::Setup.BlockLength, 0x300u);
    EXPECT_EQ(::Setup.TextColor, 0x1F00);
    EXPECT_EQ(::Setup.BarSpecialTextColor, 0x8F00);
    EXPECT_EQ(RunState.ColourCopy[0], 0x1F);
    EXPECT_EQ(::Setup.SwapFf, 0);
    EXPECT_EQ(::Setup.EpromType, 12);
    EXPECT_EQ(RunState.MenuWanted, 0);
    EXPECT_EQ(RunState.Running, 1);
}

// A name is never cut to fit: its first 255 characters could be another
// file's name. It is refused whole and the name set before stays; so is a
// name the default extension would not fit after.
TEST_F(BatchTest, NamesTooLongAreRefusedWhole) {
    const std::string longest(255, 'A');
    Batch("filename = first.hex\nfilename = " + longest + "B\nexecfilename = " + longest + "B\nstop\n");
    EXPECT_STREQ(::Setup.FileName, "FIRST.HEX");
    EXPECT_STRNE(::Setup.ExecFilename, (longest).c_str());
    Batch("filename = " + std::string(252, 'A') + "\nstop\n");
    EXPECT_STREQ(::Setup.FileName, "FIRST.HEX");
    Batch("filename = " + longest.substr(0, 251) + "\nstop\n");
    EXPECT_EQ(std::string(::Setup.FileName), longest.substr(0, 251) + ".ms3");
    Batch("filename = " + longest.substr(0, 250) + ".HEX\nstop\n");
    EXPECT_EQ(std::string(::Setup.FileName), longest.substr(0, 250) + ".HEX");
}

TEST_F(BatchTest, StopOnlySkipsTheMenus) {
    EXPECT_EQ(Batch("stop\nramon\n"), "RamOn\n");
    EXPECT_EQ(RunState.MenuWanted, 0);
    EXPECT_EQ(RunState.Running, 1);
    EXPECT_EQ(::Setup.RamOn, 1);
}

// An unknown code is refused: the type stays what it was (so the saved
// file replays), the batch stops, and standard error says where and which
// codes there are.
TEST_F(BatchTest, UnknownTypeIsRefusedAndStopsTheBatch) {
    for (const char* type : {"2", "10C", "24", "FFFF"}) {
        SetupReset();
        RunState.Running = 1;
        ConsoleClearCapturedStdout();
        std::string log = Batch(std::string("et = 4\n\nepromtype = ") + type + "\nfilename = x\n");
        EXPECT_EQ(log.substr(log.find('\n') + 1), "Unknown EpromType\n") << type;
        EXPECT_EQ(RunState.Running, 0);
        EXPECT_EQ(::Setup.FileName[0], '\0') << "the command after it ran";
        EXPECT_EQ(::Setup.EpromType, 4) << type;
        std::string err = ConsoleCapturedStderr();
        EXPECT_EQ(err.find(std::string("velm: job.cmd: riga 3: tipo di eprom ") + type + " sconosciuto, resta 04"), 0u)
            << err;
        EXPECT_NE(err.find("\n  00 Intel 87C51 Signature=89870000h"), std::string::npos) << err;
        EXPECT_NE(err.find("\n  0D Atmel 89C52 Signature=1E52FF00h VPP=12.5v Tp=2ms\n"), std::string::npos) << err;
        EXPECT_EQ(Count(err, "\n  "), 7u) << err;
    }
}

TEST_F(BatchTest, DeviceCommandsOnlyEchoWithoutAProgrammer) {
    std::string log = Batch("verifyifempty\nepromaddress = 10\nepromprogram\nepromread\nepromcompare\nidentify\n");
    EXPECT_EQ(log,
              "VerifyIfEmpty : EpromAddress = 00010\nEpromProgram\nEpromRead\n"
              "Velocita' impostata =  9600\nProm Programmer non connesso correttamente");
    EXPECT_EQ(::Setup.ProgramAddress, 0x10u);
    EXPECT_EQ(RunState.Running, 1);
    EXPECT_EQ(::Setup.PortBase, 0);
    EXPECT_EQ(Model.bytesIn, 0) << "a port was touched";
}

TEST_F(BatchTest, ComPortTakesTheLowByteAndSkipsARepeat) {
    EXPECT_EQ(Batch("comport = 101\n"), "ComPort = 1\n");
    EXPECT_EQ(::Setup.Connected, 1);
    EXPECT_EQ(::Setup.PortBase, Com1Base);
    int32_t speedChanges = ModelLogCount(ProgCmdChangeSpeed);
    EXPECT_EQ(speedChanges, 1);

    EXPECT_EQ(Batch("comport = 1\n"), "ComPort = 1\n");
    EXPECT_EQ(ModelLogCount(ProgCmdChangeSpeed), speedChanges) << "the same port was opened again";

    EXPECT_EQ(Batch("comport = 3\n"), "ComPort = 3\n");
    EXPECT_EQ(::Setup.ComPort, 2);
    EXPECT_EQ(::Setup.PortBase, Com2Base);
    EXPECT_EQ(ModelLogCount(ProgCmdChangeSpeed), speedChanges + 1);
    EXPECT_FALSE(UartLineOpen(Com1Base)) << "COM1 was not given back";
    EXPECT_TRUE(UartLineOpen(Com2Base));

    // ComPort is 2 now and 3 is not 2: COM2 is given back and taken again.
    EXPECT_EQ(Batch("comport = 2\ncomport = 2\n"), "ComPort = 2\nComPort = 2\n");
    EXPECT_EQ(ModelLogCount(ProgCmdChangeSpeed), speedChanges + 1);
    EXPECT_EQ(Batch("comport = FF\n"), "ComPort = -1\n");
    EXPECT_EQ(ModelLogCount(ProgCmdChangeSpeed), speedChanges + 2);
}

TEST_F(BatchTest, NoProgrammerOnThePort) {
    Model.faults.silent = true;
    KeyboardFeedText("x");
    std::string log = Batch("comport = 1\nfilename = a\nepromprogram\n");
    EXPECT_EQ(log,
              "ComPort = 1\nProgrammatore non connesso su questo comport !\nUn tasto per continuare >x\n"
              "FileName = A.ms3\nEpromProgram\n");
    EXPECT_EQ(::Setup.Connected, 0);
    EXPECT_EQ(::Setup.PortBase, Com1Base);
    EXPECT_EQ(RunState.Running, 1);
}

TEST_F(BatchTest, SetSpeed) {
    Batch("comport = 1\n");
    EXPECT_EQ(Batch("setspeed = 4B00\n"), "SetSpeed = 19200\n\n");
    EXPECT_EQ(::Setup.SetSpeed, 19200);
    EXPECT_EQ(Model.speed, 19200);

    // 9600h is 38400, which no divisor byte of the programmer gives: refused
    // before anything is sent, both ends stay at 19200.
    EXPECT_EQ(Batch("setspeed = 9600\n"), "SetSpeed = 38400\nSpeed Error !\n");
    EXPECT_EQ(::Setup.SetSpeed, 19200);
    EXPECT_EQ(Model.speed, 19200);
    EXPECT_EQ(::Setup.Connected, 1);
}

TEST_F(BatchTest, ARefusedSpeedDoesNotStayInSetup) {
    // Without a port the speed cannot be set; the next comport must still
    // open the line at a speed the UART can run.
    std::string log = Batch("setspeed = 0\ncomport = 1\n");
    EXPECT_EQ(log, "SetSpeed = 0\nSpeed Error !\nComPort = 1\n");
    EXPECT_EQ(::Setup.SetSpeed, 9600);
    EXPECT_EQ(::Setup.Connected, 1);

    // With a port, a speed nothing was sent for leaves the line as it was.
    Batch("setspeed = 4B00\n");
    EXPECT_EQ(Batch("setspeed = FFFFFFFF\n"), "SetSpeed = -1\nSpeed Error !\n");
    EXPECT_EQ(::Setup.SetSpeed, 19200);
    EXPECT_EQ(Batch("setspeed = 4B00\n"), "SetSpeed = 19200\n\n");
}

TEST_F(BatchTest, IdentifyPrintsTheReplyAsItIs) {
    Batch("comport = 1\n");
    std::snprintf(Model.id, sizeof Model.id, "%s", "PROM %s%n %d v1");
    int64_t beeps = Model.beeps;
    std::string log = Batch("identify\n");
    std::string lines(6, '\n');
    EXPECT_EQ(log, "Velocita' impostata = 57600\n" + lines + "PROM %s%n %d v1\n" + lines);
    EXPECT_EQ(::Setup.Connected, 1);
    EXPECT_EQ(::Setup.SetSpeed, 57600);
    EXPECT_EQ(Model.beeps - beeps, 6);
}

TEST_F(BatchTest, IdentifyFindsTheFastestAcceptedSpeed) {
    ASSERT_TRUE(ModelSetSpeeds("9600,19200,28800"));
    Batch("comport = 1\n");
    EXPECT_EQ(Batch("identify\n").substr(0, 29), "Velocita' impostata = 28800\n\n");
    EXPECT_EQ(::Setup.SetSpeed, 28800);
}

TEST_F(BatchTest, PauseTextIsNoFormat) {
    KeyboardFeedText("k");
    EXPECT_EQ(Batch("pause = \"Metti %s%n la Eprom\"\n"), "Metti %s%n la Eprom\nUn tasto per continuare >k\n");
}

TEST_F(BatchTest, ProgramReadBackAndCompare) {
    std::vector<uint8_t> bytes = Pattern(0x40);
    WriteFile("test.hex", HexRecord(0, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 0x20)) +
                              HexRecord(0x20, std::vector<uint8_t>(bytes.begin() + 0x20, bytes.end())) +
                              ":00000001FF\r\n");
    std::string log = Batch(
        "comport = 1\nepromtype = 0\nfilename = test.hex\nrambaseaddress = 1000\nblocklength = 40\n"
        "epromprogram\nramon\nepromread\nepromcompare\nramoff\nfilename = back.bin\nfilewrite\n");
    EXPECT_EQ(RunState.Running, 1) << log;
    EXPECT_EQ(Model.protocolErrors, 0) << Model.lastError;
    EXPECT_EQ(std::vector<uint8_t>(Model.memory, Model.memory + 0x40), bytes);
    EXPECT_EQ(Model.memory[0x40], 0xFF);
    std::string back = ReadFile("BACK.BIN");
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), bytes);
    EXPECT_EQ(RunState.FileKind, 0);
    // Program: 1, then 1 and 3; compare: 1, then 2.
    EXPECT_EQ(Model.beeps, 8);
    EXPECT_EQ(Count(log, "EpromProgram\n"), 1u);
    EXPECT_EQ(Count(log, "EpromRead\n"), 1u);
    EXPECT_EQ(Count(log, "FileWrite\n" + Bar), 1u);
    EXPECT_EQ(log.find("Errore"), std::string::npos) << log;
    EXPECT_EQ(log.find("Problemi"), std::string::npos) << log;
}

TEST_F(BatchTest, ANameWithoutDotGetsTheS3Extension) {
    Batch("comport = 1\n");
    std::strcpy(::Setup.FileName, "NOFILE");
    std::string log = Batch("epromprogram\nramon\n");
    EXPECT_STREQ(::Setup.FileName, "NOFILE.ms3");
    EXPECT_EQ(RunState.FileKind, 3);
    EXPECT_NE(log.find("Problemi con il file\n"), std::string::npos) << log;
    EXPECT_EQ(RunState.Running, 0);
    EXPECT_EQ(::Setup.RamOn, 0) << "the batch went on after a failure";
}

TEST_F(BatchTest, ProgrammingFromRamLeavesTheNameAlone) {
    Batch("comport = 1\n");
    std::strcpy(::Setup.FileName, "NODOT");
    RunState.FileKind = 4;
    std::vector<uint8_t> bytes = Pattern(0x20);
    ASSERT_TRUE(RamImageSeek(0));
    ASSERT_EQ(RamImageWrite(bytes.data(), 0x20), 0x20);
    std::string log = Batch("blocklength = 20\nramon\nepromprogram\n");
    EXPECT_STREQ(::Setup.FileName, "NODOT");
    EXPECT_EQ(RunState.FileKind, 4);
    EXPECT_EQ(RunState.Running, 1) << log;
    EXPECT_EQ(std::vector<uint8_t>(Model.memory, Model.memory + 0x20), bytes);
}

TEST_F(BatchTest, AChipThatWillNotTakeTheFileStopsTheBatch) {
    std::vector<uint8_t> bytes = Pattern(0x20);
    WriteFile("t.hex", HexRecord(0, bytes) + ":00000001FF\r\n");
    Model.memory[0x10] = 0x00;  // a 0 where the file needs a 1
    std::string log = Batch(
        "comport = 1\nepromtype = 0\nepromaddress = 0\nfilename = t.hex\nepromprogram\nepromcompare\nramon\n");
    EXPECT_EQ(RunState.Running, 0);
    // The prompt was refused (the keys ran out: Esc), then the message.
    size_t prompt = log.find("<Enter>-riprova  <nonEnter>-annulla  Tasto > \n");
    ASSERT_NE(prompt, std::string::npos) << log;
    EXPECT_NE(log.find("Eprom non programmabile all' indirizzo 00010\n", prompt), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 45), "Eprom non programmabile all' indirizzo 00010\n") << "ran on after it";
    EXPECT_EQ(::Setup.RamOn, 0);
    EXPECT_EQ(::Setup.ProgramAddress & 0x7FF, 0x10u);
}

// What the read-back did stands on a line of its own; data past the part
// (type 0 holds 2 KB: the start 1000h is past it already) is refused with
// the file's address, before anything reaches the part.
TEST_F(BatchTest, TheLogSaysWhatTheReadBackDid) {
    WriteFile("t.hex", HexRecord(0, Pattern(0x20)) + ":00000001FF\r\n");
    std::string log = Batch("comport = 1\nepromtype = 0\nfilename = t.hex\nepromprogram\n");
    EXPECT_NE(log.find("\nEpromVerify : Pass\n"), std::string::npos) << log;
    EXPECT_EQ(RunState.Running, 1);

    RunState.Verify = false;
    log = Batch("epromprogram\n");
    RunState.Verify = true;
    EXPECT_NE(log.find("\nEpromVerify : off (VELM_VERIFY=0)\n"), std::string::npos) << log;

    int64_t before = Model.logTotal;
    log = Batch("epromaddress = 1000\nepromprogram\n");
    EXPECT_EQ(RunState.Running, 0);
    // One line, and no key wait: nothing else in the log after the echo.
    EXPECT_EQ(log, "EpromAddress = 01000\nEpromProgram\nEprom non programmabile all' indirizzo 00000\n");
    EXPECT_NE(std::string(ConsoleCapturedStderr()).find("velm: T.HEX: dati oltre la fine dell' eprom all' indirizzo 00000\n"),
              std::string::npos)
        << ConsoleCapturedStderr();
    EXPECT_EQ(Model.logTotal, before + 1) << "only the beep before the run";
}

// Esc (or an ending signal) during programming: the run stops after the
// record in hand, the batch goes on as after any run Esc stopped, but the
// log says the part was not verified and no success beeps follow.
void FeedEscOnSecondBlock(const ModelCommand* command) {
    if (command->code == ProgCmdWriteBlock && Model.commandCounts[ProgCmdWriteBlock] == 2) KeyboardFeedText("\x1b");
}

TEST_F(BatchTest, AStoppedRunIsNotVerifiedAndNotGood) {
    std::string file;
    for (uint16_t at = 0; at < 0x100; at += 0x20) file += HexRecord(at, Pattern(0x20));
    WriteFile("t.hex", file + ":00000001FF\r\n");
    Model.onCommand = FeedEscOnSecondBlock;
    std::string log = Batch("comport = 1\nepromtype = 0\nfilename = t.hex\nepromprogram\n");
    Model.onCommand = nullptr;
    EXPECT_NE(log.find("\nEpromVerify : interrotto (non verificata)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Pass"), std::string::npos) << log;
    EXPECT_EQ(Model.commandCounts[ProgCmdWriteBlock], 2);
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 0);
    EXPECT_EQ(Model.beeps, 1);
    EXPECT_EQ(RunState.Running, 1);
}

TEST_F(BatchTest, ReadAndCompareFailures) {
    Batch("comport = 1\nblocklength = 20\n");
    // A file that cannot be created stops the batch.
    std::string log = Batch("filename = nodir\\x.bin\nepromread\nramon\n");
    EXPECT_EQ(log.substr(log.size() - 21), "Problemi con il file\n") << log;
    EXPECT_EQ(RunState.Running, 0);
    EXPECT_EQ(::Setup.RamOn, 0);

    // An over-current compare is shown and waited for; the batch goes on.
    RunState.Running = 1;
    Model.faults.overCurrent = true;
    KeyboardFeedText("a");
    log = Batch("epromcompare\nramon\n");
    EXPECT_NE(log.find("L' eprom assorbe troppa corrente Tasto > \nRamOn\n"), std::string::npos) << log;
    EXPECT_EQ(RunState.Running, 1);

    // The same on reading stops it.
    log = Batch("epromread\nramoff\n");
    EXPECT_EQ(log.substr(log.size() - 33), "L' eprom assorbe troppa corrente\n") << log;
    EXPECT_EQ(RunState.Running, 0);
    EXPECT_EQ(::Setup.RamOn, 1);

    // A compare that cannot use the RAM image (here the image is gone)
    // says so instead of passing for one that found nothing.
    RunState.Running = 1;
    Model.faults.overCurrent = false;
    int64_t reads = ModelLogCount(ProgCmdReadBlock);
    RamImageReset();
    log = Batch("epromcompare\n");
    EXPECT_NE(log.find("Problemi con i file\n"), std::string::npos) << log;
    EXPECT_EQ(ModelLogCount(ProgCmdReadBlock), reads);
    EXPECT_EQ(RunState.Running, 1);
}

TEST_F(BatchTest, VerifyIfEmpty) {
    Batch("comport = 1\n");
    EXPECT_EQ(Batch("verifyifempty\n"), "VerifyIfEmpty : Pass\n");

    Model.memory[0x3CD] = 0x12;
    KeyboardFeedText("q");
    EXPECT_EQ(Batch("verifyifempty\n"), "VerifyIfEmpty : not empty at address 003CD\nUn tasto per continuare >q\n");
    EXPECT_EQ(ModelLogCount(ProgCmd0C), 1);
    EXPECT_EQ(RunState.Running, 1);

    Model.faults.overCurrent = true;
    EXPECT_EQ(Batch("verifyifempty\nramon\n"), "VerifyIfEmpty : L' eprom assorbe troppa corrente\n");
    EXPECT_EQ(RunState.Running, 0);
}

TEST_F(BatchTest, FileAndImageFailuresAreReported) {
    EXPECT_EQ(Batch("filename = nodir\\x.bin\nfilewrite\n"), "FileName = NODIR\\X.BIN\nFileWrite\nProblemi con i file\n");
    EXPECT_STREQ(ConsoleCapturedStderr(), "velm: NODIR\\X.BIN: No such file or directory\n");
    FilesFailWritesAfter(0);
    EXPECT_EQ(Batch("ramclear\n"), "RamClear\nErrore di scrittura nel file temporaneo\n");
    FilesResetFaults();
    EXPECT_EQ(RunState.Running, 1);
    FilesFailCloses(1);
    EXPECT_EQ(Batch("ramon\n"), "RamOn\nProblemi con i file\n");
}

// What ends the batch before the end of the file is named on standard
// error with the file, the line and the word; the end of the file is not.
TEST_F(BatchTest, AStopBeforeTheEndIsNamed) {
    struct {
        const char* commands;
        const char* said;
    } cases[] = {
        {"ramon\n\nfilename = a.hex\n", ""},
        {"ramon\n  ; a comment\nramoff\n", "velm: job.cmd: riga 2: comando sconosciuto \";\"\n"},
        {"ramon\nramoff blink.hex\n", "velm: job.cmd: riga 2: comando sconosciuto \"blink.hex\"\n"},
        {"ramon\nstop", "velm: job.cmd: riga 2: \"stop\" senza fine riga, non eseguito\n"},
        {"ramon\nepromtype 0C\n", "velm: job.cmd: riga 2: manca il valore di \"epromtype\"\n"},
        {"pause = Inserire\n", "velm: job.cmd: riga 1: manca il valore di \"pause\"\n"},
        {"ramon\nram\x1b[2Jx\n", "velm: job.cmd: riga 2: comando sconosciuto \"ram?[2Jx\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands);
        Batch(c.commands);
        EXPECT_STREQ(ConsoleCapturedStderr(), c.said);
    }
}

}  // namespace
