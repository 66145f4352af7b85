// One job of the command line, one call per operation: take the programmer
// (a serial device or the built-in simulated one), program a file with its
// read-back, read the part into a file, compare it with a file, blank-check
// it, identify it, and give everything back. Each call says what became of
// it in a typed outcome, names on standard error what failed and why, and
// fills a record for the caller's result line; none prompts or waits for a
// key.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/setup.h"
#include "platform/files.h"

#include "ops/partcheck.h"

enum class JobOutcome : int16_t {
    Done = 0,
    PartFailed,    // a difference, not blank, a byte that will not program, over-current
    BadInput,      // a file that cannot be read, written or is invalid
    NoProgrammer,  // device missing, busy, not a terminal, no answer, link lost
    Stopped,       // an ending signal stopped it; the part is not verified
};

// The exit statuses a script tests.
// clang-format off
constexpr int ExitDone         = 0;
constexpr int ExitPartFailed   = 1;
constexpr int ExitBadInput     = 2;
constexpr int ExitNoProgrammer = 3;
constexpr int ExitSignalBase   = 128;  // + the signal that ended the job
// clang-format on

// The exit status for a job's outcome; signal: the ending signal that
// stopped it (0: none, which leaves a stopped job a failed one).
int JobExitStatus(JobOutcome outcome, int signal);

// What the job says of an operation: its exit class and, when something
// failed, the line on standard error ("velm: " what ": " reason).
struct JobVerdict {
    JobOutcome outcome;
    char what[NameSize];  // "" when there is nothing to tell
    char reason[FileProblemMax + 64];
};
// The verdict on an outcome of the operations layer. type: the part;
// name: the job's file; message: the last text the operation showed ("":
// none); ended: an ending signal came, which stops the job whatever the
// outcome.
JobVerdict JobVerdictOf(const OpResult& r, int16_t type, const char* name, const char* message, bool ended);

struct JobPort {
    const char* device;    // nullptr: the device named at start, else /dev/ttyS0
    bool simulated;        // the in-process programmer instead of a device
    const char* simImage;  // its memory kept in this file (nullptr: none)
    int32_t speed;         // 0: the fastest the programmer takes
    const char* trace;     // wire trace file (nullptr: the one named at start)
    const char* simTray;   // the simulated programmer's tray of parts (nullptr: one part)
};

// What the look at a part before programming found (CheckImageFits).
struct JobFit {
    FitOutcome outcome;
    uint32_t address;  // CannotTake: the first address, with both bytes
    uint8_t fileByte;
    uint8_t partByte;
    uint32_t cannot;   // bytes the part cannot take
    uint32_t differ;   // bytes the part does not hold yet
};

// What an operation did, for the result line.
struct JobReport {
    uint32_t bytes;      // data bytes programmed, read, compared
    uint32_t address;    // first device address of the data
    bool verified;       // the read-back (or the second read) agreed
    char text[300];      // identify: what the programmer said
    int16_t foundType;   // identify: the table's type for the signature read
    JobFit fit;          // program: what the part held before
};

// The range and settings every operation is given.
struct JobPart {
    int16_t type;        // device-type code
    uint32_t address;    // first device address (-a)
    uint32_t length;     // bytes for a read (0: to the part's end)
};

// Start of the job: nominal timing, the image in memory, the keyboard left
// alone (an ending signal is the only key), messages and bar through the
// caller's sink. False when the image cannot be made.
// bar: the caller's drawing of begin, step and end (nullptr: none).
struct ProgressSink;
bool JobStart(const ProgressSink* bar);
JobOutcome JobConnect(const JobPort* port);
// The part in the socket taken out and the next one put in: the simulated
// programmer's tray moves on; at a real programmer the user has done it.
void JobNextPart();
// The speed the link runs at after JobConnect.
int32_t JobSpeed();
// Programmer back to 9600, device given back with its settings, the
// simulated memory saved (replacing its file whole). Safe to call more than
// once and without a port. False when the memory could not be saved.
bool JobEnd();

// kind: a read kind the file was resolved to (ReadKindOf, ResolveReadKind).
// The file's data records: readable, valid, within the part. Reported on
// standard error when not (BadInput). bytes: data bytes it holds; first,
// last (when given): the lowest and highest device address of its data.
JobOutcome JobCheckFile(const char* name, int16_t kind, const JobPart* part, uint32_t* bytes,
                        uint32_t* first = nullptr, uint32_t* last = nullptr);
// A file to program or compare has passed JobCheckFile, which gave bytes;
// the operation reads it again only to do its work.
JobOutcome JobProgram(const char* name, int16_t kind, uint32_t bytes, const JobPart* part, bool verify,
                      JobReport* report);
// format: "ihex", "srec", "bin", or nullptr for the name's own format.
JobOutcome JobRead(const char* name, const char* format, const JobPart* part, bool twice, JobReport* report);
JobOutcome JobCompare(const char* name, int16_t kind, uint32_t bytes, const JobPart* part, JobReport* report);
JobOutcome JobBlankCheck(const JobPart* part, JobReport* report);
// Before programming: the part check, the blank check and, for a part
// that is not blank, whether it can take the file (refused, naming the
// first address and both bytes, when it cannot). Writes nothing.
JobOutcome JobCheckFit(const char* name, int16_t kind, const JobPart* part, JobFit* fit);
// The part check alone (CheckPartInSocket): the part held to its type.
JobOutcome JobPartInSocket(const JobPart* part, uint8_t* signature);
// -p auto: the type whose signature the part in the socket answers with.
// PartFailed (named on standard error) for an empty socket, a signature of
// no known type or of more than one.
JobOutcome JobProbeType(int16_t* type);
JobOutcome JobIdentify(const JobPart* part, JobReport* report);

// Maker and name of the part ("Intel 87C52") into out.
const char* JobPartName(int16_t type, char* out, size_t size);
