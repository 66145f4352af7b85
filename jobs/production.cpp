// The production run: everything that can be refused is refused before the
// programmer is touched (the image, the serial field, the first number, the
// serial file's lock, the log); then part after part. A number is taken only
// by a part that passed its checks, and the serial file holds the number
// after it, on the disk, before that part is touched: a crash may skip a
// number, never hand it out twice. Each part ends in one log line, written
// whole and flushed, and one result line.
#include "jobs/production.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "jobs/clibar.h"
#include "ops/partsteps.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/inputlines.h"
#include "platform/problems.h"
#include "platform/process.h"
#include "platform/runfiles.h"
#include "platform/timer.h"

namespace {

// clang-format off
constexpr size_t SerialFileMax  = 64;   // a decimal number and its line end, with room
constexpr size_t LineMax        = 512;
// clang-format on

const char LogHeader[] = "time,part,serial,signature,result,address,seconds\n";

// The log's words for each result: fixed, so that a script can match them.
const char* LogWord(PartOutcome outcome) {
    switch (outcome) {
        case PartOutcome::Ok: return "ok";
        case PartOutcome::AlreadyProgrammed: return "already programmed";
        case PartOutcome::NotBlank: return "not blank";
        case PartOutcome::WrongPart: return "wrong part";
        case PartOutcome::LinkLost: return "link lost";
        default: return "failed";
    }
}

struct ProductionState {
    const ProductionPlan* plan;
    int serialFile;     // KeptFile handle, -1 none
    int log;            // -1 none
    uint64_t next;      // the number the next part takes
    bool anyTaken;
    uint64_t firstTaken, lastTaken;
    int parts, ok, already, refused, failed;
    char partName[64];
};

ProductionState State;

bool HasAddress(PartOutcome o) {
    return o == PartOutcome::NotBlank || o == PartOutcome::Failed || o == PartOutcome::Stopped;
}

void SaySerialProblem(const char* what, const char* reason) { ReportProblem(what, reason); }

// The number in the field's form, for the lines (decimal).
void NumberText(uint64_t n, char* out, size_t size) { std::snprintf(out, size, "%" PRIu64, n); }

bool FitsField(uint64_t n) { return !State.plan->stamped || n <= SerialFieldMax(&State.plan->field); }

void NotFitting(const char* what, uint64_t n) {
    char reason[200];
    const SerialField* f = &State.plan->field;
    std::snprintf(reason, sizeof reason, "il numero di serie %" PRIu64 " non entra nel campo (%d byte, %s: al massimo %" PRIu64 ")",
                  n, f->bytes, SerialFormatName(f->format), SerialFieldMax(f));
    ReportProblem(what, reason);
}

// The serial file: held, and its number read; an empty (new) file gives
// the start. False (said) when it cannot be used.
bool OpenSerialFile() {
    const ProductionPlan* plan = State.plan;
    char content[SerialFileMax];
    KeptOpen why;
    State.serialFile = KeptFileOpen(plan->serialFile, content, sizeof content, &why);
    if (State.serialFile < 0) {
        const char* reason = std::strerror(errno);
        if (why == KeptOpen::Busy) reason = "in uso da un'altra produzione (bloccato)";
        if (why == KeptOpen::Link) reason = "e' un collegamento simbolico: indicare il file stesso";
        if (why == KeptOpen::NotPlain) reason = "non e' un file normale";
        if (why == KeptOpen::TooLarge) reason = "troppo lungo per un file di numeri di serie";
        SaySerialProblem(plan->serialFile, reason);
        return false;
    }
    size_t n = std::strlen(content);
    while (n > 0 && (content[n - 1] == '\n' || content[n - 1] == '\r' || content[n - 1] == ' ' || content[n - 1] == '\t'))
        content[--n] = '\0';
    if (n == 0) return true;  // new: the start holds
    uint64_t number = 0;
    if (!SerialNumberParse(content, &number)) {
        SaySerialProblem(plan->serialFile, "non contiene un numero decimale (il prossimo numero di serie)");
        return false;
    }
    State.next = number;
    return true;
}

bool OpenLog() {
    bool empty = false;
    State.log = LogFileOpen(State.plan->log, &empty);
    if (State.log < 0) {
        ReportProblem(State.plan->log, std::strerror(errno));
        return false;
    }
    if (empty && !LogFileAppend(State.log, LogHeader)) {
        ReportProblem(State.plan->log, std::strerror(errno));
        return false;
    }
    return true;
}

// The checks of everything but the part, before the programmer is touched.
int Prepare() {
    const ProductionPlan* plan = State.plan;
    uint32_t where = 0;
    ImageLoaded loaded = ProductionLoadImage(plan->file, plan->kind, plan->part.address, plan->part.type,
                                             plan->stamped ? &plan->field : nullptr, &where);
    char reason[200];
    switch (loaded) {
        case ImageLoaded::Loaded: break;
        case ImageLoaded::FileProblem:
            ReportProblem(plan->file, FileProblemReason()[0] != '\0' ? FileProblemReason() : "lettura non riuscita");
            return ExitBadInput;
        case ImageLoaded::NoData: ReportProblem(plan->file, "il file non contiene dati"); return ExitBadInput;
        case ImageLoaded::BeyondPart: ReportProblem(plan->file, "dati oltre la fine della parte"); return ExitBadInput;
        case ImageLoaded::FieldOutside:
            std::snprintf(reason, sizeof reason, "il campo del numero di serie (%d byte da %05" PRIX32 ") va oltre la fine di %s",
                          plan->field.bytes, plan->field.address, State.partName);
            ReportProblem("--serial", reason);
            return ExitBadInput;
        case ImageLoaded::FieldHoldsData:
            std::snprintf(reason, sizeof reason, "il file ha dati all' indirizzo %05" PRIX32 ", sotto il campo del numero di serie",
                          where);
            ReportProblem(plan->file, reason);
            return ExitBadInput;
    }
    State.next = plan->start;
    if (plan->serialFile != nullptr && !OpenSerialFile()) return ExitBadInput;
    if (!FitsField(State.next)) {
        NotFitting(plan->serialFile != nullptr && plan->startGiven == false ? plan->serialFile : "--serial-start", State.next);
        return ExitBadInput;
    }
    if (plan->log != nullptr && !OpenLog()) return ExitBadInput;
    return ExitDone;
}

// The number for the part about to be programmed, and the one after it on
// the disk first. False (said) when the field or the file cannot take it.
bool TakeNumber(uint64_t* number) {
    const ProductionPlan* plan = State.plan;
    uint64_t n = State.next;
    if (!FitsField(n)) {
        NotFitting("--serial", n);
        return false;
    }
    if (n > UINT64_MAX - plan->step) {
        ReportProblem("--serial-step", "il numero dopo questo non si puo' contare");
        return false;
    }
    uint64_t after = n + plan->step;
    if (State.serialFile >= 0) {
        char text[32];
        int length = std::snprintf(text, sizeof text, "%" PRIu64 "\n", after);
        if (!KeptFileReplace(State.serialFile, text, static_cast<size_t>(length))) {
            char reason[200];
            std::snprintf(reason, sizeof reason, "non si puo' scrivere (%s): la parte non e' stata toccata",
                          std::strerror(errno));
            ReportProblem(plan->serialFile, reason);
            return false;
        }
    }
    State.next = after;
    if (!State.anyTaken) State.firstTaken = n;
    State.anyTaken = true;
    State.lastTaken = n;
    *number = n;
    return true;
}

// False (said) when the line cannot be written: the run must not go on
// with parts its log does not name.
bool LogPart(const PartReport* r, bool numbered, uint64_t number, double seconds) {
    if (State.log < 0) return true;
    char stamp[40];
    LocalTimeStamp(stamp, sizeof stamp);
    char serial[24] = "";
    if (numbered) NumberText(number, serial, sizeof serial);
    else if (r->outcome == PartOutcome::AlreadyProgrammed && r->heldSerialKnown) NumberText(r->heldSerial, serial, sizeof serial);
    char signature[12] = "";
    if (r->signatureRead)
        std::snprintf(signature, sizeof signature, "%02X%02X%02X%02X", r->signature[0], r->signature[1], r->signature[2],
                      r->signature[3]);
    char address[12] = "";
    if (HasAddress(r->outcome)) std::snprintf(address, sizeof address, "%05" PRIX32, r->address);
    char line[LineMax];
    std::snprintf(line, sizeof line, "%s,%d,%s,%s,%s,%s,%.2f\n", stamp, State.parts, serial, signature,
                  LogWord(r->outcome), address, seconds);
    if (LogFileAppend(State.log, line)) return true;
    char reason[200];
    std::snprintf(reason, sizeof reason, "%s: produzione finita dopo la parte %d", std::strerror(errno), State.parts);
    ReportProblem(State.plan->log, reason);
    return false;
}

void SayPart(const PartReport* r, bool numbered, uint64_t number, double seconds) {
    if (State.plan->quiet) return;
    char serial[40] = "";
    if (numbered && State.plan->stamped) std::snprintf(serial, sizeof serial, ", numero di serie %" PRIu64, number);
    char line[LineMax];
    int p = State.parts;
    switch (r->outcome) {
        case PartOutcome::Ok:
            std::snprintf(line, sizeof line, "parte %d: programmata%s, %s, %.2f s\n", p, serial,
                          State.plan->verify ? "verificata" : "non verificata (-V)", seconds);
            break;
        case PartOutcome::AlreadyProgrammed:
            if (r->heldSerialKnown)
                std::snprintf(line, sizeof line, "parte %d: gia' programmata, numero di serie %" PRIu64 ": lasciata com'e'\n",
                              p, r->heldSerial);
            else
                std::snprintf(line, sizeof line, "parte %d: gia' programmata: lasciata com'e'\n", p);
            break;
        case PartOutcome::NotBlank:
            std::snprintf(line, sizeof line, "parte %d: non vuota, diversa dal file all' indirizzo %05" PRIX32 ": non programmata\n",
                          p, r->address);
            break;
        case PartOutcome::WrongPart:
            std::snprintf(line, sizeof line, "parte %d: firma %02X%02X%02X%02Xh, non e' una %s%s: non programmata\n", p,
                          r->signature[0], r->signature[1], r->signature[2], r->signature[3], State.partName,
                          r->signature[0] == r->signature[1] && r->signature[1] == r->signature[2] &&
                                  r->signature[2] == r->signature[3] && (r->signature[0] == 0xFF || r->signature[0] == 0)
                              ? " (zoccolo vuoto?)"
                              : "");
            break;
        case PartOutcome::Failed:
            std::snprintf(line, sizeof line, "parte %d: programmazione fallita all' indirizzo %05" PRIX32 "%s\n", p,
                          r->address, serial);
            break;
        case PartOutcome::Stopped:
            std::snprintf(line, sizeof line, "parte %d: interrotta all' indirizzo %05" PRIX32 "%s: parte non buona\n", p,
                          r->address, serial);
            break;
        default:
            std::snprintf(line, sizeof line, "parte %d: il programmatore non risponde piu'%s\n", p, serial);
            break;
    }
    ResultWrite(line);
}

void Summary() {
    if (State.plan->quiet) return;
    char range[80] = "nessun numero di serie usato";
    if (State.plan->stamped && State.anyTaken)
        std::snprintf(range, sizeof range, "numeri di serie da %" PRIu64 " a %" PRIu64, State.firstTaken, State.lastTaken);
    char line[LineMax];
    std::snprintf(line, sizeof line, "fine: %d parti, %d ok, %d gia' programmate, %d rifiutate, %d fallite; %s\n",
                  State.parts, State.ok, State.already, State.refused, State.failed, range);
    ResultWrite(line);
}

// Waits for the user's word that the next part is in: Enter (a line) goes
// on; q, the end of input or a signal end the run.
bool NextPartWanted() {
    if (InputIsTerminal()) {
        char prompt[160];
        int n = std::snprintf(prompt, sizeof prompt, "parte %d di %s: inserirla e premere Invio (q e Invio per finire) ",
                              State.parts + 1, State.partName);
        StderrWriteBytes(prompt, static_cast<size_t>(n));
    }
    char line[80];
    InputLine got = InputReadLine(line, sizeof line);
    if (got != InputLine::Line) return false;
    return !(line[0] == 'q' || line[0] == 'Q');
}

void Close() {
    if (State.serialFile >= 0) KeptFileClose(State.serialFile);
    if (State.log >= 0) LogFileClose(State.log);
    State.serialFile = -1;
    State.log = -1;
}

}  // namespace

