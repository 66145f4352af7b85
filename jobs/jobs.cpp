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
#include "ops/operations.h"
#include "ops/partcheck.h"
#include "ops/programmer.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/uart.h"
#include "sim/model.h"
#include "sim/modelline.h"
#include "sim/tray.h"
#include "common/frontend.h"
#include "jobs/clibar.h"
#include "ui/textfront.h"
#include "ui/outcomereason.h"
#include "ui/progress.h"

namespace {

// clang-format off
constexpr uint32_t SecondReadBase   = 0x40000;  // RAM image half of the second read
constexpr int      SignatureBytes   = 4;
constexpr int      MessageMax       = 160;
constexpr int32_t  SimImageWaitMs   = 60000;    // another job's turn on the same image
// clang-format on

// The job's own words for what the operations cannot word for it.
const char LinkLostText[]    = "il programmatore non risponde piu' (comunicazione interrotta)";
const char StoppedText[]     = "interrotto da un segnale: la parte non e' verificata";
const char OverCurrentText[] = "L' eprom assorbe troppa corrente";

struct JobStateRecord {
    const ProgressSink* bar;
    char message[MessageMax];  // the last text an operation would have shown
    bool simulated;
    const char* simImage;  // the caller's name, whole (nullptr: none)
    int simLock;           // the image held for this job, -1: none
    bool simCreated;       // the image file is the job's own new one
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

// In the log of -v each line says what it shows.
void LabelledSignature(const uint8_t* bytes) {
    char text[48];
    std::snprintf(text, sizeof text, "firma della parte: %02X%02X%02X%02X\n", bytes[0], bytes[1], bytes[2], bytes[3]);
    StdoutWrite(text);
}
void LabelledInformation(const uint8_t* bytes, int count) {
    char text[160];
    int n = std::snprintf(text, sizeof text, "informazioni del programmatore:");
    for (int at = 0; at < count && n + 4 < static_cast<int>(sizeof text); ++at)
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " %02X", bytes[at]);
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "\n");
    StdoutWrite(text);
}
void NoCount(RunCounted, int64_t, int64_t) {}

// The displays in the batch log's form: the log is standard error with -v
// and nowhere otherwise.
// The read-back turned off is -V here, not the variable.
void JobReadBack(ReadBackShown shown, bool fromFile) {
    if (shown == ReadBackShown::Off) StdoutWrite("EpromVerify : off (-V)\n");
    else ConsoleFrontEnd.readBack(shown, fromFile);
}

const FrontEnd JobFront = {JobProgress,         KeepMessage,            NoRetry,
                           LabelledSignature,      LabelledInformation,      ConsoleFrontEnd.speedLine,
                           JobReadBack,            ConsoleFrontEnd.replyPlace, NoCount,
                           ConsoleFrontEnd.words};

void PartProblem(int16_t type, const char* reason) {
    char name[64];
    ReportProblem(JobPartName(type, name, sizeof name), reason);
}

void AddressProblem(int16_t type, const char* text, uint32_t address) {
    char line[96];
    PartAddressText(line, text, address, type);
    PartProblem(type, line);
}

JobOutcome LinkLost(int16_t type) {
    PartProblem(type, LinkLostText);
    return JobOutcome::NoProgrammer;
}

// A failed status after an operation: over-current or the address named.
JobOutcome OverCurrent(int16_t type) {
    PartProblem(type, OverCurrentText);
    return JobOutcome::PartFailed;
}

void Select(const JobPart* part) {
    Setup.EpromType = part->type;
    Setup.EpromAddress = part->address & 0x7FFFF;
    Job.message[0] = '\0';
}

// The simulated programmer's memory is held for the job from here to its
// end: a second job on the same file waits for it (or is refused after
// SimImageWaitMs), and then reads what this one saved, so no update is lost.
bool LoadSimImage() {
    if (Job.simImage == nullptr) return true;
    Job.simCreated = FileSize(Job.simImage) < 0;
    LockedOpen why = LockedFailed;
    FileProblemClear();
    Job.simLock = HandleOpenForUpdate(Job.simImage, SimImageWaitMs, EndRequested, &why);
    if (Job.simLock < 0) {
        const char* reason = why == LockedBusy       ? "in uso da un altro processo"
                             : why == LockedLink     ? "e' un collegamento simbolico: rifiutato"
                             : why == LockedNotPlain ? "non e' un file normale: rifiutato"
                                                     : std::strerror(errno);
        ReportProblem(Job.simImage, reason);
        return false;
    }
    int32_t n = HandleReadAt(Job.simLock, Model.memory, ModelMemorySize, 0);
    if (n < 0) {
        ReportProblem(Job.simImage, std::strerror(errno));
        return false;
    }
    return true;
}

