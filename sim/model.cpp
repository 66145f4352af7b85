// The programmer's side of the link: it parses the host's requests byte by
// byte, answers each reply byte only when the host asks for it with 02h,
// programs and blank-checks its EPROM memory, follows speed changes and the
// resynchronisation run, and signals busy while its input is backed up.
//
// Whatever the host sends that the programmer would not accept counts as a
// protocol error with a text, so tests see a host that breaks the framing.
#include "sim/model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/devicetypes.h"
#include "platform/timer.h"
#include "platform/uart.h"

ModelState Model;

namespace {

enum Phase {
    PhaseIdle = 0,   // waiting for a command code
    PhaseArgs,       // collecting request bytes
    PhaseAwaitEnd,   // request complete, waiting for the final 02h
    PhaseReply,      // sending reply bytes, one per 02h, then the acknowledge
    PhaseEcho,       // after a speed change: AAh answered with AAh
};

constexpr int BusyHighWater = 8;      // bytes waiting to be programmed that raise busy
constexpr int BusyLowWater = 2;       // ... and the backlog at which 00h follows
constexpr int ReplyMax = 1 + 255;
constexpr int32_t DefaultBusyMicros = 2000;
constexpr int32_t DefaultLateBusyMicros = 500;
constexpr const char* DefaultId = "MCS-51 EPROM programmer, model 1.3";
constexpr uint8_t DefaultInfo[] = {0x01, 0x03, 0x08, 0x00, 0x20, 0x00};
constexpr int32_t DefaultSpeeds[] = {9600, 19200, 28800, 57600};

struct OutByte {
    uint8_t byte;
    bool corrupt;
    int32_t speed;   // the programmer's speed when it sent the byte
    int64_t readyAt;
};

struct ParserState {
    Phase phase;
    uint8_t code;
    uint8_t args[2 + 32];
    int argsGot;
    int argsNeeded;
    uint8_t reply[ReplyMax];
    int replyLength;
    int replyPos;
    bool replyFromMemory;  // 05h: bytes read from memory as they are asked for
    bool failed;           // the command will be refused at its end
    int zeroRun;
    ModelCommand current;
    int32_t currentIndex;  // log slot of the current command, -1 none
    bool inCommand;
    int64_t lastArrival;
    int64_t programDoneAt;
    int64_t busyShownAt;   // when the last 01h reaches the host (-1 none)
    int64_t busyEndsAt;    // when its 00h reaches the host
    bool busyInCommand;    // this request already had a busy signal
    bool busyHeeded;       // the host sent on only after the last 00h reached it
    int64_t lastSentAt;    // when the host put its last byte on the line
    int64_t eligibleBytes; // request bytes that could have raised busy
    uint32_t rng;
    bool seeded;
    uint32_t seededWith;
    OutByte queue[ModelQueueSize];
    int queueHead;
    int queueCount;
    int64_t lastReadyAt;
    // The byte being handled as the host sent it, and the WriteBlock in
    // progress: the count the host sent and the data bytes so far.
    uint8_t rawByte;
    uint8_t hostCount;
    int dataIndex;
};

ParserState P;

int64_t ByteMicros(int32_t speed) {
    if (speed <= 0) speed = 9600;
    return (11 * 1000000LL + speed - 1) / speed;
}

uint32_t NextRandom() {
    // xorshift32: small, seeded, the same on every machine. A new seed in
    // the faults starts a new sequence.
    if (!P.seeded || P.seededWith != Model.faults.seed) {
        uint32_t z = Model.faults.seed * 0x9E3779B9u + 0x7F4A7C15u;
        z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
        z ^= z >> 13;
        P.rng = z != 0 ? z : 1;
        P.seeded = true;
        P.seededWith = Model.faults.seed;
    }
    uint32_t x = P.rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    P.rng = x;
    return x;
}

bool Chance(double rate) {
    if (rate <= 0.0) return false;
    if (rate >= 1.0) return true;
    return (NextRandom() >> 8) < static_cast<uint32_t>(rate * 16777216.0);
}

void ProtocolError(const char* text) {
    Model.protocolErrors++;
    Model.flags |= ProgFlagProtocol;
    snprintf(Model.lastError, sizeof Model.lastError, "%s", text);
    if (Model.onProtocolError != nullptr) Model.onProtocolError(Model.lastError);
}

void ProtocolErrorByte(const char* what, uint8_t byte) {
    char text[sizeof Model.lastError];
    snprintf(text, sizeof text, "%s: %02Xh (command %02Xh)", what, byte, P.code);
    ProtocolError(text);
}

// The byte goes on the line toward the host once the bytes before it have
// crossed, no earlier than earliest.
void OnTheLine(uint8_t byte, bool corrupt, int64_t earliest) {
    int64_t ready = earliest < P.lastReadyAt ? P.lastReadyAt : earliest;
    if (Model.wireTime) ready += ByteMicros(Model.speed);
    P.lastReadyAt = ready;
    OutByte& slot = P.queue[(P.queueHead + P.queueCount) % ModelQueueSize];
    slot.byte = byte;
    slot.corrupt = corrupt;
    slot.speed = Model.speed;
    slot.readyAt = ready;
    P.queueCount++;
}

void Queue(uint8_t byte, int64_t at) {
    Model.bytesOut++;
    const ModelFaults& f = Model.faults;
    if (f.silent) return;
    if ((f.dropNthOut != 0 && Model.bytesOut == f.dropNthOut) || Chance(f.dropRate)) {
        Model.droppedOut++;
        return;
    }
    bool corrupt = (f.corruptNthOut != 0 && Model.bytesOut == f.corruptNthOut) || Chance(f.corruptRate);
    if (corrupt) Model.corruptedOut++;
    if (f.alterNthOut != 0 && Model.bytesOut == f.alterNthOut) {
        byte = static_cast<uint8_t>(byte ^ f.alterMask);
        Model.alteredOut++;
    }
    if (P.queueCount == ModelQueueSize) {
        // The host stopped reading; a real programmer would block here.
        ProtocolError("output queue full: the host reads nothing");
        return;
    }
    OnTheLine(byte, corrupt, at + Model.responseMicros);
}

// A byte on the line toward the host that the programmer did not send
// (noise, another device): it takes its place in the queue at time t.
void InsertTowardHost(uint8_t byte, int64_t t) {
    if (P.queueCount == ModelQueueSize) return;
    OnTheLine(byte, false, t);
    Model.inserted++;
}

// Drop what has not left the programmer by time t (a resynchronisation
// stops whatever it was about to send).
void DropUnsent(int64_t t) {
    while (P.queueCount > 0) {
        int last = (P.queueHead + P.queueCount - 1) % ModelQueueSize;
        int64_t leaves = P.queue[last].readyAt - (Model.wireTime ? ByteMicros(P.queue[last].speed) : 0);
        if (leaves <= t) break;
        P.queueCount--;
    }
    P.lastReadyAt = t;
    if (P.queueCount > 0) P.lastReadyAt = P.queue[(P.queueHead + P.queueCount - 1) % ModelQueueSize].readyAt;
}

void Busy(int64_t at, int64_t until) {
    if (until <= at) return;
    Queue(ProgBusy, at);
    P.busyShownAt = P.lastReadyAt;
    Queue(ProgReady, until);
    P.busyEndsAt = P.lastReadyAt;
    P.busyInCommand = true;
    P.busyHeeded = false;
}

// A busy of this request whose 00h the host may not have read yet. The
// host looks for 01h once after each byte it sends, and after its last
// byte only once more; a busy it has not read by then comes in front of
// the acknowledge, where the host takes one 01h, 00h and no more. So a
// new busy waits until the host has shown that it read the last one: it
// sent a byte only after that busy's 00h had reached it.
bool BusyUnread() {
    if (!P.busyInCommand || P.busyHeeded) return false;
    if (P.lastSentAt >= P.busyEndsAt) {
        P.busyHeeded = true;
        return false;
    }
    return true;
}

bool BusyActive(int64_t t) { return P.busyShownAt >= 0 && t < P.busyEndsAt; }

// The final answer of a command. Only a handshake may carry the late
// 01h 00h in front: after a reply the host takes the next byte as final.
void Answer(bool ok, int64_t at, int64_t ready, bool handshake) {
    if (ready < at) ready = at;
    // A busy signalled near the end of the request may still reach the host
    // only after its final 02h, where the host takes it for the late busy;
    // a second one in front of the same acknowledge is more than the host
    // can tell from a broken line, so a request has one busy at most.
    if (handshake && !P.busyInCommand && Chance(Model.faults.lateBusyRate)) {
        Queue(ProgBusy, at);
        int64_t gap = Model.faults.lateBusyMicros > 0 ? Model.faults.lateBusyMicros : DefaultLateBusyMicros;
        if (ready < at + gap) ready = at + gap;
        Queue(ProgReady, ready);
    }
    Queue(ok ? ProgAck : ProgRefuse, ready);
    P.current.acked = ok;
}

void StartLog(uint8_t code, int64_t t) {
    Model.commandCounts[code]++;
    Model.logTotal++;
    P.busyInCommand = false;
    P.busyHeeded = false;
    ModelCommand c{};
    c.code = code;
    c.type = static_cast<uint8_t>(Model.type);
    c.address = ModelEffectiveAddress();
    c.at = t;
    c.hostCode = P.rawByte;
    c.number = Model.logTotal;
    P.current = c;
    P.inCommand = true;
    P.currentIndex = -1;
    if (Model.logCount < ModelLogSize) {
        P.currentIndex = Model.logCount++;
        Model.log[P.currentIndex] = c;
    }
}

void UpdateLog() {
    if (P.currentIndex >= 0) Model.log[P.currentIndex] = P.current;
}

void EndCommand(bool complete) {
    if (P.inCommand) {
        if (!complete) Model.interrupted++;
        P.current.complete = complete;
        UpdateLog();
        if (Model.onCommand != nullptr) Model.onCommand(&P.current);
    }
    P.inCommand = false;
    P.phase = PhaseIdle;
}

void AdvancePointer() {
    uint32_t mask = ModelAddressMask();
    Model.address = ((Model.address & mask) + 1) & mask;
}

bool IsHandshakeCommand(uint8_t code) {
    switch (code) {
        case ProgCmdSetAddress: case ProgCmdSetType: case ProgCmdWriteBlock:
        case ProgCmdCalibration: case ProgCmdBeep: case ProgCmdBlankCheck:
        case ProgCmd0C: case ProgCmd0E: case ProgCmd0F: case ProgCmd12:
            return true;
        default:
            return false;
    }
}

// Request bytes that follow the code byte; -1 for codes the programmer
// does not know.
int ArgumentCount(uint8_t code) {
    switch (code) {
        case ProgCmdSetAddress: return 3;
        case ProgCmdSetType: case ProgCmdReadBlock: case ProgCmdWriteBlock:
        case ProgCmdCalibration: case ProgCmd0C: case ProgCmdChangeSpeed:
            return 1;
        case ProgCmdReadStatus: case ProgCmdIdentify: case ProgCmdBeep:
        case ProgCmdBlankCheck: case ProgCmd0E: case ProgCmd0F:
        case ProgCmdSignature: case ProgCmdInfo: case ProgCmd12:
            return 0;
        default:
            return -1;
    }
}

int32_t TpNow() {
    if (!Model.simulateTp) return 0;
    if (Model.tpMicros > 0) return Model.tpMicros;
    return ModelTpMicros(Model.type);
}

// Every byte burnt, with the request it came from and whether the host
// meant it: within the count of a WriteBlock the host sent as one.
void RecordProgrammed(uint32_t a, uint8_t data, uint8_t before, uint8_t after) {
    P.dataIndex++;
    ModelProgrammed b{};
    b.address = a;
    b.value = data;
    b.before = before;
    b.after = after;
    b.command = P.current.number;
    b.hostCode = P.current.hostCode;
    b.fromHost = P.current.hostCode == ProgCmdWriteBlock && P.dataIndex <= P.hostCount;
    Model.programmedTotal++;
    if (!b.fromHost) {
        Model.stray++;
        if (after != before) Model.strayChanged++;
    }
    if (Model.programmedCount < ModelProgrammedSize) Model.programmed[Model.programmedCount++] = b;
    if (Model.onProgrammed != nullptr) Model.onProgrammed(&b);
}

void ProgramByte(uint8_t data, int64_t t) {
    if (P.failed) return;  // programming stopped at the failing byte
    uint32_t a = ModelEffectiveAddress();
    if (Model.faults.overCurrent) {
        Model.flags |= ProgFlagOverCurrent;
        Model.statusAddress = a;
        P.failed = true;
        return;
    }
    int32_t tp = TpNow();
    if (tp > 0) {
        int64_t start = P.programDoneAt > t ? P.programDoneAt : t;
        P.programDoneAt = start + tp;
    }
    uint8_t before = Model.memory[a];
    uint8_t result = static_cast<uint8_t>(before & data);
    if (Model.faults.failProgramAt >= 0 && static_cast<uint32_t>(Model.faults.failProgramAt) == a) {
        result = Model.memory[a];  // the cell does not take the pulses
    }
    Model.memory[a] = result;
    RecordProgrammed(a, data, before, result);
    if (result != data) {
        // The pointer stays on the failing byte, which the status reports.
        Model.flags |= ProgFlagProgramFail;
        Model.statusAddress = a;
        P.failed = true;
        return;
    }
    AdvancePointer();
}

// After a request byte that is not the last: room for a busy signal.
void MaybeBusy(int64_t t) {
    if (!IsHandshakeCommand(P.code) || BusyActive(t) || BusyUnread()) return;
    int32_t tp = TpNow();
    if (P.code == ProgCmdWriteBlock && tp > 0 && P.programDoneAt > t) {
        int64_t backlog = (P.programDoneAt - t) / tp;
        if (backlog >= BusyHighWater) {
            Busy(t, P.programDoneAt - static_cast<int64_t>(BusyLowWater) * tp);
            return;
        }
    }
    P.eligibleBytes++;
    if (Model.faults.busyEvery > 0 && P.eligibleBytes % Model.faults.busyEvery == 0) {
        int32_t lasts = Model.faults.busyMicros > 0 ? Model.faults.busyMicros : DefaultBusyMicros;
        Busy(t, t + lasts);
    }
}

void StartReply(const uint8_t* bytes, int length) {
    memcpy(P.reply, bytes, static_cast<size_t>(length));
    P.replyLength = length;
    P.replyPos = 0;
    P.replyFromMemory = false;
    P.phase = PhaseReply;
}

void StartCountedReply(const uint8_t* bytes, int count) {
    uint8_t buffer[ReplyMax];
    if (count > 255) count = 255;
    buffer[0] = static_cast<uint8_t>(count);
    memcpy(buffer + 1, bytes, static_cast<size_t>(count));
    StartReply(buffer, count + 1);
}

void Resynchronise(int64_t t) {
    if (P.inCommand) EndCommand(false);
    DropUnsent(t);
    Model.speed = 9600;
    Model.resyncs++;
    P.phase = PhaseIdle;
    P.busyShownAt = -1;
    P.busyEndsAt = -1;
    P.programDoneAt = 0;
}

// The request is complete (code and its bytes).
void RequestComplete(int64_t t) {
    switch (P.code) {
        case ProgCmdReadBlock: {
            int n = P.args[0] + 1;
            if (n > 32) {
                ProtocolErrorByte("read block longer than 32 bytes", P.args[0]);
                EndCommand(false);
                return;
            }
            P.current.count = static_cast<uint8_t>(n);
            UpdateLog();
            if (Model.faults.overCurrent) {
                Model.flags |= ProgFlagOverCurrent;
                Model.statusAddress = ModelEffectiveAddress();
                P.failed = true;
            }
            P.replyLength = n;
            P.replyPos = 0;
            P.replyFromMemory = true;
            P.phase = PhaseReply;
            return;
        }
        case ProgCmdReadStatus: {
            uint32_t a = Model.flags != 0 ? Model.statusAddress : ModelEffectiveAddress();
            uint8_t status[5] = {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8),
                                 static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(Model.type),
                                 Model.flags};
            StartReply(status, 5);
            return;
        }
        case ProgCmdIdentify:
            StartCountedReply(reinterpret_cast<const uint8_t*>(Model.id),
                              static_cast<int>(strnlen(Model.id, ModelIdSize - 1)));
            return;
        case ProgCmdSignature: {
            uint8_t signature[4];
            ModelSignature(Model.type, signature);
            if (Model.partSignatureSet) memcpy(signature, Model.partSignature, 4);
            StartCountedReply(signature, 4);
            return;
        }
        case ProgCmdInfo:
            StartCountedReply(Model.info, Model.infoCount < 0 ? 0 : (Model.infoCount > ModelInfoSize ? ModelInfoSize : Model.infoCount));
            return;
        case ProgCmdChangeSpeed: {
            uint8_t divisor = P.args[0];
            P.current.arg = divisor;
            int32_t speed = divisor == 0 ? 0 : 57600 / divisor;
            bool accepted = divisor != 0 && ModelSpeedAccepted(speed);
            if (divisor == 0) ProtocolError("speed change with divisor 00h");
            if (accepted) Model.speed = speed;
            P.current.acked = accepted;
            EndCommand(true);
            P.phase = PhaseEcho;
            return;
        }
        default:
            if (P.code == ProgCmdWriteBlock) P.current.count = P.args[0];
            else if (P.argsNeeded > 0) P.current.arg = P.args[0];
            if (P.code == ProgCmdSetAddress) {
                P.current.address = static_cast<uint32_t>(P.args[0]) | static_cast<uint32_t>(P.args[1]) << 8 |
                                    static_cast<uint32_t>(P.args[2]) << 16;
            }
            UpdateLog();
            P.phase = PhaseAwaitEnd;
            (void)t;
            return;
    }
}

