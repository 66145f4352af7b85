// The command line: the options read with getopt_long into one job (a
// part, a port, operations in the order given), the files checked before
// the programmer is touched, the operations run one by one through the job
// layer, one result line each on standard output, problems on standard
// error, and an exit status a script can stop on. No command file is read
// or written and no menu file is needed; the RAM image is in memory.
#include "jobs/cli.h"

#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/devicetypes.h"
#include "common/hextext.h"
#include "common/setup.h"
#include "data/filekind.h"
#include "data/objfile.h"
#include "jobs/clibar.h"
#include "jobs/jobs.h"
#include "jobs/production.h"
#include "ops/partcheck.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/timer.h"
#include "sim/model.h"
#include "platform/uart.h"

namespace {

// clang-format off
constexpr int MaxOperations    = 64;
constexpr int NoType           = -1;

// Long options without a short letter.
constexpr int OptSimImage      = 1000;
constexpr int OptTrace         = 1001;
constexpr int OptRepeat        = 1002;
constexpr int OptSerial        = 1003;
constexpr int OptSerialStart   = 1004;
constexpr int OptSerialStep    = 1005;
constexpr int OptSerialFile    = 1006;
constexpr int OptLog           = 1007;
constexpr int OptSimTray       = 1008;
constexpr int OptVersion       = 1009;
constexpr int OptHelp          = 'h';
// clang-format on

enum class OpKind { Write, Read, Compare, Blank, Identify };

struct CliOp {
    OpKind kind;
    const char* file;
    const char* format;  // -f in force when it was given (nullptr: by the name)
    int16_t fileKind;
    uint32_t bytes;      // data bytes of a file to program or compare
    uint32_t first;      // and the lowest and highest device address of its data
    uint32_t last;
    uint32_t address;    // -a in force when it was given
    uint32_t length;     // -l in force when it was given (0: to the part's end)
};

struct CliRecord {
    CliOp ops[MaxOperations];
    int count;
    int16_t type;
    bool autoType;  // -p auto: the type from the part's signature
    JobPort port;
    // -a, -l and -f as they stand while the options are read: each applies
    // to the operations after it. trailing: one of them came after the
    // last operation, where it would apply to nothing.
    uint32_t address;
    uint32_t length;
    const char* trailing;
    bool verify;
    bool dryRun;
    bool quiet;
    bool verbose;
    bool list;
    bool dataToStdout;  // -r -: standard output is the data's, results go to standard error
    const char* format;
    // A production run (--repeat, --serial..., --log).
    bool production;
    ProductionPlan plan;
};

CliRecord Cli;

// A result the script cannot see is a job that did not say it was done.
bool ResultLost = false;

const option LongOptions[] = {
    {"part", required_argument, nullptr, 'p'},
    {"list-parts", no_argument, nullptr, 'L'},
    {"port", required_argument, nullptr, 'P'},
    {"sim-image", required_argument, nullptr, OptSimImage},
    {"speed", required_argument, nullptr, 'b'},
    {"write", required_argument, nullptr, 'w'},
    {"read", required_argument, nullptr, 'r'},
    {"compare", required_argument, nullptr, 'c'},
    {"blank-check", no_argument, nullptr, 'B'},
    {"identify", no_argument, nullptr, 'i'},
    {"no-verify", no_argument, nullptr, 'V'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"address", required_argument, nullptr, 'a'},
    {"length", required_argument, nullptr, 'l'},
    {"format", required_argument, nullptr, 'f'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"trace", required_argument, nullptr, OptTrace},
    {"force", no_argument, nullptr, 'F'},
    {"help", no_argument, nullptr, OptHelp},
    {"repeat", no_argument, nullptr, OptRepeat},
    {"serial", required_argument, nullptr, OptSerial},
    {"serial-start", required_argument, nullptr, OptSerialStart},
    {"serial-step", required_argument, nullptr, OptSerialStep},
    {"serial-file", required_argument, nullptr, OptSerialFile},
    {"log", required_argument, nullptr, OptLog},
    {"sim-tray", required_argument, nullptr, OptSimTray},
    {"version", no_argument, nullptr, OptVersion},
    {nullptr, 0, nullptr, 0},
};
const char ShortOptions[] = "+p:LP:b:w:r:c:BiVna:l:f:qvhF";

[[noreturn]] void Usage(const char* what, const char* why) {
    ReportProblem(what, why);
    ReportProblem("uso", "velm -p PARTE [-P PORTA] -w|-r|-c FILE ... (velm --help)");
    Terminate(ExitBadInput);
}

// Case-insensitive equality of the first n bytes of a and b.
bool SameLetters(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Case-insensitive equality of a and the first n bytes of b (b then ends).
bool SameWord(const char* a, const char* b, size_t n) { return std::strlen(a) == n && SameLetters(a, b, n); }

// A hexadecimal number as the command file and the C tools write it
// (1F, 0x1F, 1Fh); false for anything else: a sign, blanks, a second
// prefix (0x0x10), a number too large for its field.
bool ReadHex(const char* text, unsigned long* value) {
    const char* digits = text;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
    unsigned long total = 0;
    int count = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*digits)); ++digits, ++count) {
        if (total > 0xFFFFFFFul) return false;
        total = total * 16 + static_cast<unsigned long>(HexDigitValue(static_cast<unsigned char>(*digits)));
    }
    if (count == 0) return false;
    if ((*digits == 'h' || *digits == 'H') && digits == text + count) digits++;
    if (*digits != '\0') return false;
    *value = total;
    return true;
}

