// The menu loop with the in-process programmer model behind COM1: the port
// and speed entries that connect, and the device entries doing their work
// on the model's memory, with their messages and beeps; a calibration
// command that fails is reported and the menus go on.
#include <cstring>
#include <functional>

#include "dispatch_fixture.h"
#include "data/objfile.h"
#include "platform/environment.h"
#include "sim/model.h"
#include "sim/modelline.h"

namespace {

class MenuLoopLinked : public MenuLoopTest {
protected:
    void SetUp() override {
        MenuLoopTest::SetUp();
        ModelReset();
        UartUseLine(ModelUartLine());
    }

    // What the batch command comport leaves behind: the port taken over
    // and the programmer answering at 9600.
    void Connect() {
        OpenPort(Com1Base, 9600, &TakenOverState);
        ASSERT_TRUE(ChangeSpeed(9600));
        ::Setup.Connected = 1;
    }

    static void FillImage(uint32_t base, const std::string& bytes) {
        uint8_t page[256];
        for (size_t i = 0; i < bytes.size(); i++) {
            uint32_t a = base + static_cast<uint32_t>(i);
            ASSERT_TRUE(RamImageReadPage(a & ~0xFFu, page));
            page[a & 0xFF] = static_cast<uint8_t>(bytes[i]);
            ASSERT_TRUE(RamImageWritePage(a & ~0xFFu, page));
        }
    }
    static std::string Chip(uint32_t address, size_t n) {
        return std::string(reinterpret_cast<const char*>(Model.memory + address), n);
    }
};

TEST_F(MenuLoopLinked, PortAndSpeedFromTheMenusConnect) {
    KeyScript k;
    k.Entry(SSettings, 5).Entry(SSettings, 4).Entry(SSettings, 0).Pick(SSpeed, 1).Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(::Setup.Connected, 1);
    EXPECT_EQ(::Setup.SetSpeed, 19200);
    EXPECT_EQ(Model.speed, 19200);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Text(63, 20, 10), "19200 Baud");
}

TEST_F(MenuLoopLinked, SpeedSearchTellsTheSpeedFound) {
    ASSERT_TRUE(ModelSetSpeeds("9600,19200"));
    KeyScript k;
    k.Entry(SSettings, 5).Entry(SSettings, 4).Entry(SSettings, 0).Pick(SSpeed, 4).Ack().Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(::Setup.Connected, 1);
    EXPECT_EQ(messages_, std::vector<std::string>{"Velocita' impostata = 19200 Tasto >"});
}

TEST_F(MenuLoopLinked, TypeIsSentToTheProgrammer) {
    Connect();
    KeyScript k;
    k.Entry(SEprom, 0).Pick(STypes, 3).Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(::Setup.EpromType, 5);
    EXPECT_EQ(Model.type, 5);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(MenuLoopLinked, ProgramFromTheRamImage) {
    Connect();
    ::Setup.RamBaseAddress = 0x100;
    ::Setup.BlockLength = 6;
    ::Setup.RamTopAddress = 0x105;
    ::Setup.EpromAddress = 0x40;
    FillImage(0x100, "velm51");
    KeyScript k;
    k.Entry(SEprom, 1).Pick(SFrom, 0).Pad().Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Chip(0x40, 6), "velm51");
    EXPECT_EQ(Model.beeps, 5);  // one before, one after, then three
    // The success is said on the message line too, with the terminal bell.
    EXPECT_STREQ(LastNotice(), "Programmazione e verifica riuscite");
    EXPECT_EQ(ConsoleBellCount(), 1);
}

// With the read-back turned off the notice says the part is not verified.
TEST_F(MenuLoopLinked, ProgramWithoutReadBackSaysSo) {
    Connect();
    RunState.Verify = false;
    ::Setup.RamBaseAddress = 0x100;
    ::Setup.BlockLength = 6;
    ::Setup.RamTopAddress = 0x105;
    FillImage(0x100, "velm51");
    KeyScript k;
    k.Entry(SEprom, 1).Pick(SFrom, 0).Pad().Quit();
    bool inStep = Run(k);
    RunState.Verify = true;
    ASSERT_TRUE(inStep);
    EXPECT_EQ(Chip(0, 6), "velm51");
    EXPECT_STREQ(LastNotice(), "Programmazione riuscita, eprom non verificata (VELM_VERIFY=0)");
}