// The final 02h of a handshake command: carry it out and answer.
void Execute(int64_t t) {
    bool ok = true;
    int64_t ready = t;
    switch (P.code) {
        case ProgCmdSetAddress:
            Model.address = P.current.address;
            break;
        case ProgCmdSetType:
            if (P.args[0] >= DeviceTypeCount) {
                ProtocolErrorByte("no such device type", P.args[0]);
                ok = false;
            } else {
                Model.type = P.args[0];
            }
            break;
        case ProgCmdWriteBlock:
            ok = !P.failed;
            if (P.programDoneAt > ready) ready = P.programDoneAt;
            break;
        case ProgCmdCalibration:
            Model.calibration = P.args[0];
            break;
        case ProgCmdBeep:
            Model.beeps++;
            break;
        case ProgCmdBlankCheck: {
            uint32_t mask = ModelAddressMask();
            uint32_t a = ModelEffectiveAddress();
            if (Model.faults.overCurrent) {
                Model.flags |= ProgFlagOverCurrent;
                Model.statusAddress = a;
                ok = false;
                break;
            }
            uint32_t scanned = 0;
            for (;;) {
                scanned++;
                if (Model.memory[a] != 0xFF) {
                    Model.flags = ProgFlagNotBlank;
                    Model.statusAddress = a;
                    ok = false;
                    break;
                }
                if (a == mask) break;
                a++;
            }
            ready = t + static_cast<int64_t>(scanned) * Model.blankMicrosPerByte;
            break;
        }
        case ProgCmd0C:
            if (P.args[0] != 0x00) ProtocolErrorByte("command 0Ch with a byte other than 00h", P.args[0]);
            break;
        default:
            break;  // 0Eh, 0Fh, 12h: nothing to do but acknowledge
    }
    Answer(ok, t, ready, true);
    EndCommand(true);
}

