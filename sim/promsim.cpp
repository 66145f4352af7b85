// promsim: the PROM programmer without the hardware. It serves the
// programmer model on a pseudo-terminal whose slave end a host opens, through
// a symlink, as its serial device; it runs until SIGTERM or SIGINT and then
// saves the programmer's memory if asked to.
//
// The host's line speed is read from the slave's settings whenever bytes
// pass; a pty carries no parity, so only a speed mismatch garbles the line.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/testsupport/pty.h"
#include "platform/timer.h"
#include "sim/model.h"
#include "sim/tray.h"

namespace {

constexpr int64_t IdleWaitMicros = 200000;  // how often the loop looks at its signals
// The host's speed, read when its bytes come, still holds for what is handed
// to it this soon after: the protocol re-programs a UART only after pauses
// of 2 ms and more (around a speed change, in a resynchronisation).
constexpr int64_t SpeedFreshMicros = 1000;
constexpr int32_t ReadChunk = 512;
constexpr int32_t WriteChunk = 512;

// A USB serial adapter between the host and the line: each direction
// delayed by its latency, and toward the host the adapter's latency timer,
// which holds bytes until it runs out or a packet's worth is waiting.
constexpr int32_t UsbFrameMicros = 1000;  // the latency of a USB frame
constexpr int UsbPacketBytes = 62;        // data bytes of one packet toward the host

struct Options {
    const char* link;
    const char* image;
    const char* tray;
    const char* log;
    const char* programLog;
    bool quiet;
    int32_t latencyMicros;  // -1: not given
    int32_t usbTimerMillis; // 0: no latency timer
};

struct ServiceState {
    Options options;
    int logHandle;
    int programLogHandle;
    int64_t lostToHost;  // bytes the host was not there to take
};

ServiceState Service = {{nullptr, nullptr, nullptr, nullptr, nullptr, false, -1, 0}, -1, -1, 0};

const char* const HelpText =
    "usage: promsim --link PATH [options]\n"
    "\n"
    "Serves a simulated PROM programmer on a pseudo-terminal; PATH becomes a\n"
    "symlink to its slave end, to be opened by the host as a serial device.\n"
    "Runs until SIGTERM or SIGINT; SIGUSR1 saves the memory image at once.\n"
    "\n"
    "  --link PATH            symlink to create (required)\n"
    "  --image FILE           512 KB memory image: loaded at start when it\n"
    "                         exists, written at the end (offset = address)\n"
    "  --speeds LIST          speeds the programmer accepts, e.g. 9600,19200\n"
    "                         (default 9600,19200,28800,57600)\n"
    "  --id TEXT              identification text (command 09h)\n"
    "  --wire-time            pace every byte at 11 bit times of its speed, on\n"
    "                         an absolute schedule (the pty's own latency,\n"
    "                         measured at start, is not counted as wire time)\n"
    "  --tp                   take the device type's Tp per byte programmed\n"
    "  --tp-us N              Tp of N microseconds per byte (implies --tp)\n"
    "  --blank-us N           microseconds per byte of a blank check\n"
    "  --response-us N        reaction time per answer in microseconds\n"
    "  --log FILE             one line per command received, every byte\n"
    "                         received while busy, every byte programmed\n"
    "                         outside the host's WriteBlocks, and errors\n"
    "  --program-log FILE     one line per byte programmed, with the request\n"
    "                         it came from\n"
    "  --quiet                do not print protocol errors on stderr\n"
    "faults:\n"
    "  --seed N               seed of the random faults (default 1)\n"
    "  --drop-rate R          lose each byte either way with chance R (0..1)\n"
    "  --corrupt-rate R       flip a bit of each byte with chance R\n"
    "  --drop-nth N           lose the Nth byte sent to the host\n"
    "  --corrupt-nth N        corrupt the Nth byte sent to the host\n"
    "  --drop-in-nth N        lose the Nth byte received from the host\n"
    "  --corrupt-in-nth N     corrupt the Nth byte received from the host\n"
    "  --over-current         every device operation fails with status 04h\n"
    "  --fail-at ADDR         the byte at device address ADDR (hex) will not\n"
    "                         program (status 10h)\n"
    "  --silent               answer nothing at all\n"
    "  --busy-every N         busy (01h .. 00h) after every Nth request byte\n"
    "  --busy-us N            how long such busy lasts (default 2000)\n"
    "  --late-busy-rate R     answer with 01h 00h before the acknowledge,\n"
    "                         with chance R\n"
    "  --late-busy-us N       gap between the late 01h and its 00h\n"
    "  --drop-in-rate R       lose each byte from the host with chance R\n"
    "  --corrupt-in-rate R    flip a bit of each byte from the host with chance R\n"
    "  --alter-nth N          XOR the Nth byte sent to the host with --alter-mask,\n"
    "                         with no line error (as parity does not see it)\n"
    "  --alter-in-nth N       the same for the Nth byte received from the host\n"
    "  --alter-mask HH        the mask, in hex (default 01)\n"
    "  --turn-command HH:TT:N the Nth request with code HH (hex) arrives as\n"
    "                         code TT, with no line error (twice at most)\n"
    "  --turn-byte HH:TT:N    the Nth byte HH from the host, wherever it\n"
    "                         comes, arrives as TT\n"
    "  --insert-in-nth N      put a byte toward the host (--insert-byte, default\n"
    "                         02h) right after the Nth byte from the host\n"
    "  --insert-byte HH       that byte, in hex\n"
    "the part in the socket:\n"
    "  --tray DIR             a tray of chips for a production run: DIR/1,\n"
    "                         DIR/2, ... (raw bytes, offset = address; empty\n"
    "                         or short: blank), DIR/N.sig the signature chip N\n"
    "                         answers with; chip 1 starts in the socket, each\n"
    "                         SIGUSR2 puts the next one in (written through\n"
    "                         to its file as it is programmed)\n"
    "  --signature HEX        the part answers 10h with these eight hex digits,\n"
    "                         whatever type is selected (FFFFFFFF: an empty\n"
    "                         socket)\n"
    "a USB serial adapter in between:\n"
    "  --latency-us N         delay every byte either way by N microseconds\n"
    "  --usb-timer-ms M       toward the host, hold bytes until M ms have passed\n"
    "                         or 62 are waiting, as an adapter's latency timer\n"
    "                         does (with a latency of 1000 us unless given)\n"
    "  --help                 this text\n";

bool ParseInt64(const char* text, int base, int64_t* out) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(text, &end, base);
    if (errno != 0 || *end != '\0' || v < 0) return false;
    *out = v;
    return true;
}

