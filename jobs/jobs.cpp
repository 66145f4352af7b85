// The command line's job layer: each operation of a one-line job as one
// call into the operations layer (the one under the batch and the menus,
// with its beeps turned off), its outcome typed for the exit status; the
// connection at the job's speed and the way back to 9600 are the job's
// own, as a script needs neither the echo test at 9600 nor the beeps. The RAM image lives in memory, so a job leaves nothing in
// its folder and jobs on different ports run side by side. Nothing here
// waits for a key: a message an operation would show is kept for the line
// on standard error, and a retry prompt is answered "no", since a script
// has no one to ask.
#include "jobs/jobs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/devicetypes.h"
#include "common/hextext.h"
#include "common/setup.h"
#include "data/objfile.h"
#include "data/filekind.h"
#include "data/objwriter.h"
#include "data/ramimage.h"
#include "link/devopsshared.h"
#include "ops/operations.h"
#include "ops/programmer.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/uart.h"
#include "sim/model.h"
#include "sim/modelline.h"
#include "common/frontend.h"
#include "jobs/clibar.h"
#include "ui/textfront.h"
#include "ui/progress.h"

namespace {

// clang-format off
constexpr uint32_t SecondReadBase   = 0x40000;  // RAM image half of the second read
constexpr int      SignatureBytes   = 4;
constexpr int      MessageMax       = 160;
// clang-format on

struct JobStateRecord {
    const ProgressSink* bar;
    char message[MessageMax];  // the last text an operation would have shown
    bool simulated;
    char simImage[NameSize];
    char device[NameSize];
};

JobStateRecord Job;

uint8_t PartBytes[RamImageSize / 2];

void BarBegin() {
    if (Job.bar != nullptr) Job.bar->begin();
}
void BarStep(int32_t cells) {
    if (Job.bar != nullptr) Job.bar->step(cells);
}
void BarEnd() {
    if (Job.bar != nullptr) Job.bar->end();
}
int KeepMessage(const char* text) {
    // The retry prompt asks the user; the answer of a script is no.
    if (std::strncmp(text, "<Enter>", 7) != 0) std::snprintf(Job.message, sizeof Job.message, "%s", text);
    return KeyEsc;
}

// The operations' progress in bar cells, as the bar counts them.
void JobProgress(ProgressPhase phase, int64_t done, int64_t total) {
    switch (phase) {
        case ProgressPhase::Begin: BarBegin(); break;
        case ProgressPhase::Step: BarStep(BarTarget(done, total)); break;
        case ProgressPhase::End: BarEnd(); break;
        default: break;
    }
}
bool NoRetry() { return false; }
void NoCount(RunCounted, int64_t, int64_t) {}

// The displays in the batch log's form: the log is standard error with -v
// and nowhere otherwise.
const FrontEnd JobFront = {JobProgress,         KeepMessage,            NoRetry,
                           TextFrontEnd.signature, TextFrontEnd.information, TextFrontEnd.speedLine,
                           TextFrontEnd.readBack,  TextFrontEnd.replyPlace,  NoCount};

void PartProblem(int16_t type, const char* reason) {
    char name[64];
    ReportProblem(JobPartName(type, name, sizeof name), reason);
}

void AddressProblem(int16_t type, const char* text, uint32_t address) {
    char line[96];
    AddressMessage(line, text, address, type);
    PartProblem(type, line);
}

// What the last message said, or the fallback when there was none.
void MessageProblem(int16_t type, const char* fallback) {
    PartProblem(type, Job.message[0] != '\0' ? Job.message : fallback);
}

JobOutcome LinkLost(int16_t type) {
    PartProblem(type, "il programmatore non risponde piu' (comunicazione interrotta)");
    return JobOutcome::NoProgrammer;
}

JobOutcome StoppedBySignal(int16_t type) {
    PartProblem(type, "interrotto da un segnale: la parte non e' verificata");
    return JobOutcome::Stopped;
}

// A failed status after an operation: over-current or the address named.
JobOutcome OverCurrent(int16_t type) {
    PartProblem(type, "L' eprom assorbe troppa corrente");
    return JobOutcome::PartFailed;
}

void Select(const JobPart* part) {
    Setup.EpromType = part->type;
    Setup.EpromAddress = part->address & 0x7FFFF;
    Job.message[0] = '\0';
}

bool LoadSimImage() {
    if (Job.simImage[0] == '\0' || FileSize(Job.simImage) < 0) return true;
    int h = HandleOpen(Job.simImage, OpenForRead);
    int32_t n = h < 0 ? -1 : HandleRead(h, Model.memory, ModelMemorySize);
    if (h >= 0) HandleClose(h);
    if (n < 0) {
        ReportProblem(Job.simImage, std::strerror(errno));
        return false;
    }
    return true;
}

void SaveSimImage() {
    if (!Job.simulated || Job.simImage[0] == '\0') return;
    int h = HandleOpen(Job.simImage, OpenCreate);
    int32_t n = h < 0 ? -1 : HandleWrite(h, Model.memory, ModelMemorySize);
    bool closed = h >= 0 && HandleClose(h) == 0;
    if (n != ModelMemorySize || !closed) ReportProblem(Job.simImage, "scrittura non riuscita");
}

}  // namespace