void IdleByte(uint8_t v, int64_t t) {
    if (v == 0x00) return;  // part of a resynchronisation run, or the end of an echo test
    if (v == ProgFiller) {
        // The erased state of a cell names no command: a host finishing a
        // request it cut short sends it, and it is passed over.
        Model.strayFf++;
        return;
    }
    int args = ArgumentCount(v);
    if (args < 0) {
        if (v == ProgBusy) ProtocolError("01h outside a resynchronisation run");
        else if (v == ProgNext) ProtocolError("02h with no command");
        else ProtocolErrorByte("unknown command", v);
        return;
    }
    P.code = v;
    P.argsGot = 0;
    P.argsNeeded = args;
    P.failed = false;
    P.programDoneAt = 0;
    if (v == ProgCmdReadBlock || v == ProgCmdWriteBlock || v == ProgCmdBlankCheck) {
        Model.flags = 0;  // a new device operation reports only its own outcome
    }
    StartLog(v, t);
    if (args == 0) {
        RequestComplete(t);
        return;
    }
    P.phase = PhaseArgs;
    MaybeBusy(t);
}

void ArgByte(uint8_t v, int64_t t) {
    P.args[P.argsGot++] = v;
    if (P.code == ProgCmdWriteBlock) {
        if (P.argsGot == 1) {
            if (v < 1 || v > 32) {
                ProtocolErrorByte("write block count outside 1..32", v);
                EndCommand(false);
                return;
            }
            P.argsNeeded = 1 + v;
            P.current.count = v;
            P.hostCount = P.current.hostCode == ProgCmdWriteBlock ? P.rawByte : 0;
            P.dataIndex = 0;
            UpdateLog();
        } else {
            ProgramByte(v, t);
        }
    }
    if (P.argsGot < P.argsNeeded) {
        MaybeBusy(t);
        return;
    }
    RequestComplete(t);
}