// Esc taken by the run's first poll: the part holds one block of the six,
// so it is not read back and gets no success beeps, only the one before.
TEST_F(MenuLoopLinked, AStoppedRunIsNoGoodPart) {
    Connect();
    ::Setup.RamBaseAddress = 0x100;
    ::Setup.RamTopAddress = 0x1BF;
    FillImage(0x100, std::string(0xC0, 'v'));
    KeyScript k;
    k.Entry(SEprom, 1).Pick(SFrom, 0).Esc().Pad().Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Chip(0x20, 1), "\xFF");
    EXPECT_EQ(Model.commandCounts[ProgCmdReadBlock], 0);
    EXPECT_EQ(Model.beeps, 1);
    EXPECT_STREQ(LastNotice(), "Interrotto: eprom non verificata");
    EXPECT_EQ(ConsoleBellCount(), 0);
    // No bar and no count over it are left behind.
    EXPECT_EQ(Row(BarRow).substr(1, 78), std::string(78, ' '));
    EXPECT_EQ(Row(BarTitleRow).substr(1, 78), std::string(78, ' '));
}

// Data past the part (40h bytes from 1FE0h on an 8 KB type): one message
// with the RAM address, the line on standard error, and nothing sent but
// the beep before.
TEST_F(MenuLoopLinked, DataPastThePartIsOneMessage) {
    Connect();
    ::Setup.EpromType = 8;  // 16 KB: 20h of the 40h bytes lie past it
    ::Setup.RamBaseAddress = 0x100;
    ::Setup.RamTopAddress = 0x13F;
    ::Setup.EpromAddress = 0x3FE0;
    KeyScript k;
    k.Entry(SEprom, 1).Pick(SFrom, 0).Ack().Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(messages_, std::vector<std::string>{"Errore di programmazione all' indirizzo 00120 Tasto >"});
    EXPECT_NE(std::string(ConsoleCapturedStderr()).find("velm: RAM: dati oltre la fine dell' eprom all' indirizzo 00120\n"),
              std::string::npos)
        << ConsoleCapturedStderr();
    EXPECT_EQ(Model.commandCounts[ProgCmdWriteBlock], 0);
    EXPECT_EQ(Model.beeps, 1);
}

TEST_F(MenuLoopLinked, ProgramFromTheFileNamedInThePrompt) {
    Connect();
    SetName(::Setup.FileName, "TEST.HEX");
    WriteFile("TEST.BIN", "ABC");
    KeyScript k;
    k.Entry(SEprom, 1).Pick(SFrom, 1).Text("TEST.BIN\r").Pad().Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(RunState.FileKind, KindBin);
    EXPECT_EQ(Chip(0, 4), std::string("ABC\xFF", 4));
}

// A name that says nothing: whole record text is programmed as records,
// with the note on standard error; record text that does not read is a
// syntax problem and nothing is sent.
TEST_F(MenuLoopLinked, ProgramFromAFileWhoseNameSaysNothing) {
    Connect();
    WriteFile("FW.TXT", ":03000000020006F5\n:00000001FF\n");
    KeyScript k;
    k.Entry(SEprom, 1).Pick(SFrom, 1).Text("FW.TXT\r").Pad().Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Chip(0, 4), std::string("\x02\x00\x06\xFF", 4));
    EXPECT_NE(std::string(ConsoleCapturedStderr()).find("velm: FW.TXT: letto come Intel HEX\n"), std::string::npos)
        << ConsoleCapturedStderr();
}

TEST_F(MenuLoopLinked, RecordTextThatDoesNotReadIsNeverBurnt) {
    Connect();
    WriteFile("FW.TXT", ":03000000020006F6\n:00000001FF\n");
    KeyScript k;
    k.Entry(SEprom, 1).Pick(SFrom, 1).Text("FW.TXT\r").Ack().Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(messages_, std::vector<std::string>{"Problemi di sintassi nel file  Tasto >"});
    EXPECT_EQ(Model.commandCounts[ProgCmdWriteBlock], 0);
    EXPECT_NE(std::string(ConsoleCapturedStderr()).find("velm: FW.TXT: testo di record non valido (riga 1: checksum "
                                                        "errato): per usarlo come binario rinominarlo in .bin\n"),
              std::string::npos)
        << ConsoleCapturedStderr();
}

TEST_F(MenuLoopLinked, ProgramFromAMissingFile) {
    Connect();
    KeyScript k;
    k.Entry(SEprom, 1).Pick(SFrom, 1).Text("MANCA.HEX\r").Ack().Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(messages_, std::vector<std::string>{"Problemi con il file  Tasto >"});
}