// A part by name (87C52: the first maker's; intel-87c52, temic87c52 or
// "Temic 87C52" for the others), or by its type code in hexadecimal as the
// command file writes it.
int16_t PartByName(const char* text) {
    size_t t = std::strlen(text);
    for (int type = 0; type < DeviceTypeCount; ++type) {
        if (!EpromTypeKnown(type)) continue;
        size_t makerLength = 0, nameLength = 0;
        const char* name = nullptr;
        EpromMakerAndName(type, &makerLength, &name, &nameLength);
        if (SameWord(text, name, nameLength)) return static_cast<int16_t>(type);
        // The maker, then the name, with or without one separator.
        if (t != makerLength + nameLength && t != makerLength + 1 + nameLength) continue;
        if (!SameLetters(text, EpromDescription(type), makerLength)) continue;
        const char* rest = text + makerLength;
        if (*rest == '-' || *rest == ' ' || *rest == '_') rest++;
        if (SameWord(rest, name, nameLength)) return static_cast<int16_t>(type);
    }
    unsigned long code = 0;
    if (ReadHex(text, &code) && code < DeviceTypeCount && EpromTypeKnown(static_cast<int>(code)))
        return static_cast<int16_t>(code);
    return NoType;
}

uint32_t HexOption(const char* option, const char* text) {
    unsigned long value = 0;
    if (!ReadHex(text, &value) || value > 0x7FFFFul + 1) Usage(option, "numero esadecimale non valido (0 .. 80000)");
    return static_cast<uint32_t>(value);
}

int32_t SpeedOption(const char* text) {
    static const int32_t Speeds[] = {9600, 19200, 28800, 57600};
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    for (int32_t s : Speeds)
        if (end != text && *end == '\0' && value == s) return s;
    Usage(text, "velocita' non ammessa: 9600, 19200, 28800 o 57600");
}

// The kind a file to program or compare is read as: forced by -f, else
// by its name, and by its content where the name says nothing. Record text
// that does not read ends the job here, before anything is sent.
int16_t ReadKindFor(const char* name, const char* forced) {
    if (forced != nullptr) return ReadKindByFormatName(forced);
    int16_t kind = ReadKindOf(name);
    FileProblemClear();
    KindResolved resolved = ResolveReadKind(name, &kind);
    if (resolved != KindResolved::Known) {
        ReportFileProblem(name, "lettura non riuscita");
        Terminate(ExitBadInput);
    }
    return kind;
}

// The format a read is written in: forced by -f, else by its name, where
// .hex is Intel HEX on this command line, as Linux tools write it. A name
// that tells no format is a mistake of the command (nullptr): raw bytes in
// dump.txt would be taken for text by whoever opens it.
const char* WriteFormatFor(const char* name, const char* forced) {
    if (forced != nullptr) return forced;
    if (std::strcmp(name, "-") == 0) return "ihex";
    static const char* const IntelHex[] = {"HEX", "IHX", "IHEX"};
    static const char* const Records[] = {"S19", "S28", "S37", "SREC", "MOT", "MS3"};
    for (const char* ext : IntelHex)
        if (ExtensionIs(name, ext)) return "ihex";
    for (const char* ext : Records)
        if (ExtensionIs(name, ext)) return "srec";
    if (ExtensionIs(name, "BIN")) return "bin";
    return nullptr;
}

