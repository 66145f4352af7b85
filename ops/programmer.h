// The exchanges with the programmer that a front end starts besides the
// device operations: taking a port and giving it back, the speed (switched,
// searched, negotiated for a job), the resynchronisation, the part type,
// the status, the blank check's recovery, the numbered commands, the
// signature and information displays, calibration and the beeps. Each
// answers with a plain fact or a typed outcome; the words are the front
// end's. Whether beeps are given is decided here and in operations.cpp
// alone, from Ops.beeps.
#pragma once
#include <cstdint>

#include "ops/operations.h"

// The speeds a user can choose, slowest first (9600 ... 57600).
constexpr int SpeedChoices = 4;
int32_t SpeedChoice(int index);
// The calibration settings the menu offers, in its order.
constexpr int CalibrationChoices = 8;
// The identify reply: [0] the command, [1] the count, then the text and
// room for its terminator.
constexpr int IdentifyReplySize = 258;

// ---- the port ----

// Takes over COM1 or COM2 (its UART state saved for the way back) at
// Setup.SetSpeed. The device the port stands for is the one named at
// start (LinkNames) unless a job names its own.
void PortTake(int16_t com);
// Gives the port taken back with the state it had; nothing without one.
void PortRelease();

// ---- the speed ----

// The speed switch with the full echo test; false leaves both ends where
// they were when the speed is refused before anything is sent.
bool SpeedSwitch(int32_t speed);
// The fastest speed the programmer answers at, tried from the top.
bool SpeedSearch();

// What taking the programmer for a one-line job came to.
enum class ConnectOutcome {
    Answered,     // the programmer is in step at the speed found
    NoDevice,     // the device could not be opened (its reason reported)
    NoAnswer,     // nothing answered at the speeds tried
    Stopped,      // an ending signal came while trying
};
// What a job's link is given: the device COM1 stands for (nullptr: as
// named at start), the wire trace file (nullptr: as named at start), the
// speed (0: the fastest the programmer takes).
struct LinkSettings {
    const char* device;
    const char* trace;
    int32_t speed;
};
// The line named, COM1 at 9600, then straight to speed with a short echo
// test, resynchronising only when the programmer does not answer.
// Connected follows the answer.
ConnectOutcome ProgrammerConnect(const LinkSettings& link);
// The device COM1 stands for, for the job's lines on standard error.
const char* ProgrammerDevice();
// The programmer back at 9600 and the port given back; safe without one.
void ProgrammerDisconnect();

// The nominal timing instead of the start-up measurement (a job, whose
// receive time-outs run on the clock).
void ProgrammerTimingNominal();

// ---- keeping in step ----

// Resynchronisation, its speed line shown through the front end.
void ProgrammerResynchronise();
// The status asked for (the programmer's address and flags kept for the
// operations); false when no reply came.
bool ProgrammerStatusArrives();

// The part type alone sent to the programmer (04h).
bool ProgrammerSetType(int16_t type);
// After a failed exchange: resynchronisation (its speed line shown), then
// the part at address and type selected again. False when the selection
// still fails.
bool ProgrammerReselect(uint32_t address, int16_t type);

// What the recovery after a failed blank check found, in the order a
// front end reports it.
struct BlankRecovery {
    bool relinkFailed;  // a link error at the programmer, and no relink
    bool overCurrent;   // the part draws too much current
    bool statusLost;    // the status did not come, twice
};
// The one recovery after a blank check (every front end): a part found
// not blank is released (0Ch), a link error resynchronises and selects the
// part again, a status that did not come is asked for once more.
BlankRecovery RecoverBlankCheck(const OpResult& check, uint32_t address, int16_t type);

// ---- commands and displays ----

// The numbered commands without data: 0Ch (with its byte), 0Eh, 0Fh, 12h.
enum class NumberedCommand { C0C, C0E, C0F, C12 };
bool ProgrammerCommand(NumberedCommand command);
// The signature and information replies, shown through the front end.
bool ProgrammerShowSignature();
bool ProgrammerShowInformation();
// The calibration setting of the menu's choice (0 .. CalibrationChoices
// - 1); the 0Ch that ends a calibration is the caller's, after its words.
bool ProgrammerCalibrate(int choice);
// text followed by the address reduced to the type's width, as five
// upper-case hexadecimal digits, into out (at least 64 bytes).
void PartAddressText(char* out, const char* text, uint32_t address, int16_t type);

// One record of an object file for a check of the file, refused (false)
// when it cannot be read or its count lies outside the record buffer
// (ObjectBufferSize bytes).
struct Stream;
bool ReadFileRecord(Stream* stream, int16_t kind, int16_t* count, uint32_t* address, int16_t* recordType,
                    uint8_t* data);

// Whether a failed run's status flags say the part draws too much current.
bool FlagsShowOverCurrent(uint8_t flags);
