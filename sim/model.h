// The programmer as the other end of the serial line: a byte-in, byte-out
// state machine that speaks the programmer's framing and command set, keeps
// a 512 KB memory (the chip of the selected type uses its part's size from
// address 0, folding the addresses beyond it), and checks every request it
// receives.
//
// Time is the platform timer's (TimerMicros), so tests that switch it to the
// virtual clock run the model without real waits. Bytes from the host are
// handed in as they arrive; bytes toward the host wait in a queue, each with
// the time it is ready on the host's side and the speed it was sent at, so
// that a receiver running at another speed gets garbage, as on a real wire.
//
// Everything the model knows lives in the program-wide record Model, which
// tests read and adjust directly; ModelReset brings it back to power-on.
#pragma once
#include <cstdint>

// Bytes on the wire as the programmer sees them.
constexpr uint8_t ProgReady           = 0x00;  // to host: room again after busy
constexpr uint8_t ProgBusy            = 0x01;  // to host: stop sending
constexpr uint8_t ProgNext            = 0x02;  // from host: end of request / next reply byte
constexpr uint8_t ProgAck             = 0x02;  // to host: command complete
constexpr uint8_t ProgRefuse          = 0x15;  // to host instead of ProgAck: command failed
constexpr uint8_t ProgEcho            = 0xAA;  // both ways: speed echo test
constexpr uint8_t ProgFiller          = 0xFF;  // from host between commands: ignored
constexpr uint8_t ProgCmdSetAddress   = 0x03;  // 3 address bytes, low first; handshake
constexpr uint8_t ProgCmdSetType      = 0x04;  // type code; handshake
constexpr uint8_t ProgCmdReadBlock    = 0x05;  // n - 1; fixed reply of n bytes
constexpr uint8_t ProgCmdWriteBlock   = 0x06;  // n, n data bytes; handshake
constexpr uint8_t ProgCmdReadStatus   = 0x07;  // fixed reply of 5 bytes
constexpr uint8_t ProgCmdCalibration  = 0x08;  // setting byte; handshake
constexpr uint8_t ProgCmdIdentify     = 0x09;  // counted reply: text
constexpr uint8_t ProgCmdBeep         = 0x0A;  // handshake
constexpr uint8_t ProgCmdBlankCheck   = 0x0B;  // handshake; acknowledge means blank
constexpr uint8_t ProgCmd0C           = 0x0C;  // one byte (00h); handshake
constexpr uint8_t ProgCmdChangeSpeed  = 0x0D;  // 57600 / speed; echo test follows
constexpr uint8_t ProgCmd0E           = 0x0E;  // handshake
constexpr uint8_t ProgCmd0F           = 0x0F;  // handshake
constexpr uint8_t ProgCmdSignature    = 0x10;  // counted reply: 4 bytes
constexpr uint8_t ProgCmdInfo         = 0x11;  // counted reply: information bytes
constexpr uint8_t ProgCmd12           = 0x12;  // handshake

// Status flags (reply byte 4 of ProgCmdReadStatus).
constexpr uint8_t ProgFlagRxError     = 0x01;  // a byte arrived garbled (speed, parity)
constexpr uint8_t ProgFlagOverrun     = 0x02;  // input buffer overrun
constexpr uint8_t ProgFlagOverCurrent = 0x04;  // the device draws too much current
constexpr uint8_t ProgFlagProtocol    = 0x08;  // a malformed request
constexpr uint8_t ProgFlagProgramFail = 0x10;  // a byte would not program
constexpr uint8_t ProgFlagNotBlank    = 0x40;  // blank check found a programmed byte

constexpr int32_t ModelMemorySize = 0x80000;
constexpr int ModelMaxSpeeds      = 8;
constexpr int ModelLogSize        = 8192;
constexpr int ModelProgrammedSize = 8192;
constexpr int ModelQueueSize      = 4096;
constexpr int ModelIdSize         = 256;
constexpr int ModelInfoSize       = 30;
constexpr int ModelResyncRun      = 32;  // 00h bytes that, ended by 01h, mean resynchronise

// One command as the model received it. address: for 03h the address sent,
// for 05h/06h/0Bh the (masked) address the command started at; count: n of
// 05h/06h; arg: the type of 04h, the divisor of 0Dh, the byte of 08h/0Ch.
struct ModelCommand {
    uint8_t code;
    uint8_t type;     // type selected when the command arrived
    uint8_t count;
    uint8_t arg;
    uint32_t address;
    bool complete;    // the exchange ran to its end
    bool acked;       // it ended with the acknowledge 02h
    int64_t at;       // arrival of the code byte, timer microseconds
    // The code byte as the host sent it, before any injected fault: a
    // request the host meant as something else can be told apart.
    uint8_t hostCode;
    int64_t number;   // 1-based, in the order the commands arrived
};