uint64_t NumberOption(const char* option, const char* text, bool zeroAllowed) {
    uint64_t value = 0;
    if (!SerialNumberParse(text, &value) || (!zeroAllowed && value == 0))
        Usage(option, zeroAllowed ? "numero decimale non valido" : "numero decimale non valido (almeno 1)");
    return value;
}

void AddOperation(OpKind kind, const char* file) {
    if (Cli.count >= MaxOperations) Usage("operazioni", "troppe in un solo comando");
    if (file != nullptr && file[0] == '\0') Usage(kind == OpKind::Read ? "-r" : kind == OpKind::Write ? "-w" : "-c", "nome di file vuoto");
    Cli.ops[Cli.count++] = CliOp{kind, file, Cli.format, KindBin, 0, 0, 0, Cli.address, Cli.length};
    Cli.trailing = nullptr;
}

// Whether --help or --version is among the options (before a --): either
// one anywhere prints and ends with 0, whatever else the line holds.
void HelpOrVersion(int argc, char** argv, void (*printHelp)(), void (*printVersion)()) {
    opterr = 0;
    optind = 1;
    int c;
    bool help = false, version = false;
    while ((c = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr)) != -1) {
        if (c == OptHelp) help = true;
        if (c == OptVersion) version = true;
    }
    if (!help && !version) return;
    if (help) printHelp();
    else printVersion();
    Terminate(ExitDone);
}

void Parse(int argc, char** argv) {
    Cli = CliRecord{};
    Cli.type = NoType;
    Cli.verify = true;
    Cli.plan.start = 1;
    Cli.plan.step = 1;
    opterr = 0;
    optind = 0;  // 0: getopt starts afresh, forgetting a cluster left half read
    int c;
    while ((c = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr)) != -1) {
        switch (c) {
            case 'p':
                Cli.autoType = std::strcmp(optarg, "auto") == 0;
                if (Cli.autoType) {
                    Cli.type = NoType;
                    break;
                }
                Cli.type = PartByName(optarg);
                if (Cli.type == NoType) Usage(optarg, "parte sconosciuta (elenco: velm -L)");
                break;
            case 'L': Cli.list = true; break;
            case 'P':
                if (optarg[0] == '\0') Usage("-P", "nome del dispositivo vuoto");
                if (std::strcmp(optarg, "sim") == 0) Cli.port.simulated = true;
                else Cli.port.device = optarg;
                break;
            case OptSimImage:
                if (optarg[0] == '\0') Usage("--sim-image", "nome di file vuoto");
                Cli.port.simImage = optarg;
                break;
            case 'b': {
                // One link for the whole job: a speed can be given once.
                int32_t speed = SpeedOption(optarg);
                if (Cli.port.speed != 0 && Cli.port.speed != speed) Usage("-b", "una sola velocita' per lavoro");
                Cli.port.speed = speed;
                break;
            }
            case 'w': AddOperation(OpKind::Write, optarg); break;
            case 'r': AddOperation(OpKind::Read, optarg); break;
            case 'c': AddOperation(OpKind::Compare, optarg); break;
            case 'B': AddOperation(OpKind::Blank, nullptr); break;
            case 'i': AddOperation(OpKind::Identify, nullptr); break;
            case 'V': Cli.verify = false; break;
            case 'n': Cli.dryRun = true; break;
            case 'a':
                Cli.address = HexOption("-a", optarg);
                Cli.trailing = "-a";
                break;
            case 'l':
                Cli.length = HexOption("-l", optarg);
                Cli.trailing = "-l";
                break;
            case 'f':
                if (std::strcmp(optarg, "ihex") != 0 && std::strcmp(optarg, "srec") != 0 && std::strcmp(optarg, "bin") != 0)
                    Usage(optarg, "formato sconosciuto: ihex, srec o bin");
                Cli.format = optarg;
                Cli.trailing = "-f";
                break;
            case 'q': Cli.quiet = true; break;
            case 'v': Cli.verbose = true; break;
            case OptTrace:
                if (optarg[0] == '\0') Usage("--trace", "nome di file vuoto");
                Cli.port.trace = optarg;
                break;
            case OptRepeat:
                Cli.plan.repeat = true;
                Cli.production = true;
                break;
            case OptSerial: {
                const char* why = nullptr;
                if (!SerialFieldParse(optarg, &Cli.plan.field, &why)) Usage("--serial", why);
                Cli.plan.stamped = true;
                Cli.production = true;
                break;
            }
            case OptSerialStart:
                Cli.plan.start = NumberOption("--serial-start", optarg, true);
                Cli.plan.startGiven = true;
                Cli.production = true;
                break;
            case OptSerialStep:
                Cli.plan.step = NumberOption("--serial-step", optarg, false);
                Cli.production = true;
                break;
            case OptSerialFile:
                Cli.plan.serialFile = optarg;
                Cli.production = true;
                break;
            case OptLog:
                Cli.plan.log = optarg;
                Cli.production = true;
                break;
            case OptSimTray: Cli.port.simTray = optarg; break;
            case 'F':
                PartCheckOverride(true, "-F");
                break;
            default: {
                char option[64];
                if (optopt != 0) std::snprintf(option, sizeof option, "-%c", optopt);
                else std::snprintf(option, sizeof option, "%s", argv[optind - 1]);
                bool missing = optopt != 0 && std::strchr(ShortOptions, optopt) != nullptr;
                Usage(option, missing ? "manca il valore" : "opzione sconosciuta");
            }
        }
    }
    if (optind < argc) Usage(argv[optind], "argomento in piu' (i file vanno dopo -w, -r o -c)");
    if (Cli.trailing != nullptr && Cli.count > 0)
        Usage(Cli.trailing, "dopo l'ultima operazione: vale per le operazioni che lo seguono");
}