void ReplyByte(uint8_t v, int64_t t) {
    if (v != ProgNext) {
        // 00h: the host gave up and resynchronises; FFh: it ends whatever
        // request it may have lost track of.
        if (v != 0x00 && v != ProgFiller) ProtocolErrorByte("reply byte asked for without 02h", v);
        if (v == ProgFiller) Model.strayFf++;
        EndCommand(false);
        return;
    }
    if (P.replyPos < P.replyLength) {
        uint8_t out;
        if (P.replyFromMemory) {
            out = Model.memory[ModelEffectiveAddress()];
            AdvancePointer();
        } else {
            out = P.reply[P.replyPos];
        }
        P.replyPos++;
        Queue(out, t);
        return;
    }
    Answer(!P.failed, t, t, false);
    EndCommand(true);
}

void CleanByte(uint8_t v, int64_t t) {
    switch (P.phase) {
        case PhaseIdle:
            IdleByte(v, t);
            return;
        case PhaseArgs:
            ArgByte(v, t);
            return;
        case PhaseAwaitEnd:
            if (v == ProgNext) {
                Execute(t);
                return;
            }
            // 00h starts a resynchronisation, FFh finishes a request the
            // host cut short: the command is dropped unanswered.
            if (v != 0x00 && v != ProgFiller) ProtocolErrorByte("request not ended by 02h", v);
            if (v == ProgFiller) Model.strayFf++;
            EndCommand(false);
            return;
        case PhaseReply:
            ReplyByte(v, t);
            return;
        case PhaseEcho:
            if (v == ProgEcho) {
                Queue(ProgEcho, t);
                return;
            }
            P.phase = PhaseIdle;
            if (v == 0x00) {
                // The host's echo test failed; it goes back to 9600 and so do we.
                Model.speed = 9600;
                return;
            }
            IdleByte(v, t);
            return;
    }
}