const char* JobPartName(int16_t type, char* out, size_t size) {
    size_t makerLength = 0, nameLength = 0;
    const char* name = nullptr;
    EpromMakerAndName(type, &makerLength, &name, &nameLength);
    // Maker and name with the blank between them, as the description has.
    std::snprintf(out, size, "%.*s", static_cast<int>(static_cast<size_t>(name - EpromDescription(type)) + nameLength),
                  EpromDescription(type));
    return out;
}


bool JobStart(const ProgressSink* bar) {
    Job = JobStateRecord{};
    Job.bar = bar;
    // On Linux the receive time-outs run on the clock; the countdown that
    // measures the machine would only cost the job its start.
    ProgrammerTimingNominal();
    // Standard input stays the script's: only an ending signal stops a run.
    KeyboardUse(KeysFromFeed);
    FrontEndUse(&JobFront);
    // No one at the bench to hear them, and their waits cost the job time.
    Ops.beeps = false;
    Setup.BatchMode = 1;
    return RamImageCreateUnnamed();
}

JobOutcome JobConnect(const JobPort* port) {
    Job.simulated = port->simulated;
    std::snprintf(Job.simImage, sizeof Job.simImage, "%s", port->simImage != nullptr ? port->simImage : "");
    if (port->trace != nullptr) EnvironmentSet("VELM_TRACE", port->trace);
    if (port->simulated) {
        // The built-in programmer has no line to trace; said, so that an
        // empty trace is not taken for a job that sent nothing.
        if (port->trace != nullptr) ReportProblem(port->trace, "nessuna traccia con -P sim (nessuna linea seriale)");
        ModelReset();
        if (!LoadSimImage()) return JobOutcome::BadInput;
        UartUseLine(ModelUartLine());
        std::snprintf(Job.device, sizeof Job.device, "%s", "sim");
    } else {
        if (port->device != nullptr) EnvironmentSet("VELM_COM1", port->device);
        const char* device = EnvironmentValue("VELM_COM1");
        std::snprintf(Job.device, sizeof Job.device, "%s", device != nullptr && device[0] != '\0' ? device : "/dev/ttyS0");
    }
    ConnectOutcome connected = ProgrammerConnect(port->speed);
    // The device's own reason (missing, busy, not a terminal) is on
    // standard error already.
    if (connected == ConnectOutcome::NoDevice) return JobOutcome::NoProgrammer;
    if (connected == ConnectOutcome::Stopped) return JobOutcome::Stopped;
    if (connected == ConnectOutcome::NoAnswer) {
        char reason[96];
        if (port->speed != 0)
            std::snprintf(reason, sizeof reason, "il programmatore non risponde a %ld baud",
                          static_cast<long>(port->speed));
        else
            std::snprintf(reason, sizeof reason, "il programmatore non risponde");
        ReportProblem(Job.device, reason);
        return JobOutcome::NoProgrammer;
    }
    return JobOutcome::Done;
}

int32_t JobSpeed() { return Setup.SetSpeed; }

void JobEnd() {
    ProgrammerDisconnect();
    SaveSimImage();
    Job.simulated = false;
    RamImageDiscard();
    RamImageRelease();
}

