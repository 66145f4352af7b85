// The serial port driver: taking a UART over and giving it back, one byte
// out, one byte in with a time-out, and the start-up calibration that the
// time-outs are scaled by.
//
// The time-outs were poll counts on the PC; here they are real waits of the
// same length. The calibration's first countdown that lasts at least four
// timer ticks is the unit of exponent 20, and every exponent step doubles or
// halves it, with the difference to TimingExponent taken modulo 32 exactly
// as the poll count was. While no port has been taken over (PortBase 0) no
// register is touched and every receive fails as on an unanswered line.
#include "link/serial.h"

#include "common/setup.h"
#include "platform/timer.h"
#include "platform/uart.h"

UartState TakenOverState;
UartState ScratchState;

namespace {

// Line settings of the link and the UART programming that gives them.
constexpr int32_t UartClock    = 115200;  // divisor = 115200 / baud
constexpr uint8_t LinkLcr      = 0x1B;    // 8 data bits, even parity, 1 stop
constexpr uint8_t LinkIer      = 0x00;    // no UART interrupts: all polled
constexpr uint8_t LinkMcr      = 0x00;    // DTR, RTS, OUT1, OUT2, loop off
constexpr uint8_t FcrProbe     = 0x01;    // FIFO on; IIR then tells a 16550
constexpr uint8_t FcrFifo      = 0x07;    // FIFO on, both cleared, trigger 1
constexpr uint8_t FcrNone      = 0x00;
constexpr uint8_t IirFifoMask  = 0xC0;

// Calibration: the countdown starts at 1024 steps with exponent 10 and
// doubles until it lasts four ticks. A fast machine would double the 32-bit
// count past 2^31 into 0 and never finish. Long before that the exponents
// in use would wrap: the wait is 2^((e - TimingExponent) AND 31), so below
// TimingExponent -2 the blank check's exponent 29 would come out as a wait
// of almost nothing. The doubling therefore ends at 2^22 steps
// (TimingExponent -2), and a machine still faster gets four ticks as the
// unit, the length the countdown was meant to reach.
constexpr int16_t CalibrationStartExponent = 10;
constexpr uint32_t CalibrationStartCount   = 1024;
constexpr uint32_t CalibrationLastCount    = 1u << 22;
constexpr int32_t CalibrationTicks         = 4;
constexpr int16_t UnitExponent             = 20;

struct SerialRecord {
    int64_t unitMicros;  // duration of a receive with exponent 20
};

// Four ticks of the PC timer: the unit until a calibration ran.
constexpr int64_t FourTicksMicros = static_cast<int64_t>(CalibrationTicks * 65536LL * 1000000 / 1193182);

SerialRecord Serial = {FourTicksMicros};

uint16_t DivisorFor(int32_t speed) {
    // OpenPort is only handed table speeds and what ChangeSpeed let through;
    // a divisor of 0 would stop the UART, so the edges are held here too.
    int32_t divisor = speed > 0 ? UartClock / speed : 1;
    if (divisor < 1) divisor = 1;
    if (divisor > 0xFFFF) divisor = 0xFFFF;
    return static_cast<uint16_t>(divisor);
}

void CountDown(uint32_t count) {
    // The yardstick: a variable in memory counted down one by one.
    volatile uint32_t counter = count;
    while (counter != 0) counter = counter - 1;
}

}  // namespace

void SetRegisterBits(uint16_t port, uint8_t mask) { PortOut(port, static_cast<uint8_t>(PortIn(port) | mask)); }

void ClearRegisterBits(uint16_t port, uint8_t mask) {
    PortOut(port, static_cast<uint8_t>(PortIn(port) & static_cast<uint8_t>(~mask)));
}

void OpenPort(uint16_t base, int32_t speed, UartState* record) {
    if (base == 0) return;
    InterruptsOff();
    record->bytes[0] = PortIn(static_cast<uint16_t>(base + UartLcr));
    record->bytes[1] = PortIn(static_cast<uint16_t>(base + UartIer));
    record->bytes[2] = PortIn(static_cast<uint16_t>(base + UartMcr));
    SetRegisterBits(static_cast<uint16_t>(base + UartLcr), LcrDlab);
    record->bytes[3] = PortIn(static_cast<uint16_t>(base + UartRbrThr));
    record->bytes[4] = PortIn(static_cast<uint16_t>(base + UartIer));
    ClearRegisterBits(static_cast<uint16_t>(base + UartLcr), LcrDlab);
    record->bytes[5] = PortIn(static_cast<uint16_t>(base + UartMsr));
    record->bytes[6] = PortIn(static_cast<uint16_t>(base + UartIirFcr));

    Setup.PortBase = base;
    Setup.SetSpeed = speed;

    uint16_t divisor = DivisorFor(speed);
    SetRegisterBits(static_cast<uint16_t>(base + UartLcr), LcrDlab);
    PortOut(static_cast<uint16_t>(base + UartRbrThr), static_cast<uint8_t>(divisor & 0xFF));
    PortOut(static_cast<uint16_t>(base + UartIer), static_cast<uint8_t>(divisor >> 8));
    ClearRegisterBits(static_cast<uint16_t>(base + UartLcr), LcrDlab);
    PortOut(static_cast<uint16_t>(base + UartLcr), LinkLcr);
    PortOut(static_cast<uint16_t>(base + UartIer), LinkIer);
    PortOut(static_cast<uint16_t>(base + UartMcr), LinkMcr);

    PortOut(static_cast<uint16_t>(base + UartIirFcr), FcrProbe);
    bool fifo = (PortIn(static_cast<uint16_t>(base + UartIirFcr)) & IirFifoMask) == IirFifoMask;
    PortOut(static_cast<uint16_t>(base + UartIirFcr), fifo ? FcrFifo : FcrNone);

    PortIn(static_cast<uint16_t>(base + UartIirFcr));
    PortIn(static_cast<uint16_t>(base + UartLsr));
    PortIn(static_cast<uint16_t>(base + UartRbrThr));
    InterruptsOn();
    Setup.StatusDirty.SpeedDirty = 1;
}