int ParseDigits(const char* s, int* value) {
    int n = 0;
    int v = 0;
    while (s[n] >= '0' && s[n] <= '9' && n < 9) {
        v = v * 10 + (s[n] - '0');
        n++;
    }
    *value = v;
    return n;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c == 'x' || c == 'X') return 0;  // digits the maker leaves open
    return -1;
}

}  // namespace

void ModelReset() {
    memset(&Model, 0, sizeof Model);
    memset(Model.memory, 0xFF, sizeof Model.memory);
    Model.speed = 9600;
    snprintf(Model.id, sizeof Model.id, "%s", DefaultId);
    memcpy(Model.info, DefaultInfo, sizeof DefaultInfo);
    Model.infoCount = static_cast<int>(sizeof DefaultInfo);
    for (int32_t s : DefaultSpeeds) Model.speeds[Model.speedCount++] = s;
    Model.faults.seed = 1;
    Model.faults.insertByte = ProgAck;
    Model.faults.alterMask = 0x01;
    Model.faults.failProgramAt = -1;
    Model.hostSpeed = 9600;
    Model.hostParityOk = true;
    memset(&P, 0, sizeof P);
    P.phase = PhaseIdle;
    P.currentIndex = -1;
    P.busyShownAt = -1;
    P.busyEndsAt = -1;
}