void ListParts() {
    ResultWrite("codice  parte          dimensione  programmazione\n");
    for (int type = 0; type < DeviceTypeCount; ++type) {
        if (!EpromTypeKnown(type)) continue;
        const char* d = EpromDescription(type);
        size_t makerLength = 0, nameLength = 0;
        const char* name = nullptr;
        EpromMakerAndName(type, &makerLength, &name, &nameLength);
        const char* pulse = std::strchr(name + nameLength, ' ');
        pulse = pulse != nullptr ? std::strchr(pulse + 1, ' ') : nullptr;  // after Signature=
        char line[160];
        char part[48];
        std::snprintf(part, sizeof part, "%.*s-%.*s", static_cast<int>(makerLength), d, static_cast<int>(nameLength), name);
        for (char* p = part; *p != '\0'; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        std::snprintf(line, sizeof line, "%-7X %-14s %5lu KB    %s\n", type, part,
                      static_cast<unsigned long>(PartMemorySize(static_cast<int16_t>(type)) / 1024),
                      pulse != nullptr ? pulse + 1 : "");
        ResultWrite(line);
    }
}

// The range of an operation inside the part, once the part is known:
// nullptr, or the option at fault with *why.
const char* RangeProblem(const CliOp* op, const char** why) {
    if (Cli.type == NoType) return nullptr;
    uint32_t size = PartMemorySize(Cli.type);
    *why = "indirizzo oltre la fine della parte";
    if (op->address >= size) return "-a";
    *why = "l'intervallo va oltre la fine della parte";
    if (op->length > size - op->address) return "-l";
    return nullptr;
}

// Every file to program or compare read through against the part: a bad
// file costs nothing and burns nothing. type: the part, or the largest
// one when the part is known only from its signature.
void CheckFiles(int16_t type) {
    for (int i = 0; i < Cli.count; ++i) {
        CliOp* op = &Cli.ops[i];
        if (op->kind != OpKind::Write && op->kind != OpKind::Compare) continue;
        JobPart part{type, op->address, op->length};
        if (JobCheckFile(op->file, op->fileKind, &part, &op->bytes, &op->first, &op->last) != JobOutcome::Done) Terminate(ExitBadInput);
    }
}

// The largest part of the table.
int16_t LargestType() {
    int16_t largest = 0;
    for (int type = 0; type < DeviceTypeCount; ++type)
        if (EpromTypeKnown(type) && PartMemorySize(static_cast<int16_t>(type)) > PartMemorySize(largest))
            largest = static_cast<int16_t>(type);
    return largest;
}

// An input read once, whole, into memory: what is checked here is what
// is programmed and read back, whatever happens to the file meanwhile.
// "-" is standard input, read whole before the programmer is touched.
void HoldInput(const char* name) {
    FileProblemClear();
    HoldResult held = std::strcmp(name, "-") == 0 ? FileHoldStandardInput(name) : FileHold(name);
    if (held == HoldResult::Held) return;
    ReportFileProblem(name, held == HoldResult::NotPlain ? "non e' un file normale" : "lettura non riuscita");
    Terminate(ExitBadInput);
}

// The trace is a file of its own: never one the job reads or writes.
void CheckTraceApart() {
    // The one named at start (VELM_TRACE) unless --trace names another.
    const char* trace = Cli.port.trace != nullptr ? Cli.port.trace : UartTraceName();
    if (trace == nullptr || trace[0] == '\0') return;
    for (int i = 0; i < Cli.count; ++i) {
        const CliOp* op = &Cli.ops[i];
        if (op->file == nullptr) continue;
        uint64_t device = 0, inode = 0, traceDevice = 0, traceInode = 0;
        bool same = SamePlace(trace, op->file);
        if (!same && FileHeldIdentity(op->file, &device, &inode) && FileIdentity(trace, &traceDevice, &traceInode))
            same = device == traceDevice && inode == traceInode;
        if (same) Usage(trace, "la traccia e' anche un file del lavoro: rifiutata");
    }
    if (Cli.port.simImage != nullptr && SamePlace(trace, Cli.port.simImage))
        Usage(trace, "la traccia e' anche la memoria del programmatore simulato: rifiutata");
}

// The checks that need no programmer: a part for every operation on it,
// the range inside the part, every input read and its kind, every output
// name one that may be written.
void Validate() {
    if (Cli.count == 0) {
        if (Cli.list) Terminate(ExitDone);
        Usage("operazioni", "nessuna: -w, -r, -c, -B o -i");
    }
    for (int i = 0; i < Cli.count; ++i) {
        CliOp* op = &Cli.ops[i];
        if (op->kind != OpKind::Identify && Cli.type == NoType && !Cli.autoType)
            Usage("-p", "manca la parte (elenco: velm -L, o -p auto)");
        const char* why = nullptr;
        const char* option = RangeProblem(op, &why);
        if (option != nullptr) Usage(option, why);
        if (op->file == nullptr) continue;
        if (op->kind == OpKind::Read) {
            // "-" is standard output, once: two reads there would be one
            // stream no tool could take apart.
            if (std::strcmp(op->file, "-") == 0) {
                if (Cli.dataToStdout) Usage("-r -", "standard output una sola volta per lavoro");
                if (StandardOutputWasClosed()) {
                    ReportProblem("standard output", "chiuso: i dati di -r - non possono essere scritti");
                    Terminate(ExitBadInput);
                }
                Cli.dataToStdout = true;
                continue;
            }
            if (WriteFormatFor(op->file, op->format) == nullptr)
                Usage(op->file, "il nome non dice il formato: .hex, .s19, .bin o -f ihex|srec|bin prima di -r");
            FileProblemClear();
            if (!OutputNameAcceptable(op->file)) {
                ReportFileProblem(op->file, "scrittura non possibile");
                Terminate(ExitBadInput);
            }
            continue;
        }
        HoldInput(op->file);
        op->fileKind = ReadKindFor(op->file, op->format);
    }
    CheckTraceApart();
    if (Cli.port.simTray != nullptr && !Cli.port.simulated) Usage("--sim-tray", "solo con -P sim");
    if (Cli.production) {
        if (Cli.count != 1 || Cli.ops[0].kind != OpKind::Write)
            Usage("--repeat/--serial/--log", "vanno con un solo -w FILE e nessun'altra operazione");
        // Each part of a run is its own job: named, and never a dry one.
        if (Cli.autoType) Usage("-p auto", "non con --repeat/--serial/--log: indicare la parte");
        if (Cli.dryRun) Usage("-n", "non con --repeat/--serial/--log");
        // Standard input gives the parts of a run: the image must be a file.
        if (Cli.plan.repeat && std::strcmp(Cli.ops[0].file, "-") == 0)
            Usage("-w -", "con --repeat lo standard input da' le parti: indicare il file");
        if (!Cli.plan.stamped && (Cli.plan.serialFile != nullptr || Cli.plan.startGiven || Cli.plan.step != 1))
            Usage("--serial-start/--serial-step/--serial-file", "vanno con --serial ADDR[,BYTE[,FORMATO]]");
    }
}

int ExitFor(JobOutcome outcome) { return JobExitStatus(outcome, EndSignalNumber()); }

[[noreturn]] void End(JobOutcome outcome) {
    // A programmer's memory that could not be saved, or a result line that
    // could not be written, is a job not done.
    if (!JobEnd() && outcome == JobOutcome::Done) outcome = JobOutcome::BadInput;
    if (ResultLost && outcome == JobOutcome::Done) outcome = JobOutcome::BadInput;
    // A signal that came while the programmer was given back still ends
    // the job as a signal does.
    if (outcome == JobOutcome::Done && EndRequested()) outcome = JobOutcome::Stopped;
    ConsoleShutdown();
    Terminate(ExitFor(outcome));
}

void Result(const char* text, int64_t started) {
    if (Cli.quiet) return;
    char line[600];
    double seconds = static_cast<double>(TimerMicros() - started) / 1e6;
    std::snprintf(line, sizeof line, "%s, %.2f s\n", text, seconds);
    if (!ResultWrite(line, Cli.dataToStdout) || (!Cli.dataToStdout && StandardOutputWasClosed())) {
        if (!ResultLost) ReportProblem(Cli.dataToStdout ? "standard error" : "standard output", "il risultato non puo' essere scritto");
        ResultLost = true;
    }
}

// Seconds a job would take at speed: the data on the line (a frame of 11
// bits a byte, the requests' own bytes beside 32 of data), programming
// pulses, the read-back; a rough figure for the dry run, not a promise.
double EstimateSeconds(OpKind kind, uint32_t bytes, int16_t type, int32_t speed) {
    double perByte = 11.0 * 35.0 / 32.0 / static_cast<double>(speed > 0 ? speed : 9600);
    double pulses = static_cast<double>(ModelTpMicros(type)) / 1e6;
    switch (kind) {
        case OpKind::Write: return bytes * (perByte + pulses + (Cli.verify ? perByte : 0.0));
        case OpKind::Read: return bytes * perByte * (Cli.verify ? 2.0 : 1.0);
        default: return bytes * perByte;
    }
}

// A dry run of one operation: whatever reads the part runs (the part
// check, the blank check, a compare), what would write is only told.
JobOutcome DryRun(const CliOp* op, JobPart* part) {
    char name[64], text[600];
    JobPartName(part->type, name, sizeof name);
    uint32_t size = PartMemorySize(part->type);
    JobOutcome outcome = JobOutcome::Done;
    switch (op->kind) {
        case OpKind::Write: {
            StdoutWrite("EpromProgram (-n)\n");
            JobFit fit{};
            outcome = JobCheckFit(op->file, op->fileKind, part, &fit);
            if (outcome != JobOutcome::Done) return outcome;
            const char* state = fit.outcome == FitOutcome::Blank  ? "la parte e' vuota"
                                : fit.outcome == FitOutcome::Holds ? "la parte contiene gia' il file: nulla da scrivere"
                                                                   : "la parte non e' vuota ma puo' ricevere il file";
            std::snprintf(text, sizeof text, "prova (-n): scriverebbe %s, %lu byte da %05lX a %05lX su %s; %s; circa "
                          "%.1f s a %ld baud; nulla e' stato scritto\n", op->file,
                          static_cast<unsigned long>(op->bytes), static_cast<unsigned long>(op->first),
                          static_cast<unsigned long>(op->last), name, state,
                          fit.outcome == FitOutcome::Holds ? 0.0 : EstimateSeconds(op->kind, op->bytes, part->type, JobSpeed()),
                          static_cast<long>(JobSpeed()));
            break;
        }
        case OpKind::Read: {
            uint8_t signature[4] = {};
            outcome = JobPartInSocket(part, signature);
            if (outcome != JobOutcome::Done) return outcome;
            uint32_t length = part->length != 0 ? part->length : size - part->address;
            std::snprintf(text, sizeof text, "prova (-n): leggerebbe %lu byte da %05lX a %05lX di %s in %s (%s); circa "
                          "%.1f s a %ld baud; nessun file scritto\n", static_cast<unsigned long>(length),
                          static_cast<unsigned long>(part->address),
                          static_cast<unsigned long>(part->address + length - 1), name, op->file,
                          WriteFormatFor(op->file, op->format), EstimateSeconds(op->kind, length, part->type, JobSpeed()),
                          static_cast<long>(JobSpeed()));
            break;
        }
        default: return JobOutcome::Done;  // reads only: run as asked
    }
    ConsoleEndLogLine();
    if (!Cli.quiet) ResultWrite(text, Cli.dataToStdout);
    return outcome;
}

JobOutcome Run(const CliOp* op, JobPart* part) {
    if (Cli.dryRun && (op->kind == OpKind::Write || op->kind == OpKind::Read)) return DryRun(op, part);
    JobReport report{};
    char part_[64];
    char text[500];
    JobPartName(Cli.type, part_, sizeof part_);
    int64_t started = TimerMicros();
    JobOutcome outcome = JobOutcome::Done;
    // The batch's echo of the same operation, for the log of -v.
    static const char* const Echo[] = {"EpromProgram\n", "EpromRead\n", "EpromCompare\n", "", "Identify\n"};
    StdoutWrite(Echo[static_cast<int>(op->kind)]);
    switch (op->kind) {
        case OpKind::Write:
            CliBarOperation("scrittura", "verifica", op->bytes);
            outcome = JobProgram(op->file, op->fileKind, op->bytes, part, Cli.verify, &report);
            if (report.fit.outcome == FitOutcome::Holds)
                std::snprintf(text, sizeof text, "gia' scritto: %s, %lu byte da %05lX su %s, la parte li contiene: nulla "
                              "da scrivere", op->file, static_cast<unsigned long>(report.bytes),
                              static_cast<unsigned long>(report.address), part_);
            else
                std::snprintf(text, sizeof text, "scritto: %s, %lu byte da %05lX su %s, %s%s", op->file,
                              static_cast<unsigned long>(report.bytes), static_cast<unsigned long>(report.address),
                              part_, report.verified ? "verificato" : "non verificato (-V)",
                              report.fit.outcome == FitOutcome::Fits ? ", su una parte non vuota che poteva riceverlo"
                                                                     : "");
            break;
        case OpKind::Read: {
            uint32_t size = PartMemorySize(part->type);
            CliBarOperation("lettura", "rilettura", part->length != 0 ? part->length : size - part->address);
            outcome = JobRead(op->file, WriteFormatFor(op->file, op->format), part, Cli.verify, &report);
            std::snprintf(text, sizeof text, "letto: %s, %lu byte da %05lX di %s, %s",
                          std::strcmp(op->file, "-") == 0 ? "standard output" : op->file,
                          static_cast<unsigned long>(report.bytes), static_cast<unsigned long>(report.address), part_,
                          report.verified ? "due letture uguali" : "una lettura (-V)");
            break;
        }
        case OpKind::Compare:
            CliBarOperation("confronto", "confronto", op->bytes);
            outcome = JobCompare(op->file, op->fileKind, op->bytes, part, &report);
            std::snprintf(text, sizeof text, "confrontato: %s, %lu byte da %05lX su %s, uguali", op->file,
                          static_cast<unsigned long>(report.bytes), static_cast<unsigned long>(report.address), part_);
            break;
        case OpKind::Blank:
            CliBarOperation("vuota?", "vuota?", 0);
            outcome = JobBlankCheck(part, &report);
            std::snprintf(text, sizeof text, "vuota: %s da %05lX, %lu byte", part_,
                          static_cast<unsigned long>(report.address), static_cast<unsigned long>(report.bytes));
            break;
        case OpKind::Identify: {
            outcome = JobIdentify(part, &report);
            char found[96];
            if (report.foundType >= 0) {
                JobPartName(report.foundType, found, sizeof found);
            } else {
                std::snprintf(found, sizeof found, "%s",
                              report.foundType == SignatureTwoTypes ? "firma di piu' tipi" : "nessuna parte conosciuta");
            }
            std::snprintf(text, sizeof text, "identificato: %s, %s", found, report.text);
            break;
        }
    }
    if (outcome == JobOutcome::Done && op->kind == OpKind::Blank) StdoutWrite("VerifyIfEmpty : Pass\n");
    ConsoleEndLogLine();
    if (outcome == JobOutcome::Done) Result(text, started);
    return outcome;
}

}  // namespace

