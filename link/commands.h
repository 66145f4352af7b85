// The programmer's command set as the host uses it, and the procedures
// built on it: selection with one recovery, speed change and search,
// resynchronisation, beeps, calibration, signature and information.
#pragma once
#include <cstdint>

#include "link/protocol.h"

struct ProgrammerStatusRecord {
    uint32_t address;
    uint8_t flags;
};
extern ProgrammerStatusRecord ProgrammerStatus;

constexpr int SpeedCount = 4;
extern const int32_t SpeedTable[SpeedCount];  // 9600, 19200, 28800, 57600

constexpr int IdentifyBufferSize = 258;
constexpr int CalibrationSettings[8] = {0x27, 0x17, 0x0F, 0x07, 0x39, 0x3A, 0x3C, 0x38};

bool SetAddress(uint32_t address);
bool SetType(int16_t type);
bool ReadBlock(uint8_t* buffer, int16_t n);  // buffer: 2 + n bytes, data at 2
// A block cut short while its bytes were going out (a stray byte, a busy
// that never ended) leaves the programmer inside it, taking whatever comes
// next as the block's data, to be programmed. It is finished harmlessly
// at once with FFh bytes (programming FFh changes no bit of a cell): up to
// the longest block the programmer could have been told, and a few more,
// which it ignores between commands. *cut (when given) says so.
bool WriteBlock(const uint8_t* data, int16_t n, int16_t type, bool* cut = nullptr);
bool ReadStatus();
bool SetCalibration(uint8_t setting);
// Identification into buffer (IdentifyBufferSize bytes): [0] 09h, [1] count,
// then the text.
bool Identify(uint8_t* buffer);
bool Beep();
bool BlankCheck(int16_t type);
bool Command0C(uint8_t value);
bool Command0E();
bool Command0F();
bool Command12();
bool SelectDevice(uint32_t address, int16_t type, int16_t* busy);
// Only speeds that 57600 divides exactly by 1 to 255 (the programmer's
// divisor byte) are tried; any other is refused with false before anything
// is sent, host and programmer staying where they are. Without a port
// taken over it is false as well.
bool ChangeSpeed(int32_t speed);
// The same with an echo test of echoes exchanges instead of 256 (at least
// one): the programmer answers AAh for as long as it comes, and a few
// prove that both ends are at the new speed.
bool ChangeSpeedWith(int32_t speed, int echoes);
bool SearchSpeed();
// Does nothing while no port has been taken over.
void Resynchronise();
// The same without telling the speed found (the shutdown, where nobody is
// left to read it); true when a speed was found.
bool ResynchroniseQuietly();
// The programmer back to 9600 at the end of the run: ChangeSpeed (9600),
// and when that fails with a programmer that was answering (Connected), a
// quiet resynchronisation and ChangeSpeed (9600) again.
bool BackToHomeSpeed();
bool Beeps(int16_t count, int16_t* busy);
// Both show what arrived even when the reply failed; the result says
// whether it came whole (a reply cut short leaves the programmer in the
// middle of it).
bool ReadSignature();
bool ReadInfo();
// ReadSignature without the display (programming from the RAM image).
bool ReadSignatureQuietly();

// The signature of the last ReadSignature: the four bytes after the count,
// and whether the reply came whole.
struct SignatureRecord {
    uint8_t bytes[4];
    bool whole;
};
extern SignatureRecord LastSignature;

void CommandsReset();