bool ParseInt32(const char* text, int32_t* out) {
    int64_t v = 0;
    if (!ParseInt64(text, 10, &v) || v > 0x7FFFFFFF) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool ParseRate(const char* text, double* out) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    double v = strtod(text, &end);
    if (errno != 0 || *end != '\0' || !(v >= 0.0 && v <= 1.0)) return false;
    *out = v;
    return true;
}

// The options, by the value getopt_long gives for each.
enum OptionId {
    OptWireTime = 256,
    OptTp,
    OptOverCurrent,
    OptSilent,
    OptQuiet,
    OptLink,
    OptImage,
    OptLog,
    OptProgramLog,
    OptSpeeds,
    OptId,
    OptTpUs,
    OptBlankUs,
    OptResponseUs,
    OptSeed,
    OptDropRate,
    OptCorruptRate,
    OptDropNth,
    OptCorruptNth,
    OptDropInNth,
    OptCorruptInNth,
    OptFailAt,
    OptBusyEvery,
    OptBusyUs,
    OptLateBusyRate,
    OptLateBusyUs,
    OptDropInRate,
    OptCorruptInRate,
    OptInsertInNth,
    OptInsertByte,
    OptAlterNth,
    OptAlterInNth,
    OptAlterMask,
    OptTurnCommand,
    OptTurnByte,
    OptSignature,
    OptTray,
    OptLatencyUs,
    OptUsbTimerMs,
    OptHelp,
};