void RestorePort(uint16_t base, const UartState* record) {
    if (base == 0) return;
    InterruptsOff();
    SetRegisterBits(static_cast<uint16_t>(base + UartLcr), LcrDlab);
    PortOut(static_cast<uint16_t>(base + UartRbrThr), record->bytes[3]);
    PortOut(static_cast<uint16_t>(base + UartIer), record->bytes[4]);
    ClearRegisterBits(static_cast<uint16_t>(base + UartLcr), LcrDlab);
    PortOut(static_cast<uint16_t>(base + UartLcr), record->bytes[0]);
    PortOut(static_cast<uint16_t>(base + UartIer), record->bytes[1]);
    PortOut(static_cast<uint16_t>(base + UartMcr), record->bytes[2]);
    // Any saved IIR other than 00h means a FIFO chip here, even 01h.
    PortOut(static_cast<uint16_t>(base + UartIirFcr), record->bytes[6] != 0 ? FcrFifo : FcrNone);
    PortIn(static_cast<uint16_t>(base + UartIirFcr));
    PortIn(static_cast<uint16_t>(base + UartLsr));
    PortIn(static_cast<uint16_t>(base + UartRbrThr));
    InterruptsOn();
    // The port is given back: its device is closed with its own settings.
    UartRelease(base);
}

void SendByte(uint8_t byte) {
    uint16_t base = Setup.PortBase;
    if (base == 0) return;
    while ((PortIn(static_cast<uint16_t>(base + UartLsr)) & LsrThrEmpty) == 0) {
    }
    PortOut(static_cast<uint16_t>(base + UartRbrThr), byte);
}

int64_t ReceiveTimeoutMicros(int16_t exponent) {
    int n = (exponent - Setup.TimingExponent) & 31;
    int unit = (UnitExponent - Setup.TimingExponent) & 31;
    if (n >= unit) return Serial.unitMicros << (n - unit);
    return Serial.unitMicros >> (unit - n);
}

bool ReceiveByte(uint8_t* destination, int16_t exponent) {
    bool arrived = false;
    return ReceiveByteTold(destination, exponent, &arrived);
}

bool ReceiveByteTold(uint8_t* destination, int16_t exponent, bool* arrived) {
    *arrived = false;
    uint16_t base = Setup.PortBase;
    if (base == 0) return false;
    int64_t deadline = TimerMicros() + ReceiveTimeoutMicros(exponent);
    if (!PortWaitReceive(base, deadline)) return false;
    *arrived = true;
    *destination = PortIn(static_cast<uint16_t>(base + UartRbrThr));
    return (PortIn(static_cast<uint16_t>(base + UartLsr)) & LsrErrorMask) == 0;
}

bool PortHasDevice() { return Setup.PortBase != 0 && UartLineOpen(Setup.PortBase); }

bool PollReceivedByte(uint8_t* byte) {
    uint16_t base = Setup.PortBase;
    if (base == 0) return false;
    if ((PortIn(static_cast<uint16_t>(base + UartLsr)) & LsrDataReady) == 0) return false;
    *byte = PortIn(static_cast<uint16_t>(base + UartRbrThr));
    return true;
}

void WaitLineFree() {
    if (Setup.PortBase != 0) PortWaitTransmit(Setup.PortBase);
}

void WaitOrHear(int32_t ms) {
    int64_t deadline = TimerMicros() + static_cast<int64_t>(ms) * 1000;
    if (Setup.PortBase == 0) {
        TimerSleepUntil(deadline);
        return;
    }
    PortWaitReceive(Setup.PortBase, deadline);
}

void LinkTraceNote(const char* text) {
    if (Setup.PortBase != 0) PortTraceNote(Setup.PortBase, text);
}

void DiscardReceivedByte() {
    if (Setup.PortBase != 0) PortIn(static_cast<uint16_t>(Setup.PortBase + UartRbrThr));
}

void CalibrateTimingWith(void (*countDown)(uint32_t count)) {
    Setup.TimingExponent = CalibrationStartExponent;
    uint32_t count = CalibrationStartCount;
    for (;;) {
        int64_t started = TimerMicros();
        int32_t t0 = TimerTicks();
        countDown(count);
        int32_t t1 = TimerTicks();
        int64_t lasted = TimerMicros() - started;
        if ((t1 - t0) / CalibrationTicks != 0) {
            Serial.unitMicros = lasted;
            return;
        }
        if (count >= CalibrationLastCount) {
            // Even the longest countdown was shorter than four ticks.
            Serial.unitMicros = FourTicksMicros;
            return;
        }
        Setup.TimingExponent = static_cast<int16_t>(Setup.TimingExponent - 1);
        count *= 2;
    }
}

void CalibrateTiming() { CalibrateTimingWith(CountDown); }

void CalibrateTimingNominal() { SetCalibration(CalibrationStartExponent, FourTicksMicros); }

int64_t TimeoutUnitMicros() { return Serial.unitMicros; }

void SetCalibration(int16_t timingExponent, int64_t unitMicros) {
    Setup.TimingExponent = timingExponent;
    Serial.unitMicros = unitMicros;
}

void SerialReset() {
    Serial.unitMicros = FourTicksMicros;
    TakenOverState = UartState{};
    ScratchState = UartState{};
}
