// The serial port driver: taking a UART over and giving it back, sending a
// byte, receiving one with a calibrated time-out, and the start-up timing
// calibration that the time-outs are scaled by.
#pragma once
#include <cstdint>

struct UartState {
    uint8_t bytes[7];  // LCR, IER (base+1), MCR, DLL, DLM, MSR, IIR
};

// The state found when the port was taken over, given back at exit, and the
// scratch record that speed changes fill.
extern UartState TakenOverState;
extern UartState ScratchState;

void OpenPort(uint16_t base, int32_t speed, UartState* record);
void RestorePort(uint16_t base, const UartState* record);
void SendByte(uint8_t byte);
bool ReceiveByte(uint8_t* destination, int16_t exponent);
// The same, telling whether a byte arrived at all (*arrived), with a line
// error or without.
bool ReceiveByteTold(uint8_t* destination, int16_t exponent, bool* arrived);
void SetRegisterBits(uint16_t port, uint8_t mask);
void ClearRegisterBits(uint16_t port, uint8_t mask);
void CalibrateTiming();
// The unit the calibration aims at (four timer ticks), taken without the
// countdown that measures it: the waits here are timed by the clock, so a
// front end that must start at once loses nothing by it.
void CalibrateTimingNominal();
// The calibration with another countdown (tests: one that moves the
// virtual clock as a machine of a chosen speed would).
void CalibrateTimingWith(void (*countDown)(uint32_t count));

// True when a port has been taken over and its device opened: on a port
// whose device could not be opened nothing can ever answer.
bool PortHasDevice();
// Look at LSR once, without waiting: when a byte has arrived, take it from
// RBR (its error bits are not looked at) and return true.
bool PollReceivedByte(uint8_t* byte);
// Wait until the line has taken the byte sent before (a line may end the
// wait early when a byte arrives); then a look (PollReceivedByte) sees
// whether the programmer asked for a pause before the next byte goes.
void WaitLineFree();
// Wait ms milliseconds, or less when a byte arrives first.
void WaitOrHear(int32_t ms);
// A line of text in the wire trace, when one is kept.
void LinkTraceNote(const char* text);
// Read RBR and throw the byte away.
void DiscardReceivedByte();
// How long a receive with this exponent waits, in timer microseconds.
int64_t ReceiveTimeoutMicros(int16_t exponent);

// The calibrated unit: how long a receive with exponent 20 may wait.
int64_t TimeoutUnitMicros();
// Tests: set the calibration without measuring.
void SetCalibration(int16_t timingExponent, int64_t unitMicros);
// Forget driver state (tests).
void SerialReset();