TEST_F(MenuLoopLinked, ReadIntoTheRamImageThenCompare) {
    Connect();
    std::memcpy(Model.memory + 0x20, "firmware", 8);
    ::Setup.EpromAddress = 0x20;
    ::Setup.RamBaseAddress = 0x1000;
    ::Setup.BlockLength = 8;
    ::Setup.RamTopAddress = 0x1007;
    KeyScript k;
    k.Entry(SEprom, 6).Pick(SInto, 0).Pad().Entry(SEprom, 7).Pad().Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_TRUE(messages_.empty());
    for (int i = 0; i < 8; i++) EXPECT_EQ(ImageByte(0x1000 + i), static_cast<uint8_t>("firmware"[i]));
    EXPECT_EQ(ModelLogCount(ProgCmdReadBlock) > 0, true);
    EXPECT_EQ(Model.beeps, 1 + 2 + 1 + 2);
    EXPECT_STREQ(LastNotice(), "Confronto: nessuna differenza");
    EXPECT_EQ(ConsoleBellCount(), 2);  // the read's and the compare's
}

// The read's second block reaches the programmer as a WriteBlock, which
// burns the 02h that asks for the block's first byte into the part: the
// read names the stretch on the message line, never "Lettura completata".
TEST_F(MenuLoopLinked, AReadTakenAsAWriteNamesTheStretch) {
    Connect();
    std::memset(Model.memory + 0x20, 0x5A, 0x40);
    ::Setup.EpromAddress = 0x20;
    ::Setup.RamBaseAddress = 0x1000;
    ::Setup.BlockLength = 0x40;
    ::Setup.RamTopAddress = 0x103F;
    Model.faults.turns[0] = ModelTurn{ProgCmdReadBlock, ProgCmdWriteBlock, 2, true, 0};
    KeyScript k;
    k.Entry(SEprom, 6).Pick(SInto, 0).Pad().Ack().Ack().Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(Model.memory[0x40], 0x5A & 0x02);
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back(), "Eprom forse scritta da una richiesta alterata a 00040-00041 Tasto >");
    EXPECT_STRNE(LastNotice(), "Lettura completata");
}

TEST_F(MenuLoopLinked, AReadSaysItIsComplete) {
    Connect();
    ::Setup.BlockLength = 8;
    ::Setup.RamTopAddress = 7;
    KeyScript k;
    k.Entry(SEprom, 6).Pick(SInto, 0).Pad().Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_STREQ(LastNotice(), "Lettura completata");
}

// A compare that cannot use the RAM image (the range runs past its end)
// is told, never taken for a pass; nothing is read from the part.
TEST_F(MenuLoopLinked, CompareWithoutTheImageSaysSo) {
    Connect();
    ::Setup.RamBaseAddress = 0x7FFF0;
    ::Setup.BlockLength = 0x20;
    KeyScript k;
    k.Entry(SEprom, 7).Pad().Ack().Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(messages_, std::vector<std::string>{"Problemi con i file Tasto >"});
    EXPECT_EQ(ModelLogCount(ProgCmdReadBlock), 0);
}

TEST_F(MenuLoopLinked, BlankCheckReportsBlankAndNotBlank) {
    Connect();
    KeyScript k;
    k.Entry(SEprom, 2).Ack().Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(messages_, std::vector<std::string>{"Eprom vuota  Tasto >"});

    Model.memory[0x123] = 0x00;
    messages_.clear();
    DispatchReset();
    KeyScript again;
    again.Entry(SEprom, 2).Ack().Quit();
    ASSERT_TRUE(Run(again));
    EXPECT_EQ(messages_, std::vector<std::string>{"Eprom non vuota all' indirizzo 00123 Tasto >"});
    EXPECT_EQ(ModelLogCount(ProgCmd0C), 1);
}

TEST_F(MenuLoopLinked, CalibrationSendsItsSettingThenCommand0C) {
    Connect();
    KeyScript k;
    k.Entry(SSettings, 6).Pick(SCalib, 5).Ack();
    k.Entry(SSettings, 6).Esc();  // no choice: only 0Ch
    k.Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(Model.calibration, 0x3A);
    EXPECT_EQ(ModelLogCount(ProgCmdCalibration), 1);
    EXPECT_EQ(ModelLogCount(ProgCmd0C), 2);
    EXPECT_EQ(messages_, std::vector<std::string>{"A taratura effettuata ... Tasto >"});
}