bool CliWanted(int argc, char** argv) {
    // "--" first: what follows is the command file, whatever its name.
    return argc >= 2 && argv[1][0] == '-' && std::strcmp(argv[1], "--") != 0;
}

void CliMain(int argc, char** argv, const CliStart& start) {
    ProcessStatusTellsSignal();
    SetupReset();
    // The shell has passed the names as the user meant them.
    FilesTakeNamesAsGiven(true);
    // VELM_FORCE=1 as for the command files; -F says the same, and is the
    // one a refusal names here.
    PartCheckOverride(start.force, start.force ? "VELM_FORCE=1" : "-F");
    HelpOrVersion(argc, argv, start.printHelp, start.printVersion);
    Parse(argc, argv);
    if (Cli.list) ListParts();
    Validate();

    // Every file is read through before the programmer is touched (with
    // -p auto against the largest part, and again once the part is known).
    CheckFiles(Cli.autoType ? LargestType() : Cli.type);

    ConsoleSetLog(Cli.verbose ? LogToStderr : LogDiscarded);
    CliBarReset(!Cli.quiet && StderrIsTerminal());
    if (Cli.production) {
        Cli.plan.file = Cli.ops[0].file;
        Cli.plan.kind = Cli.ops[0].fileKind;
        Cli.plan.part = JobPart{Cli.type, Cli.ops[0].address, Cli.ops[0].length};
        Cli.plan.verify = Cli.verify;
        Cli.plan.quiet = Cli.quiet;
        int status = ProductionRun(&Cli.plan, &Cli.port);
        ConsoleShutdown();
        Terminate(status);
    }
    // From here an ending signal stops the running operation, and the end
    // below gives the programmer and the device back.
    ProcessEndInOrder();
    ProcessEndOnBrokenPipe();
    if (!JobStart(CliBarSink())) Terminate(ExitBadInput);
    JobOutcome outcome = JobConnect(&Cli.port);
    if (outcome != JobOutcome::Done) End(outcome);
    char speed[48];
    std::snprintf(speed, sizeof speed, "SetSpeed = %ld\n", static_cast<long>(JobSpeed()));
    StdoutWrite(speed);
    if (Cli.autoType) {
        outcome = JobProbeType(&Cli.type);
        if (outcome != JobOutcome::Done) End(outcome);
        char name[64];
        ConsoleEndLogLine();
        if (!Cli.quiet) ReportProblem("-p auto", JobPartName(Cli.type, name, sizeof name));
        // The range and file checks of the part now known: the programmer
        // is given back before the job ends on them.
        for (int i = 0; i < Cli.count; ++i) {
            CliOp* op = &Cli.ops[i];
            const char* why = nullptr;
            const char* option = RangeProblem(op, &why);
            if (option != nullptr) {
                ReportProblem(option, why);
                End(JobOutcome::BadInput);
            }
            if (op->kind != OpKind::Write && op->kind != OpKind::Compare) continue;
            JobPart part{Cli.type, op->address, op->length};
            if (JobCheckFile(op->file, op->fileKind, &part, &op->bytes, &op->first, &op->last) != JobOutcome::Done) End(JobOutcome::BadInput);
        }
    }
    for (int i = 0; i < Cli.count && outcome == JobOutcome::Done; ++i) {
        JobPart part{Cli.type, Cli.ops[i].address, Cli.ops[i].length};
        outcome = Run(&Cli.ops[i], &part);
        if (outcome == JobOutcome::Done && EndRequested()) outcome = JobOutcome::Stopped;
    }
    End(outcome);
}