void ModelHostByte(uint8_t byte, int32_t hostSpeed, bool hostParityOk) {
    ModelHostByteAt(byte, hostSpeed, hostParityOk, TimerMicros());
}

void ModelHostByteAt(uint8_t byte, int32_t hostSpeed, bool hostParityOk, int64_t sentAt) {
    Model.hostSpeed = hostSpeed;
    Model.hostParityOk = hostParityOk;
    int64_t t = sentAt;
    P.lastSentAt = t;
    if (Model.wireTime) {
        if (t < P.lastArrival) t = P.lastArrival;
        t += ByteMicros(hostSpeed);
    }
    P.lastArrival = t;
    Model.bytesIn++;
    P.rawByte = byte;
    const ModelFaults& f = Model.faults;
    if (f.silent) return;
    for (ModelTurn& turn : Model.faults.turns) {
        if (turn.nth <= 0 || byte != turn.from || (turn.atIdle && P.phase != PhaseIdle)) continue;
        if (++turn.seen == turn.nth) {
            byte = turn.to;
            Model.turned++;
        }
    }
    if (f.insertAfterNthIn != 0 && Model.bytesIn == f.insertAfterNthIn) InsertTowardHost(f.insertByte, t);
    if ((f.dropNthIn != 0 && Model.bytesIn == f.dropNthIn) || Chance(f.dropRate) || Chance(f.dropInRate)) {
        Model.droppedIn++;
        return;
    }
    bool corrupt = (f.corruptNthIn != 0 && Model.bytesIn == f.corruptNthIn) || Chance(f.corruptRate) ||
                   Chance(f.corruptInRate);
    if (corrupt) Model.corruptedIn++;
    if (f.alterNthIn != 0 && Model.bytesIn == f.alterNthIn) {
        byte = static_cast<uint8_t>(byte ^ f.alterMask);
        Model.alteredIn++;
    }

    // What the programmer's receiver makes of it. A 00h at the wrong speed
    // still holds the line low for most of a frame: it arrives as 00h with
    // a framing error, which is what lets a resynchronisation through.
    bool garbled = false;
    uint8_t v = byte;
    if (hostSpeed != Model.speed) {
        garbled = true;
        if (v != 0x00) v = ModelGarble(v, hostSpeed, Model.speed);
    }
    if (!hostParityOk) garbled = true;
    if (corrupt) {
        garbled = true;
        v = static_cast<uint8_t>(v ^ (1u << (NextRandom() % 8)));
    }

    if (BusyActive(t) && t >= P.busyShownAt) {
        Model.bytesWhileBusy++;
        if (Model.onByteWhileBusy != nullptr) Model.onByteWhileBusy(v, t, P.busyShownAt, P.busyEndsAt);
    }

    if (v == 0x00) {
        P.zeroRun++;
    } else {
        bool ends = P.zeroRun >= ModelResyncRun && (garbled || v == ProgBusy);
        P.zeroRun = 0;
        if (ends) {
            Resynchronise(t);
            return;
        }
    }

    if (garbled) {
        Model.lineErrors++;
        Model.flags |= ProgFlagRxError;
        if (P.phase == PhaseEcho) {
            // The host did not follow to the new speed: back to 9600.
            Model.speed = 9600;
            P.phase = PhaseIdle;
            return;
        }
        if (P.phase != PhaseIdle) EndCommand(false);
        return;
    }
    CleanByte(v, t);
}