// The memory replaces the image whole, while the job still holds it. False
// (said on standard error) when it could not be saved: the old image stays.
bool SaveSimImage() {
    if (Job.simLock < 0) return true;
    FileProblemClear();
    int h = HandleOpenOutput(Job.simImage);
    bool saved = h >= 0 && HandleWrite(h, Model.memory, ModelMemorySize) == ModelMemorySize;
    if (h >= 0) saved = saved ? HandleCommitOutput(h) : (HandleDiscardOutput(h), false);
    if (!saved) {
        ReportFileProblem(Job.simImage, "salvataggio non riuscito");
        // An empty file the job made only to hold it goes again.
        if (Job.simCreated && FileSize(Job.simImage) == 0) FileRemove(Job.simImage);
    }
    HandleClose(Job.simLock);
    Job.simLock = -1;
    return saved;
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
    Job.simLock = -1;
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
    Job.simImage = port->simulated ? port->simImage : nullptr;
    if (port->simulated) {
        // The built-in programmer has no line to trace; said, so that an
        // empty trace is not taken for a job that sent nothing.
        if (port->trace != nullptr) ReportProblem(port->trace, "nessuna traccia con -P sim (nessuna linea seriale)");
        ModelReset();
        if (!LoadSimImage()) return JobOutcome::BadInput;
        if (port->simTray != nullptr) {
            char why[600];
            if (!TrayOpen(port->simTray, why, sizeof why)) {
                ReportProblem("--sim-tray", why);
                return JobOutcome::BadInput;
            }
            Model.onCommand = TrayCommand;
        }
        UartUseLine(ModelUartLine());
        std::snprintf(Job.device, sizeof Job.device, "%s", "sim");
    }
    // The simulated programmer has no line, and no trace is written.
    LinkSettings link{port->simulated ? nullptr : port->device, port->simulated ? nullptr : port->trace, port->speed};
    ConnectOutcome connected = ProgrammerConnect(link);
    if (!port->simulated) std::snprintf(Job.device, sizeof Job.device, "%s", ProgrammerDevice());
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

void JobNextPart() {
    if (Job.simulated && TrayInUse()) TrayNext();
}

bool JobEnd() {
    ProgrammerDisconnect();
    bool saved = SaveSimImage();
    TrayClose();
    Job.simulated = false;
    RamImageDiscard();
    RamImageRelease();
    return saved;
}

// Every byte of the part the file gave, one bit each: a file that gives an
// address twice is a bad file whether it is to be programmed or compared.
constexpr uint32_t SeenLimit = 1u << 19;  // the largest part
uint8_t SeenInFile[SeenLimit / 8];

JobOutcome JobCheckFile(const char* name, int16_t kind, const JobPart* part, uint32_t* bytes, uint32_t* first,
                        uint32_t* last) {
    *bytes = 0;
    uint32_t low = UINT32_MAX, high = 0;
    std::memset(SeenInFile, 0, sizeof SeenInFile);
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
        if (!ReadFileRecord(stream, kind, &count, &address, &recordType, data)) {
            ReportFileProblem(name, "file non valido");
            outcome = JobOutcome::BadInput;
            break;
        }
        if (recordType == RecordEnd) break;
        if (count > 0) any = true;  // records of no bytes are no data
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
        for (int16_t i = 0; kind != KindBin && i < count && outcome == JobOutcome::Done; ++i) {
            uint32_t at = part->address + address + static_cast<uint32_t>(i);
            if (at >= SeenLimit) break;
            uint8_t bit = static_cast<uint8_t>(1u << (at % 8));
            if ((SeenInFile[at / 8] & bit) != 0) {
                char reason[96];
                std::snprintf(reason, sizeof reason, "file non valido: riga %ld: indirizzo ripetuto %05lX",
                              static_cast<long>(ObjectRecordLine()), static_cast<unsigned long>(address + static_cast<uint32_t>(i)));
                ReportProblem(name, reason);
                outcome = JobOutcome::BadInput;
            }
            SeenInFile[at / 8] = static_cast<uint8_t>(SeenInFile[at / 8] | bit);
        }
        if (outcome != JobOutcome::Done) break;
        *bytes += static_cast<uint32_t>(count);
        if (count > 0) {
            uint32_t at = part->address + address;
            if (at < low) low = at;
            if (at + static_cast<uint32_t>(count) - 1 > high) high = at + static_cast<uint32_t>(count) - 1;
        }
    }
    if (first != nullptr) *first = any && low != UINT32_MAX ? low : part->address;
    if (last != nullptr) *last = any && low != UINT32_MAX ? high : part->address;
    if (outcome == JobOutcome::Done && !any) {
        ReportProblem(name, "il file non contiene dati");
        outcome = JobOutcome::BadInput;
    }
    StreamClose(stream);
    return outcome;
}