const option LongOptions[] = {
    {"wire-time", no_argument, nullptr, OptWireTime},
    {"tp", no_argument, nullptr, OptTp},
    {"over-current", no_argument, nullptr, OptOverCurrent},
    {"silent", no_argument, nullptr, OptSilent},
    {"quiet", no_argument, nullptr, OptQuiet},
    {"link", required_argument, nullptr, OptLink},
    {"image", required_argument, nullptr, OptImage},
    {"log", required_argument, nullptr, OptLog},
    {"program-log", required_argument, nullptr, OptProgramLog},
    {"speeds", required_argument, nullptr, OptSpeeds},
    {"id", required_argument, nullptr, OptId},
    {"tp-us", required_argument, nullptr, OptTpUs},
    {"blank-us", required_argument, nullptr, OptBlankUs},
    {"response-us", required_argument, nullptr, OptResponseUs},
    {"seed", required_argument, nullptr, OptSeed},
    {"drop-rate", required_argument, nullptr, OptDropRate},
    {"corrupt-rate", required_argument, nullptr, OptCorruptRate},
    {"drop-nth", required_argument, nullptr, OptDropNth},
    {"corrupt-nth", required_argument, nullptr, OptCorruptNth},
    {"drop-in-nth", required_argument, nullptr, OptDropInNth},
    {"corrupt-in-nth", required_argument, nullptr, OptCorruptInNth},
    {"fail-at", required_argument, nullptr, OptFailAt},
    {"busy-every", required_argument, nullptr, OptBusyEvery},
    {"busy-us", required_argument, nullptr, OptBusyUs},
    {"late-busy-rate", required_argument, nullptr, OptLateBusyRate},
    {"late-busy-us", required_argument, nullptr, OptLateBusyUs},
    {"drop-in-rate", required_argument, nullptr, OptDropInRate},
    {"corrupt-in-rate", required_argument, nullptr, OptCorruptInRate},
    {"insert-in-nth", required_argument, nullptr, OptInsertInNth},
    {"insert-byte", required_argument, nullptr, OptInsertByte},
    {"alter-nth", required_argument, nullptr, OptAlterNth},
    {"alter-in-nth", required_argument, nullptr, OptAlterInNth},
    {"alter-mask", required_argument, nullptr, OptAlterMask},
    {"turn-command", required_argument, nullptr, OptTurnCommand},
    {"turn-byte", required_argument, nullptr, OptTurnByte},
    {"signature", required_argument, nullptr, OptSignature},
    {"tray", required_argument, nullptr, OptTray},
    {"latency-us", required_argument, nullptr, OptLatencyUs},
    {"usb-timer-ms", required_argument, nullptr, OptUsbTimerMs},
    {"help", no_argument, nullptr, OptHelp},
    {nullptr, 0, nullptr, 0},
};

const char* OptionName(int id) {
    for (const option& o : LongOptions)
        if (o.name != nullptr && o.val == id) return o.name;
    return "?";
}

bool NonEmpty(const char* text) { return text != nullptr && text[0] != '\0'; }

// HH:TT:N into the first free turn of the faults.
bool ParseTurn(const char* value, bool atIdle) {
    unsigned from = 0, to = 0;
    long nth = 0;
    char tail = 0;
    if (value == nullptr || sscanf(value, "%x:%x:%ld%c", &from, &to, &nth, &tail) != 3) return false;
    if (from > 0xFF || to > 0xFF || nth < 1 || nth > 0x7FFFFFFF) return false;
    for (ModelTurn& turn : Model.faults.turns) {
        if (turn.nth != 0) continue;
        turn = ModelTurn{static_cast<uint8_t>(from), static_cast<uint8_t>(to), static_cast<int32_t>(nth), atIdle, 0};
        return true;
    }
    return false;
}