// One byte the programmer burnt into its memory, and the request it came
// from. fromHost: the host sent a WriteBlock and the byte lies within the
// count it sent; anything else was programmed outside the host's
// WriteBlocks (a request garbled into 06h on its way, a count garbled
// larger).
struct ModelProgrammed {
    uint32_t address;
    uint8_t value;    // the byte programmed
    uint8_t before;   // the cell before
    uint8_t after;    // the cell after (value AND before)
    int64_t command;  // ModelCommand.number of the request
    uint8_t hostCode; // that request's code as the host sent it
    bool fromHost;
};

// A byte from the host that arrives as another with no line error (two
// bits flipped under even parity, or one on a line without it): the nth
// byte equal to from (1-based; 0 off), counting only bytes that reach the
// programmer between commands when atIdle (a command code), arrives as to.
struct ModelTurn {
    uint8_t from;
    uint8_t to;
    int32_t nth;
    bool atIdle;
    int32_t seen;  // such bytes so far
};
constexpr int ModelTurns = 2;

struct ModelFaults {
    uint32_t seed;          // for the rates below
    double dropRate;        // chance that a byte either way is lost
    double corruptRate;     // chance that a byte either way has a bit flipped
    int64_t dropNthOut;     // lose the Nth byte toward the host (1-based; 0 off)
    int64_t corruptNthOut;  // flip a bit of the Nth byte toward the host
    int64_t dropNthIn;      // lose the Nth byte from the host
    int64_t corruptNthIn;   // flip a bit of the Nth byte from the host
    bool overCurrent;       // every device operation fails with flags 04h
    int64_t failProgramAt;  // device address that never programs (-1 off)
    bool silent;            // the programmer answers nothing at all
    int32_t busyEvery;      // busy after every Nth eligible request byte (0 off)
    int32_t busyMicros;     // how long such busy lasts
    double lateBusyRate;    // chance of 01h 00h before an acknowledge
    int32_t lateBusyMicros; // gap between the late 01h and its 00h
    // Faults toward the programmer only (the rates above act both ways).
    double dropInRate;      // chance that a byte from the host is lost
    double corruptInRate;   // chance that a byte from the host has a bit flipped
    // A byte toward the host that the programmer never sent: insertByte,
    // right after the Nth byte from the host has arrived (1-based; 0 off).
    int64_t insertAfterNthIn;
    uint8_t insertByte;
    // The Nth byte either way arrives XORed with alterMask and no line
    // error, as a fault on a line without parity (a pty) or two bits
    // flipped on one with it leave it (1-based; 0 off).
    int64_t alterNthIn;
    int64_t alterNthOut;
    uint8_t alterMask;
    ModelTurn turns[ModelTurns];
};

struct ModelState {
    uint8_t memory[ModelMemorySize];  // offset = address; a part uses the bottom of it
    uint32_t address;       // the address pointer as last set (24 bits)
    int type;               // selected device type 0..35
    int32_t speed;          // the programmer's line speed
    char id[ModelIdSize];   // identification text (09h)
    uint8_t info[ModelInfoSize];
    int infoCount;
    // The part in the socket answers 10h with this signature when
    // partSignatureSet; otherwise with the one its selected type names.
    bool partSignatureSet;
    uint8_t partSignature[4];
    int32_t speeds[ModelMaxSpeeds];  // speeds 0Dh may switch to
    int speedCount;
    ModelFaults faults;

    // Timing. Tp per byte programmed and per byte blank-checked; wire time
    // adds 11 bit times of the line speed to every byte either way.
    bool simulateTp;        // program at the selected type's Tp
    int32_t tpMicros;       // overrides the type's Tp when > 0
    int32_t blankMicrosPerByte;
    int32_t responseMicros; // the programmer's reaction time per answer
    bool wireTime;