namespace {

void Say(JobVerdict* v, JobOutcome outcome, const char* what, const char* reason) {
    v->outcome = outcome;
    std::snprintf(v->what, sizeof v->what, "%s", what);
    std::snprintf(v->reason, sizeof v->reason, "%s", reason);
}

void SayOfPart(JobVerdict* v, JobOutcome outcome, int16_t type, const char* reason) {
    char part[64];
    Say(v, outcome, JobPartName(type, part, sizeof part), reason);
}

void SayAddress(JobVerdict* v, int16_t type, const char* text, uint32_t address) {
    char line[96];
    PartAddressText(line, text, address, type);
    SayOfPart(v, JobOutcome::PartFailed, type, line);
}

}  // namespace

JobVerdict JobVerdictOf(const OpResult& r, int16_t type, const char* name, const char* message, bool ended) {
    JobVerdict v{};
    v.outcome = JobOutcome::Done;
    // What the operation showed, or the fallback when it showed nothing.
    auto shown = [message](const char* fallback) { return message[0] != '\0' ? message : fallback; };
    if (ended) {
        SayOfPart(&v, JobOutcome::Stopped, type, StoppedText);
        return v;
    }
    switch (r.outcome) {
        case Outcome::Done:
        case Outcome::DoneNotReadBack: break;
        case Outcome::Stopped: SayOfPart(&v, JobOutcome::Stopped, type, StoppedText); break;
        case Outcome::NoData:
        case Outcome::Syntax:
        case Outcome::BeyondPart:
        case Outcome::FileProblem: {
            char reason[FileProblemMax];
            Say(&v, JobOutcome::BadInput, r.what != nullptr ? r.what : name, OutcomeReason(r, reason, sizeof reason));
            break;
        }
        case Outcome::RamImageProblem:
        case Outcome::NoAccess:
        case Outcome::WriteFailed:
            SayOfPart(&v, JobOutcome::BadInput, type, "immagine della RAM non accessibile");
            break;
        case Outcome::ReadBackDiffers:
            SayOfPart(&v, JobOutcome::PartFailed, type, shown("la rilettura non corrisponde al file"));
            break;
        case Outcome::Differs:
            SayOfPart(&v, JobOutcome::PartFailed, type, shown("il contenuto differisce dal file"));
            break;
        case Outcome::StrayWrite: {
            char line[96];
            StretchMessage(line, sizeof line, "eprom forse scritta da una richiesta alterata a ", "indirizzi non noti",
                           r, type);
            SayOfPart(&v, JobOutcome::PartFailed, type, line);
            break;
        }
        case Outcome::LineFault: {
            // The part is not to blame: the job is the line's.
            char line[96];
            PartAddressText(line, "errore di linea (non si ripete) all' indirizzo ", r.address, type);
            SayOfPart(&v, JobOutcome::NoProgrammer, type, line);
            break;
        }
        case Outcome::WrongPart:
            // The signature is not the type's: nothing was programmed or read.
            SayOfPart(&v, JobOutcome::PartFailed, type, shown("la firma non corrisponde al tipo (-F per forzare)"));
            break;
        case Outcome::OverCurrent: SayOfPart(&v, JobOutcome::PartFailed, type, OverCurrentText); break;
        case Outcome::ProgramFailed:
        case Outcome::ReadBackFailed:
            if (FlagsShowOverCurrent(r.flags))
                SayOfPart(&v, JobOutcome::PartFailed, type, OverCurrentText);
            else
                SayAddress(&v, type, "Eprom non programmabile all' indirizzo ", r.address);
            break;
        case Outcome::NotBlank: SayAddress(&v, type, "non vuota all' indirizzo ", r.address); break;
        default: {
            // A fault of the line names the line (the device the job took),
            // never the part as if it had failed.
            char part[64];
            char reason[160];
            std::snprintf(reason, sizeof reason, "%s (%s)", LinkLostText, JobPartName(type, part, sizeof part));
            if (Job.device[0] != '\0')
                Say(&v, JobOutcome::NoProgrammer, Job.device, reason);
            else
                SayOfPart(&v, JobOutcome::NoProgrammer, type, LinkLostText);
            break;
        }
    }
    return v;
}