// One option with its value (nullptr for a flag). False on a bad value.
bool TakeOption(int id, const char* value) {
    ModelFaults& f = Model.faults;
    int64_t n64 = 0;
    bool ok = true;
    switch (id) {
        case OptWireTime: Model.wireTime = true; break;
        case OptTp: Model.simulateTp = true; break;
        case OptOverCurrent: f.overCurrent = true; break;
        case OptSilent: f.silent = true; break;
        case OptQuiet: Service.options.quiet = true; break;
        case OptLink:
            Service.options.link = value;
            ok = NonEmpty(value);
            break;
        case OptImage:
            Service.options.image = value;
            ok = NonEmpty(value);
            break;
        case OptLog:
            Service.options.log = value;
            ok = NonEmpty(value);
            break;
        case OptProgramLog:
            Service.options.programLog = value;
            ok = NonEmpty(value);
            break;
        case OptSpeeds: ok = ModelSetSpeeds(value); break;
        case OptId:
            ok = strlen(value) < sizeof Model.id;
            if (ok) snprintf(Model.id, sizeof Model.id, "%s", value);
            break;
        case OptTpUs:
            ok = ParseInt32(value, &Model.tpMicros);
            Model.simulateTp = true;
            break;
        case OptBlankUs: ok = ParseInt32(value, &Model.blankMicrosPerByte); break;
        case OptResponseUs: ok = ParseInt32(value, &Model.responseMicros); break;
        case OptSeed:
            ok = ParseInt64(value, 10, &n64) && n64 <= 0xFFFFFFFFLL;
            f.seed = static_cast<uint32_t>(n64);
            break;
        case OptDropRate: ok = ParseRate(value, &f.dropRate); break;
        case OptCorruptRate: ok = ParseRate(value, &f.corruptRate); break;
        case OptDropNth: ok = ParseInt64(value, 10, &f.dropNthOut); break;
        case OptCorruptNth: ok = ParseInt64(value, 10, &f.corruptNthOut); break;
        case OptDropInNth: ok = ParseInt64(value, 10, &f.dropNthIn); break;
        case OptCorruptInNth: ok = ParseInt64(value, 10, &f.corruptNthIn); break;
        case OptFailAt: ok = ParseInt64(value, 16, &f.failProgramAt) && f.failProgramAt < ModelMemorySize; break;
        case OptBusyEvery: ok = ParseInt32(value, &f.busyEvery); break;
        case OptBusyUs: ok = ParseInt32(value, &f.busyMicros); break;
        case OptLateBusyRate: ok = ParseRate(value, &f.lateBusyRate); break;
        case OptLateBusyUs: ok = ParseInt32(value, &f.lateBusyMicros); break;
        case OptDropInRate: ok = ParseRate(value, &f.dropInRate); break;
        case OptCorruptInRate: ok = ParseRate(value, &f.corruptInRate); break;
        case OptInsertInNth: ok = ParseInt64(value, 10, &f.insertAfterNthIn); break;
        case OptInsertByte:
            ok = ParseInt64(value, 16, &n64) && n64 <= 0xFF;
            f.insertByte = static_cast<uint8_t>(n64);
            break;
        case OptAlterNth: ok = ParseInt64(value, 10, &f.alterNthOut); break;
        case OptAlterInNth: ok = ParseInt64(value, 10, &f.alterNthIn); break;
        case OptAlterMask:
            ok = ParseInt64(value, 16, &n64) && n64 <= 0xFF;
            f.alterMask = static_cast<uint8_t>(n64);
            break;
        case OptTurnCommand:
        case OptTurnByte: ok = ParseTurn(value, id == OptTurnCommand); break;
        case OptSignature: ok = ModelSetPartSignature(value); break;
        case OptTray:
            Service.options.tray = value;
            ok = NonEmpty(value);
            break;
        case OptLatencyUs: ok = ParseInt32(value, &Service.options.latencyMicros); break;
        case OptUsbTimerMs:
            ok = ParseInt32(value, &Service.options.usbTimerMillis) && Service.options.usbTimerMillis > 0 &&
                 Service.options.usbTimerMillis <= 255;
            break;
        default: break;
    }
    if (!ok) fprintf(stderr, "promsim: bad or missing value for --%s\n", OptionName(id));
    return ok;
}

// The command line; false with a message on an unknown option or a bad
// value. --help (or -h) anywhere wins over everything else.
bool ParseOptions(int argc, char** argv, bool* help) {
    *help = false;
    opterr = 0;  // the messages are ours
    for (;;) {
        int index = 0;
        int id = getopt_long(argc, argv, ":h", LongOptions, &index);
        if (id == -1) break;
        if (id == 'h' || id == OptHelp) {
            *help = true;
            continue;
        }
        if (id == ':') {
            fprintf(stderr, "promsim: bad or missing value for --%s\n", OptionName(optopt));
            return false;
        }
        if (id == '?') {
            fprintf(stderr, "promsim: unknown option %s (see --help)\n", argv[optind - 1]);
            return false;
        }
        if (!TakeOption(id, optarg)) return false;
    }
    if (optind < argc) {
        fprintf(stderr, "promsim: unknown option %s (see --help)\n", argv[optind]);
        return false;
    }
    return true;
}