void ModelHostConfigure(int32_t hostSpeed, bool hostParityOk) {
    Model.hostSpeed = hostSpeed;
    Model.hostParityOk = hostParityOk;
    // The UART's FIFOs are cleared: bytes that had arrived are gone.
    int64_t now = TimerMicros();
    while (P.queueCount > 0 && P.queue[P.queueHead].readyAt <= now) {
        P.queueHead = (P.queueHead + 1) % ModelQueueSize;
        P.queueCount--;
    }
}

bool ModelPeekByte(int64_t* readyAt) {
    if (P.queueCount == 0) return false;
    *readyAt = P.queue[P.queueHead].readyAt;
    return true;
}

bool ModelPeekByteAt(int index, int64_t* readyAt) {
    if (index < 0 || index >= P.queueCount) return false;
    *readyAt = P.queue[(P.queueHead + index) % ModelQueueSize].readyAt;
    return true;
}

bool ModelTakeByte(int64_t now, uint8_t* byte, uint8_t* lineErrors) {
    if (P.queueCount == 0) return false;
    const OutByte& out = P.queue[P.queueHead];
    if (out.readyAt > now) return false;
    uint8_t v = out.byte;
    uint8_t errors = 0;
    if (out.speed != Model.hostSpeed) {
        v = ModelGarble(v, out.speed, Model.hostSpeed);
        errors |= LsrFraming;
    }
    if (out.corrupt) {
        v = static_cast<uint8_t>(v ^ (1u << (NextRandom() % 8)));
        errors |= LsrParity;
    }
    if (!Model.hostParityOk) errors |= LsrParity;
    P.queueHead = (P.queueHead + 1) % ModelQueueSize;
    P.queueCount--;
    *byte = v;
    *lineErrors = errors;
    return true;
}