int JobExitStatus(JobOutcome outcome, int signal) {
    switch (outcome) {
        case JobOutcome::Done: return ExitDone;
        case JobOutcome::PartFailed: return ExitPartFailed;
        case JobOutcome::BadInput: return ExitBadInput;
        case JobOutcome::NoProgrammer: return ExitNoProgrammer;
        case JobOutcome::Stopped: break;
    }
    return signal > 0 ? ExitSignalBase + signal : ExitPartFailed;
}

// An outcome of the operations layer as a job's: the line on standard error
// for what went wrong, and the exit class. name: the job's file.
static JobOutcome JobOutcomeOf(const OpResult& r, const JobPart* part, const char* name) {
    JobVerdict v = JobVerdictOf(r, part->type, name, Job.message, EndRequested());
    if (v.what[0] != '\0') ReportProblem(v.what, v.reason);
    return v.outcome;
}

JobOutcome JobProgram(const char* name, int16_t kind, uint32_t bytes, const JobPart* part, bool verify,
                      JobReport* report) {
    *report = JobReport{};
    report->bytes = bytes;
    // A part that is not blank is looked at first: one that cannot take
    // the file is refused before a byte is burnt, one that holds it
    // already is left as it is.
    JobOutcome fits = JobCheckFit(name, kind, part, &report->fit);
    if (fits != JobOutcome::Done) return fits;
    report->address = Setup.EpromAddress;
    if (report->fit.outcome == FitOutcome::Holds) {
        report->verified = true;
        return JobOutcome::Done;
    }
    Select(part);
    report->address = Setup.EpromAddress;
    OpResult r = ProgramPart(name, kind, Setup.EpromAddress, part->type, verify);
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
        uint32_t base = pass == 0 ? 0 : SecondReadBase;
        OpResult r = ReadPart("", true, Setup.EpromAddress, static_cast<int32_t>(length), part->type, base);
        // The image is the job's own, unnamed: not a file of the user's.
        if (r.outcome == Outcome::FileProblem) r.outcome = Outcome::RamImageProblem;
        JobOutcome outcome = JobOutcomeOf(r, part, name);
        if (outcome != JobOutcome::Done) return outcome;
    }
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
    FileProblemClear();
    ObjectWriter writer{};
    // The format the caller chose for the name (or the name's own).
    bool written = ObjectWriterOpen(&writer, name, Setup.EpromAddress, static_cast<int32_t>(length), format);
    if (written) {
        written = ObjectWriterData(&writer, Setup.EpromAddress, PartBytes, static_cast<int32_t>(length));
        written = ObjectWriterClose(&writer, written) && written;
    }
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
    JobOutcome outcome = JobOutcomeOf(r, part, name);
    if (r.outcome != Outcome::Differs || EndRequested()) return outcome;
    // The compare stops at the first difference; a script's user wants to
    // know whether it is one byte or the whole part.
    constexpr int Listed = 8;
    uint32_t count = 0;
    uint32_t addresses[Listed] = {};
    OpResult all = CountDifferences(name, kind, Setup.EpromAddress, part->type, &count, addresses, Listed);
    if (all.outcome != Outcome::Differs) return outcome;
    char line[200];
    int n = std::snprintf(line, sizeof line, "%lu byte differiscono dal file, %s", static_cast<unsigned long>(count),
                          count > static_cast<uint32_t>(Listed) ? "i primi a" : "a");
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(Listed) && n > 0 && n < static_cast<int>(sizeof line); ++i)
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%s %05lX", i == 0 ? "" : ",",
                           static_cast<unsigned long>(MaskToDevice(addresses[i], part->type)));
    PartProblem(part->type, line);
    return outcome;
}