int ProductionRun(const ProductionPlan* plan, const JobPort* port) {
    State = ProductionState{};
    State.plan = plan;
    State.serialFile = -1;
    State.log = -1;
    JobPartName(plan->part.type, State.partName, sizeof State.partName);
    int status = Prepare();
    if (status != ExitDone) {
        Close();
        return status;
    }
    ProcessEndInOrder();
    ProcessEndOnBrokenPipe();
    if (!JobStart(CliBarSink())) {
        Close();
        return ExitBadInput;
    }
    JobOutcome connected = JobConnect(port);
    if (connected != JobOutcome::Done || !ProductionPlaceImage()) {
        JobEnd();
        Close();
        if (connected == JobOutcome::Stopped || EndRequested())
            return EndSignalNumber() > 0 ? ExitSignalBase + EndSignalNumber() : ExitPartFailed;
        return connected == JobOutcome::BadInput || connected == JobOutcome::Done ? ExitBadInput : ExitNoProgrammer;
    }
    bool anyBad = false;
    bool linkLost = false;
    bool cannotNumber = false;  // the serial file, the field or the log cannot go on
    for (;;) {
        if (State.parts > 0) {
            if (!plan->repeat || !NextPartWanted()) break;
            JobNextPart();
        }
        if (EndRequested()) break;
        State.parts++;
        int64_t started = TimerMicros();
        PartReport r = ProductionCheckPart();
        bool numbered = false;
        uint64_t number = 0;
        if (r.outcome == PartOutcome::Ready) {
            if (EndRequested()) {
                State.parts--;
                break;
            }
            if (!TakeNumber(&number)) {
                State.parts--;
                cannotNumber = true;
                break;
            }
            numbered = true;
            CliBarOperation("scrittura", "verifica", 0);
            PartReport p = ProductionProgramPart(number, plan->verify);
            p.signatureRead = r.signatureRead;
            std::memcpy(p.signature, r.signature, sizeof r.signature);
            r = p;
        }
        double seconds = static_cast<double>(TimerMicros() - started) / 1e6;
        ConsoleEndLogLine();
        bool logged = LogPart(&r, numbered, number, seconds);
        SayPart(&r, numbered, number, seconds);
        switch (r.outcome) {
            case PartOutcome::Ok: State.ok++; break;
            case PartOutcome::AlreadyProgrammed: State.already++; break;
            case PartOutcome::NotBlank:
            case PartOutcome::WrongPart: State.refused++; break;
            default: State.failed++; break;
        }
        if (r.outcome != PartOutcome::Ok && r.outcome != PartOutcome::AlreadyProgrammed) anyBad = true;
        if (r.outcome == PartOutcome::LinkLost) {
            linkLost = true;
            ReportProblem(port->simulated ? "sim" : (port->device != nullptr ? port->device : "programmatore"),
                          "il programmatore non risponde piu': produzione finita");
            break;
        }
        if (!logged) {
            cannotNumber = true;
            break;
        }
        if (r.outcome == PartOutcome::Stopped || EndRequested()) break;
    }
    // The simulated programmer's memory that cannot be saved is a file lost.
    bool saved = JobEnd();
    Summary();
    Close();
    if (EndRequested() && EndSignalNumber() > 0) return ExitSignalBase + EndSignalNumber();
    if (linkLost) return ExitNoProgrammer;
    if (cannotNumber || !saved) return ExitBadInput;
    return anyBad ? ExitPartFailed : ExitDone;
}