JobOutcome JobCheckFile(const char* name, int16_t kind, const JobPart* part, uint32_t* bytes) {
    *bytes = 0;
    FileProblemClear();
    Stream* stream = ObjectFileOpen(name, kind);
    if (stream == nullptr) {
        ReportFileProblem(name, "apertura non riuscita");
        return JobOutcome::BadInput;
    }
    ResetBinaryChunks();
    uint32_t size = PartMemorySize(part->type);
    JobOutcome outcome = JobOutcome::Done;
    uint8_t data[ObjectBufferSize];
    bool any = false;
    for (;;) {
        int16_t count = 0;
        uint32_t address = 0;
        int16_t recordType = RecordEnd;
        if (!ReadCheckedRecord(stream, kind, &count, &address, &recordType, data)) {
            ReportFileProblem(name, "file non valido");
            outcome = JobOutcome::BadInput;
            break;
        }
        if (recordType == RecordEnd) break;
        any = true;
        uint64_t end = static_cast<uint64_t>(part->address) + address + static_cast<uint64_t>(count);
        if (count > 0 && end > size) {
            char reason[96];
            std::snprintf(reason, sizeof reason, "dati oltre la fine della parte (%lu byte) all' indirizzo %lX",
                          static_cast<unsigned long>(size),
                          static_cast<unsigned long>(end - static_cast<uint64_t>(count) > size ? address : size - part->address));
            ReportProblem(name, reason);
            outcome = JobOutcome::BadInput;
            break;
        }
        *bytes += static_cast<uint32_t>(count);
    }
    if (outcome == JobOutcome::Done && !any) {
        ReportProblem(name, "il file non contiene dati");
        outcome = JobOutcome::BadInput;
    }
    StreamClose(stream);
    return outcome;
}

// An outcome of the operations layer as a job's: the line on standard error
// for what went wrong, and the exit class. name: the job's file.
static JobOutcome JobOutcomeOf(const OpResult& r, const JobPart* part, const char* name) {
    int16_t type = part->type;
    if (EndRequested()) return StoppedBySignal(type);
    switch (r.outcome) {
        case Outcome::Done:
        case Outcome::DoneNotReadBack: return JobOutcome::Done;
        case Outcome::Stopped: return StoppedBySignal(type);
        case Outcome::NoData:
        case Outcome::Syntax:
        case Outcome::BeyondPart:
        case Outcome::FileProblem:
            ReportProblem(r.what != nullptr ? r.what : name, r.reason[0] != '\0' ? r.reason : "lettura non riuscita");
            return JobOutcome::BadInput;
        case Outcome::RamImageProblem:
        case Outcome::NoAccess:
        case Outcome::WriteFailed:
            PartProblem(type, "immagine della RAM non accessibile");
            return JobOutcome::BadInput;
        case Outcome::ReadBackDiffers:
            MessageProblem(type, "la rilettura non corrisponde al file");
            return JobOutcome::PartFailed;
        case Outcome::Differs: MessageProblem(type, "il contenuto differisce dal file"); return JobOutcome::PartFailed;
        case Outcome::WrongPart:
            // The signature is not the type's: nothing was programmed or read.
            MessageProblem(type, "la firma non corrisponde al tipo (-F per forzare)");
            return JobOutcome::PartFailed;
        case Outcome::OverCurrent: return OverCurrent(type);
        case Outcome::ProgramFailed:
        case Outcome::ReadBackFailed:
            if (FlagsShowOverCurrent(r.flags)) return OverCurrent(type);
            AddressProblem(type, "Eprom non programmabile all' indirizzo ", r.address);
            return JobOutcome::PartFailed;
        case Outcome::NotBlank:
            AddressProblem(type, "non vuota all' indirizzo ", r.address);
            return JobOutcome::PartFailed;
        default: return LinkLost(type);
    }
}

JobOutcome JobProgram(const char* name, int16_t kind, uint32_t bytes, const JobPart* part, bool verify,
                      JobReport* report) {
    *report = JobReport{};
    report->bytes = bytes;
    Select(part);
    report->address = Setup.EpromAddress;
    EnvironmentSet("VELM_VERIFY", verify ? nullptr : "0");
    OpResult r = ProgramPart(name, kind, Setup.EpromAddress, part->type);
    report->verified = r.outcome == Outcome::Done;
    return JobOutcomeOf(r, part, name);
}