TEST_F(MenuLoopLinked, FailedCalibrationIsReportedAndTheMenusGoOn) {
    Connect();
    Model.faults.silent = true;
    KeyScript k;
    k.Entry(SSettings, 6).Pick(SCalib, 0).Ack().Ack();
    k.Entry(SSettings, 2);  // the menus still answer
    k.Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(RunState.Running, 1);
    EXPECT_EQ(::Setup.SwapFf, 0);
    EXPECT_EQ(messages_, (std::vector<std::string>{"A taratura effettuata ... Tasto >",
                                                   "Errore di comunicazione!  Tasto >"}));
}

TEST_F(MenuLoopLinked, ResynchroniseTellsTheSpeedAndBeeps) {
    Connect();
    KeyScript k;
    k.Entry(SFile, 3).Ack().Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(Model.resyncs, 1);
    EXPECT_EQ(Model.beeps, 3);
    EXPECT_EQ(messages_, std::vector<std::string>{"Velocita' impostata = 57600 Tasto >"});
}

TEST_F(MenuLoopLinked, ProgrammerCommandEntries) {
    Connect();
    KeyScript k;
    k.Entry(SEprom, 8).Entry(SEprom, 9).Entry(SEprom, 10).Entry(SEprom, 11).Entry(SSettings, 7).Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(ModelLogCount(ProgCmd0E), 1);
    EXPECT_EQ(ModelLogCount(ProgCmd0F), 1);
    EXPECT_EQ(ModelLogCount(ProgCmd12), 1);
    EXPECT_EQ(ModelLogCount(ProgCmdSignature), 1);
    EXPECT_EQ(ModelLogCount(ProgCmdInfo), 1);
    EXPECT_EQ(Text(41, 22, 8), "89870000");
}

// ---- a programmer that stops answering, or a device that draws too much ----

struct FailureCase {
    const char* name;
    bool overCurrent;  // else the programmer falls silent
    std::function<void(KeyScript&)> keys;
    std::vector<std::string> messages;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// A resynchronisation on a silent line finds no speed and says so (never
// "Velocita' impostata", as if one had been set), and the entry goes on to
// its own report.
const char* const Resynchronised = "Il programmatore non risponde Tasto >";

const FailureCase FailureCases[] = {
    {"TypeNotTaken", false, [](KeyScript& k) { k.Entry(SEprom, 0).Pick(STypes, 1).Ack().Ack().Ack(); },
     {"Problemi di comunicazione ! Tasto >", Resynchronised, "Errore non recuperabile.  Tasto >"}},
    {"BlankCheckUnanswered", false, [](KeyScript& k) { k.Entry(SEprom, 2).Ack().Ack().Ack().Ack(); },
     {Resynchronised, "Problemi di comunicazione col ZDV! Tasto >", "Problemi anche col Beep! Tasto >",
      "Problemi di comunicazione col programmatore Tasto >"}},
    {"ResynchronisationFails", false, [](KeyScript& k) { k.Entry(SFile, 3).Ack().Ack().Ack(); },
     {Resynchronised, "Problemi anche col Beep! Tasto >", "Errore di risincronizzazione ! Tasto >"}},
    {"ReadOverCurrent", true, [](KeyScript& k) { k.Entry(SEprom, 6).Pick(SInto, 0).Pad(); },
     {"L' eprom assorbe troppa corrente Tasto >"}},
    {"CompareOverCurrent", true, [](KeyScript& k) { k.Entry(SEprom, 7).Pad(); },
     {"L' eprom assorbe troppa corrente Tasto >"}},
};

class MenuLoopFailing : public MenuLoopLinked, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MenuLoopFailing, ReportsAndGoesOn) {
    const FailureCase& c = GetParam();
    Connect();
    ::Setup.BlockLength = 0x40;
    ::Setup.RamTopAddress = 0x3F;
    if (c.overCurrent) {
        Model.faults.overCurrent = true;
    } else {
        Model.faults.silent = true;
    }
    KeyScript k;
    c.keys(k);
    k.Quit();
    ASSERT_TRUE(Run(k));
    EXPECT_EQ(messages_, c.messages);
    EXPECT_EQ(RunState.Running, 1);
}

INSTANTIATE_TEST_SUITE_P(All, MenuLoopFailing, ::testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
