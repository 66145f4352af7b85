// The two serial ports as the link code sees them: the registers of an
// 8250/16450/16550 UART at 3F8h and 2F8h, kept here as a register model over
// a line that carries the bytes (a Linux serial device, or a line a test
// plugs in).
//
// The model behaves as a 16550 fresh from power-on: the FIFO answers the
// FCR probe (IIR shows C0h in its top bits once FCR bit 0 is set), the
// transmitter is always empty again right after a write, data ready comes
// from the line, and the error bits of LSR belong to the byte RBR handed
// out last. The line is opened at the first touch of a port's registers and
// closed when the port is given back (UartRelease) or at exit.
#include "platform/uart.h"

#include "platform/timer.h"

namespace {

// Power-on values of a 16550 as the BIOS leaves it: 9600 baud 8N1 (divisor
// 12), no interrupts, FIFO off.
constexpr uint8_t PowerOnLcr = 0x03;
constexpr uint8_t PowerOnDll = 0x0C;
constexpr uint8_t PowerOnDlm = 0x00;

// IIR as read: 01h = no interrupt pending; C0h = FIFO enabled and working.
constexpr uint8_t IirNoInterrupt = 0x01;
constexpr uint8_t IirFifoBits    = 0xC0;

// MCR bits that reach the line.
constexpr uint8_t McrDtr         = 0x01;
constexpr uint8_t McrRts         = 0x02;

// FCR bits.
constexpr uint8_t FcrEnable      = 0x01;
constexpr uint8_t FcrClearRx     = 0x02;

// What a read of an I/O address with no chip behind it returns.
constexpr uint8_t EmptyBusByte   = 0xFF;

constexpr int PortCount = 2;
constexpr int UartRegisters = 8;  // base .. base+7

struct PortState {
    uint8_t lcr, ier, mcr, dll, dlm, scratch, msr;
    bool fifo;
    // Holding register: a byte taken off the line, waiting for an RBR read.
    bool held;
    uint8_t heldByte;
    uint8_t heldErrors;
    // Error bits of the byte RBR gave out last; LSR shows them once.
    uint8_t lsrErrors;
    // Line state.
    bool taken;     // open() was tried since the port was last given back
    bool alive;     // and it succeeded
    bool configured;
    uint16_t lineDivisor;
    uint8_t lineLcr;
};

struct UartRecord {
    const UartLine* line;
    PortState ports[PortCount];
    bool noFifo[PortCount];  // an 8250/16450 instead of a 16550
};

// A port as the BIOS leaves it; the record starts so, not all zeros, or the
// state saved at take-over (and handed back at the end) would be 5N1 at
// divisor 0.
constexpr PortState PowerOnPort() {
    PortState p{};
    p.lcr = PowerOnLcr;
    p.dll = PowerOnDll;
    p.dlm = PowerOnDlm;
    return p;
}

UartRecord Uart = {nullptr, {PowerOnPort(), PowerOnPort()}, {false, false}};

const UartLine* CurrentLine() { return Uart.line != nullptr ? Uart.line : LinuxSerialLine(); }

void ResetPort(PortState* p) { *p = PowerOnPort(); }

// Port index (0 COM1, 1 COM2) and register offset of an I/O address;
// false for an address that belongs to neither UART.
bool Decode(uint16_t port, int* index, uint16_t* offset) {
    if (port >= Com1Base && port < Com1Base + UartRegisters) {
        *index = 0;
        *offset = static_cast<uint16_t>(port - Com1Base);
        return true;
    }
    if (port >= Com2Base && port < Com2Base + UartRegisters) {
        *index = 1;
        *offset = static_cast<uint16_t>(port - Com2Base);
        return true;
    }
    return false;
}

int ComOf(int index) { return index + 1; }

PortState* TakeOver(int index) {
    PortState* p = &Uart.ports[index];
    if (!p->taken) {
        p->taken = true;
        p->configured = false;
        const UartLine* line = CurrentLine();
        p->alive = line->open(line->context, ComOf(index));
    }
    return p;
}

// Tell the line about divisor and frame when they changed, just before a
// byte moves: a register sequence (DLAB up, divisor, DLAB down, LCR) is
// then seen whole, never its intermediate states. A divisor write takes
// effect once DLAB is cleared again, as the chip latches it.
void Reconfigure(int index) {
    PortState* p = &Uart.ports[index];
    if (!p->alive || (p->lcr & LcrDlab) != 0) return;
    uint16_t divisor = static_cast<uint16_t>(p->dll | (p->dlm << 8));
    if (p->configured && divisor == p->lineDivisor && p->lcr == p->lineLcr) return;
    p->configured = true;
    p->lineDivisor = divisor;
    p->lineLcr = p->lcr;
    const UartLine* line = CurrentLine();
    line->configure(line->context, ComOf(index), divisor, p->lcr);
}

// Move a byte from the line into the holding register if one is there.
void Fetch(int index) {
    PortState* p = &Uart.ports[index];
    if (p->held || !p->alive) return;
    Reconfigure(index);
    const UartLine* line = CurrentLine();
    uint8_t byte = 0;
    uint8_t errors = 0;
    if (line->receive(line->context, ComOf(index), &byte, &errors)) {
        p->held = true;
        p->heldByte = byte;
        p->heldErrors = static_cast<uint8_t>(errors & LsrErrorMask);
    }
}

// Clearing the receive FIFO drops what the line has delivered so far.
void ClearReceiver(int index) {
    PortState* p = &Uart.ports[index];
    p->held = false;
    if (!p->alive) return;
    const UartLine* line = CurrentLine();
    uint8_t byte = 0;
    uint8_t errors = 0;
    for (int i = 0; i < 65536 && line->receive(line->context, ComOf(index), &byte, &errors); ++i) {
    }
}

void CloseIfOpen(int index) {
    PortState* p = &Uart.ports[index];
    if (p->taken && p->alive) {
        const UartLine* line = CurrentLine();
        line->close(line->context, ComOf(index));
    }
    p->taken = false;
    p->alive = false;
    p->configured = false;
    p->held = false;
}

}  // namespace