JobOutcome JobBlankCheck(const JobPart* part, JobReport* report) {
    *report = JobReport{};
    Select(part);
    report->address = Setup.EpromAddress;
    uint32_t size = PartMemorySize(part->type);
    report->bytes = size - (Setup.EpromAddress < size ? Setup.EpromAddress : 0);
    // An empty socket reads as blank: held to the type first, as every
    // other operation is.
    uint8_t signature[SignatureBytes] = {};
    OpResult found = CheckPartInSocket(Setup.EpromAddress, part->type, signature);
    if (found.outcome != Outcome::Done) return JobOutcomeOf(found, part, "");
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
    uint8_t signature[SignatureBytes] = {};
    if (part->type < 0) {
        // No type to hold the part to: what is in the socket is only named.
        if (ReadPartSignature(0, 0, signature).outcome != Outcome::Done) return LinkLost(0);
    } else {
        Select(part);
        OpResult found = CheckPartInSocket(Setup.EpromAddress, part->type, signature);
        if (found.outcome != Outcome::Done) return JobOutcomeOf(found, part, "");
    }
    char hex[2 * SignatureBytes + 1];
    for (int i = 0; i < SignatureBytes; ++i) std::snprintf(hex + 2 * i, 3, "%02X", signature[i]);
    // The part the table has for what was read, which -F may have let
    // through in place of the one asked for.
    report->foundType = TypeOfSignature(signature);
    std::snprintf(report->text, sizeof report->text, "programmatore \"%s\", firma %s", id, hex);
    return JobOutcome::Done;
}

JobOutcome JobPartInSocket(const JobPart* part, uint8_t* signature) {
    Select(part);
    OpResult found = CheckPartInSocket(Setup.EpromAddress, part->type, signature);
    return JobOutcomeOf(found, part, "");
}

JobOutcome JobProbeType(int16_t* type) {
    uint8_t signature[SignatureBytes] = {};
    // Any type selects the part for its signature; the first known one.
    int16_t probe = 0;
    OpResult r = ReadPartSignature(0, probe, signature);
    if (r.outcome != Outcome::Done) return LinkLost(probe);
    char hex[2 * SignatureBytes + 1];
    for (int i = 0; i < SignatureBytes; ++i) std::snprintf(hex + 2 * i, 3, "%02X", signature[i]);
    int16_t found = TypeOfSignature(signature);
    char reason[160];
    if (found >= 0) {
        *type = found;
        return JobOutcome::Done;
    }
    if (SignatureIsEmpty(signature))
        std::snprintf(reason, sizeof reason, "firma %sh: zoccolo vuoto o eprom girata, nessun tipo da scegliere", hex);
    else if (found == SignatureTwoTypes)
        std::snprintf(reason, sizeof reason, "firma %sh di piu' tipi: indicare la parte con -p", hex);
    else
        std::snprintf(reason, sizeof reason, "firma %sh di nessun tipo conosciuto (velm -L): indicare la parte con -p", hex);
    ReportProblem("-p auto", reason);
    return JobOutcome::PartFailed;
}

JobOutcome JobCheckFit(const char* name, int16_t kind, const JobPart* part, JobFit* fit) {
    Select(part);
    FitResult f = CheckImageFits(name, kind, Setup.EpromAddress, part->type);
    *fit = JobFit{f.outcome, f.address, f.fileByte, f.partByte, f.cannot, f.differ};
    switch (f.outcome) {
        case FitOutcome::Blank:
        case FitOutcome::Fits:
        case FitOutcome::Holds: return JobOutcome::Done;
        case FitOutcome::CannotTake: {
            char line[200];
            std::snprintf(line, sizeof line,
                          "non vuota e non puo' ricevere il file: all' indirizzo %05lX la parte ha %02Xh, il file %02Xh "
                          "(%lu byte cosi'; un bit a 0 non torna a 1); nulla e' stato scritto",
                          static_cast<unsigned long>(MaskToDevice(f.address, part->type)), f.partByte, f.fileByte,
                          static_cast<unsigned long>(f.cannot));
            PartProblem(part->type, line);
            return JobOutcome::PartFailed;
        }
        case FitOutcome::Stopped:
            PartProblem(part->type, StoppedText);
            return JobOutcome::Stopped;
        case FitOutcome::OverCurrent: return OverCurrent(part->type);
        default: return JobOutcomeOf(f.problem, part, name);
    }
}