    // Status and what it has seen.
    uint8_t flags;
    uint32_t statusAddress;  // failing or first non-blank location
    uint8_t calibration;
    int64_t protocolErrors;
    char lastError[160];
    int64_t lineErrors;      // bytes that arrived garbled
    int64_t bytesIn, bytesOut;
    // What the injected faults did, each way: lost and bit-flipped bytes.
    int64_t droppedIn, corruptedIn;    // from the host
    int64_t droppedOut, corruptedOut;  // toward the host
    int64_t inserted;                  // bytes toward the host it never sent
    int64_t alteredIn, alteredOut;     // bytes changed with no line error
    int64_t strayFf;                   // FFh bytes between commands, ignored
    int64_t bytesWhileBusy;  // host bytes arriving after a 01h was ready, before its 00h
    int64_t resyncs;
    // Every byte programmed, the first ModelProgrammedSize of them kept;
    // stray: those outside the host's WriteBlocks, strayChanged: the ones
    // among them that changed a cell. turned: bytes the turns changed.
    ModelProgrammed programmed[ModelProgrammedSize];
    int32_t programmedCount;
    int64_t programmedTotal;
    int64_t stray;
    int64_t strayChanged;
    int64_t turned;
    int64_t interrupted;     // requests left unfinished (a resynchronisation or garbage came in between)
    int64_t beeps;
    int64_t commandCounts[256];
    ModelCommand log[ModelLogSize];
    int32_t logCount;        // entries stored (at most ModelLogSize)
    int64_t logTotal;        // commands received

    // The host side of the line as last seen: speed and whether its
    // parity/frame settings match the programmer's 8E1.
    int32_t hostSpeed;
    bool hostParityOk;

    // Hooks (promsim): a command's exchange ended; a protocol error; a byte
    // arrived at `at` while a busy was on the host's side (its 01h there
    // since busyShownAt, its 00h due at busyEndsAt).
    void (*onCommand)(const ModelCommand* command);
    void (*onProtocolError)(const char* text);
    void (*onByteWhileBusy)(uint8_t byte, int64_t at, int64_t busyShownAt, int64_t busyEndsAt);
    // A byte was programmed (every one, stray or not).
    void (*onProgrammed)(const ModelProgrammed* byte);
};

extern ModelState Model;

// Power-on: memory blank (FFh), 9600 baud, type 0, address 0, default id
// and info, speeds 9600/19200/28800/57600, no faults, counters zero.
void ModelReset();

// A byte from the host, sent at hostSpeed; hostParityOk false when the
// host's frame is not 8E1. The byte arrives now (TimerMicros), or one byte
// time after the previous one when wire time is on.
void ModelHostByte(uint8_t byte, int32_t hostSpeed, bool hostParityOk);
// The same for a byte the host started sending at sentAt (timer
// microseconds), which may lie before now: promsim learns of a byte only
// some time after the host wrote it.
void ModelHostByteAt(uint8_t byte, int32_t hostSpeed, bool hostParityOk, int64_t sentAt);
// The host's line settings changed (its UART was re-programmed): bytes that
// had already arrived in its receiver are lost.
void ModelHostConfigure(int32_t hostSpeed, bool hostParityOk);

// The next byte toward the host: false when none is queued. readyAt is when
// it reaches the host.
bool ModelPeekByte(int64_t* readyAt);
// The same for the byte index places behind it (0: the next one).
bool ModelPeekByteAt(int index, int64_t* readyAt);
// Take the next byte if it is ready by now, as a receiver at hostSpeed
// sees it: lineErrors gets LSR error bits (framing for a speed mismatch,
// parity for a corrupted byte). False when nothing is ready.
bool ModelTakeByte(int64_t now, uint8_t* byte, uint8_t* lineErrors);

// Helpers for tests and promsim.
uint32_t ModelAddressMask();        // the selected part's size - 1 (7FFFFh for no part)
uint32_t ModelEffectiveAddress();   // the pointer under the mask
int32_t ModelTpMicros(int type);    // Tp from the type's description; 0 if none
// Signature of a type from its description (xx digits read as 0); FFh bytes
// for types without one.
void ModelSignature(int type, uint8_t out[4]);
// Parse eight hexadecimal digits into partSignature; false when malformed.
bool ModelSetPartSignature(const char* digits);
bool ModelSpeedAccepted(int32_t speed);
// Parse "9600,19200" into Model.speeds; false (and nothing changed) when
// malformed or more than ModelMaxSpeeds.
bool ModelSetSpeeds(const char* list);
// How a byte sent at one speed arrives at another: never the byte itself.
uint8_t ModelGarble(uint8_t byte, int32_t fromSpeed, int32_t toSpeed);
// Number of commands with this code in the log.
int32_t ModelLogCount(uint8_t code);