JobOutcome JobRead(const char* name, const char* format, const JobPart* part, bool twice, JobReport* report) {
    *report = JobReport{};
    Select(part);
    uint32_t size = PartMemorySize(part->type);
    uint32_t length = part->length != 0 ? part->length : size - (part->address < size ? part->address : size);
    report->address = Setup.EpromAddress;
    report->bytes = length;
    int passes = twice ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        Setup.RamBaseAddress = pass == 0 ? 0 : SecondReadBase;
        OpResult r = ReadPart("", true, Setup.EpromAddress, static_cast<int32_t>(length), part->type);
        // The image is the job's own, unnamed: not a file of the user's.
        if (r.outcome == Outcome::FileProblem) r.outcome = Outcome::RamImageProblem;
        JobOutcome outcome = JobOutcomeOf(r, part, name);
        if (outcome != JobOutcome::Done) return outcome;
    }
    Setup.RamBaseAddress = 0;
    OpResult imageLost = {Outcome::RamImageProblem, 0, 0, nullptr, {}};
    if (!RamImageSeek(0) || RamImageRead(PartBytes, static_cast<int32_t>(length)) != static_cast<int32_t>(length))
        return JobOutcomeOf(imageLost, part, name);
    if (twice) {
        uint8_t block[256];
        if (!RamImageSeek(SecondReadBase)) return JobOutcomeOf(imageLost, part, name);
        for (uint32_t done = 0; done < length; done += sizeof block) {
            uint32_t n = length - done < sizeof block ? length - done : sizeof block;
            if (RamImageRead(block, static_cast<int32_t>(n)) != static_cast<int32_t>(n))
                return JobOutcomeOf(imageLost, part, name);
            for (uint32_t i = 0; i < n; ++i) {
                if (block[i] != PartBytes[done + i]) {
                    AddressProblem(part->type, "le due letture differiscono all' indirizzo ",
                                   Setup.EpromAddress + done + i);
                    return JobOutcome::PartFailed;
                }
            }
        }
        report->verified = true;
    }
    // The format the caller chose for the name (or the name's own).
    ForceFileFormat(format);
    FileProblemClear();
    ObjectWriter writer{};
    bool written = ObjectWriterOpen(&writer, name, Setup.EpromAddress, static_cast<int32_t>(length));
    if (written) {
        written = ObjectWriterData(&writer, Setup.EpromAddress, PartBytes, static_cast<int32_t>(length));
        written = ObjectWriterClose(&writer, written) && written;
    }
    ForceFileFormat(nullptr);
    if (!written) {
        ReportFileProblem(name, "scrittura non riuscita");
        return JobOutcome::BadInput;
    }
    return JobOutcome::Done;
}

JobOutcome JobCompare(const char* name, int16_t kind, uint32_t bytes, const JobPart* part, JobReport* report) {
    *report = JobReport{};
    report->bytes = bytes;
    Select(part);
    report->address = Setup.EpromAddress;
    OpResult r = CompareFilePart(name, kind, Setup.EpromAddress, part->type, report->bytes);
    report->verified = r.outcome == Outcome::Done;
    return JobOutcomeOf(r, part, name);
}

JobOutcome JobBlankCheck(const JobPart* part, JobReport* report) {
    *report = JobReport{};
    Select(part);
    report->address = Setup.EpromAddress;
    uint32_t size = PartMemorySize(part->type);
    report->bytes = size - (Setup.EpromAddress < size ? Setup.EpromAddress : 0);
    if (!SelectPart(Setup.EpromAddress, part->type)) return LinkLost(part->type);
    OpResult r = BlankCheckPart(part->type);
    BlankRecovery recovery = RecoverBlankCheck(r, Setup.EpromAddress, part->type);
    if (recovery.overCurrent) return OverCurrent(part->type);
    return JobOutcomeOf(r, part, "");
}

JobOutcome JobIdentify(const JobPart* part, JobReport* report) {
    *report = JobReport{};
    uint8_t reply[IdentifyReplySize] = {};
    if (AskProgrammer(reply).outcome != Outcome::Done) return LinkLost(part->type);
    int count = reply[1];
    char id[IdentifyReplySize];
    int n = 0;
    for (int i = 0; i < count && i + 2 < IdentifyReplySize && n < IdentifyReplySize - 1; ++i) {
        uint8_t c = reply[2 + i];
        // The programmer's text goes on one line, its controls as blanks.
        id[n++] = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
    }
    id[n] = '\0';
    if (part->type < 0) {
        std::snprintf(report->text, sizeof report->text, "programmatore \"%s\"", id);
        return JobOutcome::Done;
    }
    Select(part);
    uint8_t signature[SignatureBytes] = {};
    if (ReadPartSignature(Setup.EpromAddress, part->type, signature).outcome != Outcome::Done)
        return LinkLost(part->type);
    char hex[2 * SignatureBytes + 1];
    for (int i = 0; i < SignatureBytes; ++i) std::snprintf(hex + 2 * i, 3, "%02X", signature[i]);
    std::snprintf(report->text, sizeof report->text, "programmatore \"%s\", firma %s", id, hex);
    return JobOutcome::Done;
}