uint32_t ModelAddressMask() {
    // The chip in the socket holds its part's memory and, without the upper
    // address lines, sees an address beyond it folded back into it. A code
    // that names no part has no chip of its own: the whole memory answers.
    uint32_t size = PartMemorySize(Model.type);
    if (size == 0 || size > static_cast<uint32_t>(ModelMemorySize)) size = ModelMemorySize;
    return size - 1u;
}

uint32_t ModelEffectiveAddress() { return Model.address & ModelAddressMask(); }

int32_t ModelTpMicros(int type) {
    const char* d = EpromDescription(type);
    const char* tp = strstr(d, "Tp=");
    if (tp == nullptr) return 0;
    tp += 3;
    int value = 0;
    if (strncmp(tp, "N*0.1ms", 7) == 0) {
        const char* n = strstr(tp, "N=");
        if (n == nullptr || ParseDigits(n + 2, &value) == 0) return 0;
        return value * 100;
    }
    int digits = ParseDigits(tp, &value);
    if (digits == 0 || strncmp(tp + digits, "ms", 2) != 0) return 0;
    return value * 1000;
}

void ModelSignature(int type, uint8_t out[4]) {
    memset(out, 0xFF, 4);
    const char* s = strstr(EpromDescription(type), "Signature=");
    if (s == nullptr) return;
    s += 10;
    uint8_t bytes[4];
    for (int i = 0; i < 4; i++) {
        int high = HexDigit(s[2 * i]);
        int low = high < 0 ? -1 : HexDigit(s[2 * i + 1]);
        if (high < 0 || low < 0) return;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    memcpy(out, bytes, 4);
}

bool ModelSetPartSignature(const char* digits) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; i++) {
        int high = HexDigit(digits[2 * i]);
        int low = high < 0 ? -1 : HexDigit(digits[2 * i + 1]);
        if (high < 0 || low < 0 || digits[2 * i] == 'x' || digits[2 * i] == 'X' || digits[2 * i + 1] == 'x' ||
            digits[2 * i + 1] == 'X')
            return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    if (digits[8] != '\0') return false;
    memcpy(Model.partSignature, bytes, 4);
    Model.partSignatureSet = true;
    return true;
}

bool ModelSpeedAccepted(int32_t speed) {
    for (int i = 0; i < Model.speedCount; i++) {
        if (Model.speeds[i] == speed) return true;
    }
    return false;
}

bool ModelSetSpeeds(const char* list) {
    int32_t speeds[ModelMaxSpeeds];
    int count = 0;
    const char* s = list;
    for (;;) {
        int value = 0;
        int digits = ParseDigits(s, &value);
        if (digits == 0 || value <= 0 || count == ModelMaxSpeeds) return false;
        speeds[count++] = value;
        s += digits;
        if (*s == '\0') break;
        if (*s != ',') return false;
        s++;
    }
    memcpy(Model.speeds, speeds, sizeof speeds[0] * static_cast<size_t>(count));
    Model.speedCount = count;
    return true;
}

uint8_t ModelGarble(uint8_t byte, int32_t fromSpeed, int32_t toSpeed) {
    if (fromSpeed == toSpeed) return byte;
    // The high nibble of the mask is never zero, so the byte always changes.
    uint32_t mix = static_cast<uint32_t>(fromSpeed / 1200 + 3 * (toSpeed / 1200));
    return static_cast<uint8_t>(byte ^ (0xA5u ^ (mix & 0x0Fu)));
}

int32_t ModelLogCount(uint8_t code) {
    int32_t n = 0;
    for (int32_t i = 0; i < Model.logCount; i++) {
        if (Model.log[i].code == code) n++;
    }
    return n;
}