void LogLine(const char* line) {
    if (Service.logHandle < 0) return;
    HandleWrite(Service.logHandle, line, static_cast<int32_t>(strlen(line)));
}

const char* CommandName(uint8_t code) {
    switch (code) {
        case ProgCmdSetAddress: return "SetAddress";
        case ProgCmdSetType: return "SetType";
        case ProgCmdReadBlock: return "ReadBlock";
        case ProgCmdWriteBlock: return "WriteBlock";
        case ProgCmdReadStatus: return "ReadStatus";
        case ProgCmdCalibration: return "SetCalibration";
        case ProgCmdIdentify: return "Identify";
        case ProgCmdBeep: return "Beep";
        case ProgCmdBlankCheck: return "BlankCheck";
        case ProgCmd0C: return "Command0C";
        case ProgCmdChangeSpeed: return "ChangeSpeed";
        case ProgCmd0E: return "Command0E";
        case ProgCmd0F: return "Command0F";
        case ProgCmdSignature: return "ReadSignature";
        case ProgCmdInfo: return "ReadInfo";
        case ProgCmd12: return "Command12";
        default: return "?";
    }
}

void OnCommand(const ModelCommand* c) {
    char line[160];
    const char* outcome = !c->complete ? "aborted" : (c->acked ? "ok" : "refused");
    // Reply commands end with the acknowledge too; the speed change has
    // none, its "ok" is whether the speed was accepted.
    snprintf(line, sizeof line, "%lld.%06lld %02X %-14s address=%05X type=%u count=%u arg=%02X %s\n",
             static_cast<long long>(c->at / 1000000), static_cast<long long>(c->at % 1000000), c->code,
             CommandName(c->code), c->address, c->type, c->count, c->arg, outcome);
    LogLine(line);
    TrayCommand(c);
}

// The part in the socket changed: said on standard error, where a test
// waits for it before it lets the host go on.
void SwapPart() {
    if (TrayNext())
        fprintf(stderr, "promsim: socket: chip %d\n", TrayCurrent());
    else
        fprintf(stderr, "promsim: socket: empty\n");
    fflush(stderr);
}

void OnByteWhileBusy(uint8_t byte, int64_t at, int64_t busyShownAt, int64_t busyEndsAt) {
    char line[160];
    snprintf(line, sizeof line, "%lld.%06lld busy: received %02Xh while busy (01h at %lld.%06lld, 00h due %lld.%06lld)\n",
             static_cast<long long>(at / 1000000), static_cast<long long>(at % 1000000), byte,
             static_cast<long long>(busyShownAt / 1000000), static_cast<long long>(busyShownAt % 1000000),
             static_cast<long long>(busyEndsAt / 1000000), static_cast<long long>(busyEndsAt % 1000000));
    LogLine(line);
}

// Every byte burnt goes into the log with the request it came from; one
// the host did not send in a WriteBlock of its own is marked, so that a
// stray write is seen directly rather than guessed from the image.
void OnProgrammed(const ModelProgrammed* b) {
    if (b->fromHost && Service.programLogHandle < 0) return;
    char line[200];
    snprintf(line, sizeof line, "programmed %05X = %02X (was %02X, now %02X) by %02X #%lld%s\n", b->address, b->value,
             b->before, b->after, b->hostCode, static_cast<long long>(b->command),
             b->fromHost ? "" : " programmed outside the host's WriteBlocks");
    if (!b->fromHost) LogLine(line);
    if (Service.programLogHandle >= 0) HandleWrite(Service.programLogHandle, line, static_cast<int32_t>(strlen(line)));
}

void OnProtocolError(const char* text) {
    char line[256];
    snprintf(line, sizeof line, "protocol error: %s\n", text);
    LogLine(line);
    if (!Service.options.quiet) fprintf(stderr, "promsim: %s", line);
}

bool LoadImage(const char* name) {
    if (FileSize(name) < 0) return true;  // a new image
    int h = HandleOpen(name, OpenForRead);
    if (h < 0) {
        fprintf(stderr, "promsim: cannot read %s\n", name);
        return false;
    }
    int32_t n = HandleRead(h, Model.memory, ModelMemorySize);
    HandleClose(h);
    if (n < 0) {
        fprintf(stderr, "promsim: cannot read %s\n", name);
        return false;
    }
    return true;
}