void UartUseLine(const UartLine* line) {
    for (int i = 0; i < PortCount; ++i) CloseIfOpen(i);
    Uart.line = line;
    for (int i = 0; i < PortCount; ++i) ResetPort(&Uart.ports[i]);
}

void UartReset() {
    for (int i = 0; i < PortCount; ++i) {
        CloseIfOpen(i);
        ResetPort(&Uart.ports[i]);
    }
}

void UartShutdown() {
    for (int i = 0; i < PortCount; ++i) CloseIfOpen(i);
}

void UartRelease(uint16_t base) {
    int index = 0;
    uint16_t offset = 0;
    if (Decode(base, &index, &offset)) CloseIfOpen(index);
}

void UartSetFifoPresent(uint16_t base, bool present) {
    int index = 0;
    uint16_t offset = 0;
    if (Decode(base, &index, &offset)) Uart.noFifo[index] = !present;
}

bool UartLineOpen(uint16_t base) {
    int index = 0;
    uint16_t offset = 0;
    if (!Decode(base, &index, &offset)) return false;
    return Uart.ports[index].taken && Uart.ports[index].alive;
}

uint8_t PortIn(uint16_t port) {
    int index = 0;
    uint16_t offset = 0;
    if (!Decode(port, &index, &offset)) return EmptyBusByte;
    PortState* p = TakeOver(index);
    bool dlab = (p->lcr & LcrDlab) != 0;
    switch (offset) {
        case UartRbrThr: {
            if (dlab) return p->dll;
            Fetch(index);
            if (!p->held) {
                p->lsrErrors = 0;
                return p->heldByte;  // an empty RBR repeats the last byte
            }
            p->held = false;
            p->lsrErrors = p->heldErrors;
            return p->heldByte;
        }
        case UartIer: return dlab ? p->dlm : p->ier;
        case UartIirFcr: return static_cast<uint8_t>(IirNoInterrupt | (p->fifo ? IirFifoBits : 0));
        case UartLcr: return p->lcr;
        case UartMcr: return p->mcr;
        case UartLsr: {
            Fetch(index);
            uint8_t value = static_cast<uint8_t>(LsrThrEmpty | LsrTxEmpty | p->lsrErrors | (p->held ? LsrDataReady : 0));
            p->lsrErrors = 0;  // reading LSR clears its error bits
            return value;
        }
        case UartMsr: return p->msr;
        default: return p->scratch;
    }
}

void PortOut(uint16_t port, uint8_t value) {
    int index = 0;
    uint16_t offset = 0;
    if (!Decode(port, &index, &offset)) return;
    PortState* p = TakeOver(index);
    bool dlab = (p->lcr & LcrDlab) != 0;
    switch (offset) {
        case UartRbrThr:
            if (dlab) {
                p->dll = value;
            } else if (p->alive) {
                Reconfigure(index);
                const UartLine* line = CurrentLine();
                line->send(line->context, ComOf(index), value);
            }
            return;
        case UartIer:
            if (dlab) {
                p->dlm = value;
            } else {
                p->ier = static_cast<uint8_t>(value & 0x0F);
            }
            return;
        case UartIirFcr:
            p->fifo = !Uart.noFifo[index] && (value & FcrEnable) != 0;
            if ((value & FcrClearRx) != 0) ClearReceiver(index);
            return;
        case UartLcr: p->lcr = value; return;
        case UartMcr: {
            p->mcr = static_cast<uint8_t>(value & 0x1F);
            const UartLine* line = CurrentLine();
            if (p->alive && line->modem != nullptr)
                line->modem(line->context, ComOf(index), (p->mcr & McrDtr) != 0, (p->mcr & McrRts) != 0);
            return;
        }
        case UartLsr: return;  // read-only on the chips the link meets
        case UartMsr: return;
        default: p->scratch = value; return;
    }
}

void InterruptsOff() {}
void InterruptsOn() {}

bool PortWaitReceive(uint16_t base, int64_t deadlineMicros) {
    int index = 0;
    uint16_t offset = 0;
    if (!Decode(base, &index, &offset)) {
        TimerSleepUntil(deadlineMicros);
        return false;
    }
    PortState* p = TakeOver(index);
    if (p->held) return true;
    if (!p->alive) {
        // No device behind the port: it simply never answers.
        TimerSleepUntil(deadlineMicros);
        return false;
    }
    Reconfigure(index);
    const UartLine* line = CurrentLine();
    if (!line->wait(line->context, ComOf(index), deadlineMicros)) return false;
    Fetch(index);
    return p->held;
}

void PortWaitTransmit(uint16_t base) {
    int index = 0;
    uint16_t offset = 0;
    if (!Decode(base, &index, &offset)) return;
    PortState* p = TakeOver(index);
    if (!p->alive || p->held) return;
    Reconfigure(index);
    const UartLine* line = CurrentLine();
    if (line->pace != nullptr) line->pace(line->context, ComOf(index));
}

void PortTraceNote(uint16_t base, const char* text) {
    int index = 0;
    uint16_t offset = 0;
    if (!Decode(base, &index, &offset)) return;
    PortState* p = &Uart.ports[index];
    if (!p->taken || !p->alive) return;
    const UartLine* line = CurrentLine();
    if (line->note != nullptr) line->note(line->context, ComOf(index), text);
}
