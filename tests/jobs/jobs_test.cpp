// What a one-line job tells a script for each outcome of the operations
// layer: the exit status and the one line on standard error. A script
// stops on the status, so a part that failed must never end with 0, and a
// fault of the line never with the part's 1.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "jobs/jobs.h"
#include "link/commands.h"
#include "ops/operations.h"

namespace {

// An index into the part table, whose entry gives the "Intel 87C52" that opens the lines about the
// part.
constexpr int16_t Intel87C52 = 4;
// Written out as a number because the expected status depends on it: 128 + 15 = 143, as signal 2
// gives 130.
constexpr int SigTerm = 15;

// One outcome with all that can change its verdict, then the status and line expected. Rows
// sharing an outcome differ in a single input, such as the flags or the shown text, and so pin
// down which source of the reason wins.
struct Row {
    const char* name;
    Outcome outcome;
    uint32_t address;     // the operation's address
    // With no file here the verdict falls back on the job's own file name for a file problem:
    // FileProblemUnnamed expects "job.ihx". Outcomes about the part name the part instead.
    const char* what;     // the operation's file (nullptr: none)
    const char* reason;   // and its reason
    // Where the operation showed a text, the line repeats it. The rows ending in Unshown leave it
    // empty and expect a general sentence for the same outcome.
    const char* message;  // the last text the operation showed
    // Over-current takes the place of the address in the line when programming or reading back
    // failed. The 02h of StatusFlags changes nothing: that outcome reads as a lost programmer.
    uint8_t flags;        // the status flags the operation gives
    // Kept apart from the number because the verdict needs only the fact. It overrides even Done:
    // DoneThenASignal must not end with 0, since the part is then reported as not verified.
    bool ended;           // an ending signal came
    // Used only for the exit status. With 0, an interrupted job ends with 1 and not with 128 + 0,
    // as StoppedWithoutASignal shows.
    int signal;           // the signal, for the status
    // 0 for success, 1 for a fault of the part, 2 for the file or the RAM image, 3 for the
    // programmer or its line, and 128 plus the signal after an interruption. StoppedWithoutASignal
    // is the exception, with 1.
    int status;
    // Compared whole, so a change of wording, accent or spacing in a message fails its row.
    const char* line;     // "" when nothing is said
};

// The rows using this text give 0 as the operation's address, so the 010A5 in their lines can only
// have come from the text itself.
constexpr const char* CompareText = "Errore di confronto all' indirizzo 010A5";

// clang-format off
const Row Rows[] = {
    {"Done",                 Outcome::Done,             0,      nullptr, "", "", 0, false, 0, 0, ""},
    {"DoneNotReadBack",      Outcome::DoneNotReadBack,  0,      nullptr, "", "", 0, false, 0, 0, ""},
    {"DoneThenASignal",      Outcome::Done,             0,      nullptr, "", "", 0, true, SigTerm, 143,
        "velm: Intel 87C52: interrotto da un segnale: la parte non e' verificata"},
    {"Stopped",              Outcome::Stopped,          0,      nullptr, "", "", 0, true, 2, 130,
        "velm: Intel 87C52: interrotto da un segnale: la parte non e' verificata"},
    {"StoppedWithoutASignal", Outcome::Stopped,         0,      nullptr, "", "", 0, false, 0, 1,
        "velm: Intel 87C52: interrotto da un segnale: la parte non e' verificata"},
    {"NotConnected",         Outcome::NotConnected,     0,      nullptr, "", "", 0, false, 0, 3,
        "velm: Intel 87C52: il programmatore non risponde piu' (comunicazione interrotta)"},
    {"NoData",               Outcome::NoData,           0,      "fw.ihx", "No such file or directory", "", 0, false, 0, 2,
        "velm: fw.ihx: No such file or directory"},
    {"Syntax",               Outcome::Syntax,           0,      "fw.ihx", "errore di sintassi", "", 0, false, 0, 2,
        "velm: fw.ihx: errore di sintassi"},
    {"BeyondPart",           Outcome::BeyondPart,       0x1000, "fw.ihx", "dati oltre la fine dell' eprom all' indirizzo 01000",
        "", 0, false, 0, 2, "velm: fw.ihx: dati oltre la fine dell' eprom all' indirizzo 01000"},
    {"FileProblemUnnamed",   Outcome::FileProblem,      0,      nullptr, "", "", 0, false, 0, 2,
        "velm: job.ihx: lettura non riuscita"},
    {"RamImageProblem",      Outcome::RamImageProblem,  0,      nullptr, "", "", 0, false, 0, 2,
        "velm: Intel 87C52: immagine della RAM non accessibile"},
    {"NoAccess",             Outcome::NoAccess,         0,      nullptr, "", "", 0, false, 0, 2,
        "velm: Intel 87C52: immagine della RAM non accessibile"},
    {"WriteFailed",          Outcome::WriteFailed,      0,      nullptr, "", "", 0, false, 0, 2,
        "velm: Intel 87C52: immagine della RAM non accessibile"},
    {"LinkLost",             Outcome::LinkLost,         0,      nullptr, "", "", 0, false, 0, 3,
        "velm: Intel 87C52: il programmatore non risponde piu' (comunicazione interrotta)"},
    {"ProgramFailed",        Outcome::ProgramFailed,    0x8123, nullptr, "", "", 0, false, 0, 1,
        "velm: Intel 87C52: Eprom non programmabile all' indirizzo 00123"},
    {"ProgramFailedOverCurrent", Outcome::ProgramFailed, 0x123, nullptr, "", "", StatusOverCurrent, false, 0, 1,
        "velm: Intel 87C52: L' eprom assorbe troppa corrente"},
    {"ReadBackLinkLost",     Outcome::ReadBackLinkLost, 0,      nullptr, "", "", 0, false, 0, 3,
        "velm: Intel 87C52: il programmatore non risponde piu' (comunicazione interrotta)"},
    {"ReadBackFailed",       Outcome::ReadBackFailed,   0x0456, nullptr, "", "", 0, false, 0, 1,
        "velm: Intel 87C52: Eprom non programmabile all' indirizzo 00456"},
    {"ReadBackFailedOverCurrent", Outcome::ReadBackFailed, 0x456, nullptr, "", "", StatusOverCurrent, false, 0, 1,
        "velm: Intel 87C52: L' eprom assorbe troppa corrente"},
    {"ReadBackDiffers",      Outcome::ReadBackDiffers,  0,      nullptr, "", CompareText, 0, false, 0, 1,
        "velm: Intel 87C52: Errore di confronto all' indirizzo 010A5"},
    {"ReadBackDiffersUnshown", Outcome::ReadBackDiffers, 0,     nullptr, "", "", 0, false, 0, 1,
        "velm: Intel 87C52: la rilettura non corrisponde al file"},
    {"OverCurrent",          Outcome::OverCurrent,      0,      nullptr, "", "", 0, false, 0, 1,
        "velm: Intel 87C52: L' eprom assorbe troppa corrente"},
    {"WrongPart",            Outcome::WrongPart,        0,      nullptr, "", "Eprom diversa dal tipo scelto", 0, false, 0, 1,
        "velm: Intel 87C52: Eprom diversa dal tipo scelto"},
    {"WrongPartUnshown",     Outcome::WrongPart,        0,      nullptr, "", "", 0, false, 0, 1,
        "velm: Intel 87C52: la firma non corrisponde al tipo (-F per forzare)"},
    {"Differs",              Outcome::Differs,          0,      nullptr, "", CompareText, 0, false, 0, 1,
        "velm: Intel 87C52: Errore di confronto all' indirizzo 010A5"},
    {"DiffersUnshown",       Outcome::Differs,          0,      nullptr, "", "", 0, false, 0, 1,
        "velm: Intel 87C52: il contenuto differisce dal file"},
    {"NotBlank",             Outcome::NotBlank,         0x0123, nullptr, "", "", 0, false, 0, 1,
        "velm: Intel 87C52: non vuota all' indirizzo 00123"},
    {"StatusFlags",          Outcome::StatusFlags,      0,      nullptr, "", "", 0x02, false, 0, 3,
        "velm: Intel 87C52: il programmatore non risponde piu' (comunicazione interrotta)"},
    {"NoStatus",             Outcome::NoStatus,         0,      nullptr, "", "", 0, false, 0, 3,
        "velm: Intel 87C52: il programmatore non risponde piu' (comunicazione interrotta)"},
    {"NoAnswer",             Outcome::NoAnswer,         0,      nullptr, "", "", 0, false, 0, 3,
        "velm: Intel 87C52: il programmatore non risponde piu' (comunicazione interrotta)"},
};
// clang-format on

// A failing row is named by its name, not its bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Each row becomes a test of its own, so one wrong verdict does not hide the others and can be run
// alone by its name.
class Verdicts : public ::testing::TestWithParam<Row> {};

// Two steps are checked together: the result becomes a verdict, and the verdict with the signal
// becomes the status. ProgramFailed at 0x8123, for example, must give status 1 and a line with
// 00123, so the top address bit must not reach the user.
TEST_P(Verdicts, GiveTheStatusAndTheLine) {
    const Row& row = GetParam();
    // Zeroed first, so that fields no row sets cannot sway the verdict.
    OpResult r{};
    r.outcome = row.outcome;
    r.address = row.address;
    r.what = row.what;
    r.flags = row.flags;
    // The reason is a fixed array inside the result, so the text is copied in, cut to fit and
    // always terminated.
    std::snprintf(r.reason, sizeof r.reason, "%s", row.reason);
    JobVerdict v = JobVerdictOf(r, Intel87C52, "job.ihx", row.message, row.ended);
    // EXPECT and not ASSERT, so that a wrong status still lets the line be compared.
    EXPECT_EQ(JobExitStatus(v.outcome, row.signal), row.status);
    // An empty name is how a verdict says that nothing is to be printed, and the row then expects
    // "". Otherwise the line is put together here: "fw.ihx" and "errore di sintassi" give "velm:
    // fw.ihx: errore di sintassi".
    std::string line = v.what[0] == '\0' ? "" : std::string("velm: ") + v.what + ": " + v.reason;
    EXPECT_EQ(line, row.line);
}

// The row's name becomes part of the test's name. GoogleTest accepts only letters, digits and
// underscores there and wants no duplicates, so a new row needs a unique name without blanks or
// dashes.
INSTANTIATE_TEST_SUITE_P(EveryOutcome, Verdicts, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