// The image replaces the old one whole: a full disk leaves the old image.
bool SaveImage(const char* name) {
    int h = HandleOpenOutput(name);
    if (h < 0) {
        fprintf(stderr, "promsim: cannot write %s\n", name);
        return false;
    }
    bool ok = HandleWrite(h, Model.memory, ModelMemorySize) == ModelMemorySize;
    ok = ok ? HandleCommitOutput(h) : (HandleDiscardOutput(h), false);
    if (!ok) fprintf(stderr, "promsim: cannot write %s\n", name);
    return ok;
}

// Hand the host the bytes that had reached the adapter (or the host's end
// of the line, without one) by cutoff, in the model's time, as a receiver
// at its speed gets them. Returns the due time of the last byte handed
// over, or -1 when none went. At most limit bytes go (an adapter's packet).
int64_t Deliver(const PtyEnd* end, int64_t cutoff, int32_t limit) {
    uint8_t out[WriteChunk];
    int32_t count = 0;
    int64_t readyAt = 0;
    int64_t lastDue = -1;
    uint8_t byte = 0;
    uint8_t errors = 0;
    if (limit > WriteChunk) limit = WriteChunk;
    while (count < limit && ModelPeekByte(&readyAt) && ModelTakeByte(cutoff, &byte, &errors)) {
        out[count++] = byte;
        lastDue = readyAt;
    }
    if (count == 0) return -1;
    int32_t written = PtyWrite(end->master, out, count);
    if (written < count) Service.lostToHost += count - (written < 0 ? 0 : written);
    return lastDue;
}

// The adapter between line and host, toward the host: when the first byte
// waiting reaches the host (release, model time) and which bytes go with
// it (those that reached the adapter by cutoff). False when none waits.
// Without a latency timer each byte goes on its own after the latency;
// with one, bytes wait until the timer, started by the first of them, runs
// out, or until a packet's worth has gathered.
bool NextRelease(int64_t latency, int64_t* release, int64_t* cutoff) {
    int64_t head = 0;
    if (!ModelPeekByte(&head)) return false;
    *cutoff = head;
    int32_t timer = Service.options.usbTimerMillis;
    if (timer > 0) {
        *cutoff = head + static_cast<int64_t>(timer) * 1000;
        int64_t packetFull = 0;
        if (ModelPeekByteAt(UsbPacketBytes - 1, &packetFull) && packetFull < *cutoff) *cutoff = packetFull;
    }
    *release = *cutoff + latency;
    return true;
}

