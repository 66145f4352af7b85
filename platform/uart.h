// The serial ports as the link code drives them: the registers of an
// 8250/16450/16550 UART at 3F8h (COM1) and 2F8h (COM2), interrupts off and
// on, and a wait until a received byte is ready or a deadline passes.
//
// The register model lives here; below it a line carries the bytes. The
// Linux line is a serial device (COM1: $VELM_COM1, else /dev/ttyS0; COM2:
// $VELM_COM2, else /dev/ttyS1) driven through termios; tests plug in a line
// of their own (an in-process programmer, a scripted peer).
//
// The line is handed a divisor and frame only when a byte is about to move
// (sent, or looked for), so it never runs with the half-programmed mix of
// a register sequence. DTR and RTS follow every write of MCR.
//
// A port's line is opened at the first touch of its registers (the first
// read of OpenPort) and closed when the port is given back (UartRelease,
// which RestorePort calls) or at exit. A line that cannot be opened leaves
// a port with no programmer behind it: sends go nowhere, receives time out.
#pragma once
#include <cstdint>

constexpr uint16_t Com1Base = 0x3F8;
constexpr uint16_t Com2Base = 0x2F8;

// Register offsets from the port base and the bits the link uses.
constexpr uint16_t UartRbrThr = 0;  // RBR / THR, DLL with DLAB
constexpr uint16_t UartIer    = 1;  // IER, DLM with DLAB
constexpr uint16_t UartIirFcr = 2;  // IIR read / FCR write
constexpr uint16_t UartLcr    = 3;
constexpr uint16_t UartMcr    = 4;
constexpr uint16_t UartLsr    = 5;
constexpr uint16_t UartMsr    = 6;

constexpr uint8_t LcrDlab       = 0x80;
constexpr uint8_t LsrDataReady  = 0x01;
constexpr uint8_t LsrOverrun    = 0x02;
constexpr uint8_t LsrParity     = 0x04;
constexpr uint8_t LsrFraming    = 0x08;
constexpr uint8_t LsrThrEmpty   = 0x20;
constexpr uint8_t LsrTxEmpty    = 0x40;
constexpr uint8_t LsrFifoError  = 0x80;
constexpr uint8_t LsrErrorMask  = 0x8E;

// A line under one UART. com is 1 or 2. All functions are required.
struct UartLine {
    // The port is taken over: open the device. False when it cannot be
    // opened (the port then behaves as one with no programmer behind it).
    bool (*open)(void* context, int com);
    // The port is given back (or the program ends).
    void (*close)(void* context, int com);
    // The UART was programmed: divisor (115200 / baud) and LCR.
    void (*configure)(void* context, int com, uint16_t divisor, uint8_t lcr);
    void (*send)(void* context, int com, uint8_t byte);
    // Wait until a byte can be received or the absolute deadline (timer
    // microseconds) passes; true when a byte is ready.
    bool (*wait)(void* context, int com, int64_t deadlineMicros);
    // Take one byte if one is ready; lsrErrors receives the LSR error bits
    // that belong to it. False when none is ready.
    bool (*receive)(void* context, int com, uint8_t* byte, uint8_t* lsrErrors);
    void* context;
    // MCR was written: DTR (bit 0) and RTS (bit 1) as the program set them.
    // Optional (nullptr: the line has no modem lines).
    void (*modem)(void* context, int com, bool dtr, bool rts);
    // Wait until the line can take the next byte (the last one has
    // crossed); a line may end the wait early when a byte arrives.
    // Optional (nullptr: a line that takes bytes at once).
    void (*pace)(void* context, int com);
    // A line of text for the wire trace. Optional.
    void (*note)(void* context, int com, const char* text);
};

// The Linux serial devices (the default line).
const UartLine* LinuxSerialLine();
// Use another line (tests); nullptr goes back to the Linux one. Resets the
// register state of both ports.
void UartUseLine(const UartLine* line);
// Forget all register state and close any open device.
void UartReset();

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);
void InterruptsOff();
void InterruptsOn();
// Wait until the UART at base has a byte (LSR data ready) or the deadline
// (TimerMicros) passes. True when a byte is ready.
bool PortWaitReceive(uint16_t base, int64_t deadlineMicros);
// Wait until the UART at base can take the next byte for the line (the
// line's pace).
void PortWaitTransmit(uint16_t base);
// A line of text for the wire trace of the port's line.
void PortTraceNote(uint16_t base, const char* text);
// Close every open device, putting its settings back (exit paths).
void UartShutdown();
// The port at base is given back: close its device (its settings go back).
// The next touch of its registers opens it again.
void UartRelease(uint16_t base);
// Tests: make the UART at base an 8250/16450 (no FIFO) or a 16550 (the
// default). Survives UartReset and UartUseLine.
void UartSetFifoPresent(uint16_t base, bool present);
// True while the port's device is open and working.
bool UartLineOpen(uint16_t base);
// The device COM1 or COM2 stands for (nullptr or empty: /dev/ttyS0,
// /dev/ttyS1), taken at the next open of the port.
void UartNameDevice(int com, const char* device);
// The file the wire trace goes to (nullptr or empty: none), from the next
// open of a port.
void UartNameTrace(const char* file);
// The device COM1 or COM2 stands for now.
const char* UartDeviceName(int com);
// The trace file named now ("" for none).
const char* UartTraceName();
// What a terminal on fd is, by its device number whatever name reached it
// (/dev/tty and /dev/console stand for the terminal behind them): the
// system console (/sys/class/tty/console/active, /dev/console), or this
// process's own terminal (its controlling terminal, or the one on standard
// input, output or error). Such a terminal never takes the protocol's
// bytes, nor any stream of bytes not meant for a person to read.
enum class TerminalRole : int16_t { Other, SystemConsole, Own };
TerminalRole UartTerminalRole(int fd);