// The service loop keeps the wire's schedule in the model's own time. Every
// byte toward the host is due at an absolute time that the model worked out
// back to back from the bytes before it, and is handed over when a timer
// armed for that time fires. Promsim wakes a little after that, and the
// host, which only reacts to what it was handed, sends its next bytes that
// much later than it would on a real line. So the model's clock runs behind
// the real one by promsim's own lateness (slip): host bytes are taken as
// sent that much earlier and bytes toward the host are due that much later,
// and promsim's wake-ups never become wire time. The host's own delays do.
// With wire time the pty's own latency is no wire time either: bytes toward
// the host are handed over that much before they are due, and host bytes
// were sent that much before promsim could read them.
//
// A simulated USB adapter sits between the wire and the host: host bytes
// reach the line its latency after the host wrote them, and bytes from the
// line reach the host its latency (and its timer) after they crossed. The
// wire's own clock is untouched by it.
int Serve(PtyEnd* end) {
    uint8_t in[ReadChunk];
    int64_t slip = 0;
    int64_t lead = Model.wireTime ? end->latencyMicros : 0;
    int64_t lag = lead;
    int64_t latency = Service.options.latencyMicros;
    if (latency < 0) latency = Service.options.usbTimerMillis > 0 ? UsbFrameMicros : 0;
    int32_t hostSpeed = PtyHostSpeed(end);
    int64_t speedReadAt = TimerMicros();
    while (!PtyStopRequested()) {
        if (PtyTakeSaveRequest() && Service.options.image != nullptr) SaveImage(Service.options.image);
        if (PtyTakeSwapRequest() && Service.options.tray != nullptr) SwapPart();
        // A byte that is due waits on the timer; an idle line only on the
        // host, looking at the signals now and then.
        int64_t release = 0;
        int64_t cutoff = 0;
        bool due = NextRelease(latency, &release, &cutoff);
        PtyWaitResult r = due ? PtyWaitUntil(end, release + slip - lead)
                              : PtyWait(end->master, TimerMicros() + IdleWaitMicros);
        if (r == PtyFailed) {
            // Nothing to read and the line is down: do not spin.
            TimerSleepUntil(TimerMicros() + 10000);
            continue;
        }
        if (r == PtyInterrupted || (r == PtyTimedOut && !due)) continue;
        int64_t woke = TimerMicros();
        // Once per exchange: a byte from the host, or a byte for it when the
        // speed was read too long ago to be sure of.
        if (r == PtyReadable || woke - speedReadAt > SpeedFreshMicros) {
            hostSpeed = PtyHostSpeed(end);
            speedReadAt = woke;
        }
        Model.hostSpeed = hostSpeed;
        int64_t now = woke - slip + lead;
        if (NextRelease(latency, &release, &cutoff) && release <= now) {
            // Without a latency timer every byte that is due by now goes.
            if (Service.options.usbTimerMillis <= 0) cutoff = now - latency;
            int32_t limit = Service.options.usbTimerMillis > 0 ? UsbPacketBytes : WriteChunk;
            int64_t lastDue = Deliver(end, cutoff, limit);
            if (lastDue >= 0) {
                int64_t handed = Service.options.usbTimerMillis > 0 ? release : lastDue + latency;
                if (now > handed) slip += now - handed;
            }
        }
        if (r != PtyReadable) continue;
        int32_t n = PtyRead(end->master, in, ReadChunk);
        for (int32_t i = 0; i < n; i++) ModelHostByteAt(in[i], hostSpeed, true, woke - slip - lag + latency);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ModelReset();
    // --help wins even over a bad option given with it.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(HelpText, stdout);
            return 0;
        }
    }
    bool help = false;
    if (!ParseOptions(argc, argv, &help)) return 2;
    if (help) {
        fputs(HelpText, stdout);
        return 0;
    }
    if (Service.options.link == nullptr) {
        fprintf(stderr, "promsim: --link PATH is required (see --help)\n");
        return 2;
    }
    if (Service.options.image != nullptr && !LoadImage(Service.options.image)) return 1;
    if (Service.options.tray != nullptr) {
        if (Service.options.image != nullptr) {
            fprintf(stderr, "promsim: --tray and --image cannot go together\n");
            return 2;
        }
        char why[600];
        if (!TrayOpen(Service.options.tray, why, sizeof why)) {
            fprintf(stderr, "promsim: %s\n", why);
            return 1;
        }
    }
    if (Service.options.log != nullptr) {
        Service.logHandle = HandleOpen(Service.options.log, OpenCreate);
        if (Service.logHandle < 0) {
            fprintf(stderr, "promsim: cannot write %s\n", Service.options.log);
            return 1;
        }
    }
    if (Service.options.programLog != nullptr) {
        Service.programLogHandle = HandleOpen(Service.options.programLog, OpenCreate);
        if (Service.programLogHandle < 0) {
            fprintf(stderr, "promsim: cannot write %s\n", Service.options.programLog);
            return 1;
        }
    }
    Model.onCommand = OnCommand;
    Model.onProtocolError = OnProtocolError;
    Model.onByteWhileBusy = OnByteWhileBusy;
    Model.onProgrammed = OnProgrammed;

    PtyCatchSignals();
    TimerReset();
    PtyEnd end{};
    char error[600];
    if (!PtyCreate(Service.options.link, &end, error, sizeof error)) {
        fprintf(stderr, "promsim: %s\n", error);
        return 1;
    }
    int status = Serve(&end);
    PtyDestroy(&end);
    if (Model.stray > 0)
        fprintf(stderr, "promsim: programmed outside the host's WriteBlocks: %lld bytes, %lld of them changed\n",
                static_cast<long long>(Model.stray), static_cast<long long>(Model.strayChanged));
    if (Service.options.image != nullptr && !SaveImage(Service.options.image)) status = 1;
    if (Service.logHandle >= 0) HandleClose(Service.logHandle);
    if (Service.programLogHandle >= 0) HandleClose(Service.programLogHandle);
    TrayClose();
    return status;
}
