// Fuzz target: the framing layer, the command set and the three device
// operations against a programmer that answers with fuzzer bytes. The
// first input byte picks one operation, so that each gets the whole input
// and the mutator can lead it past the selection into its block loop.
// Each receive then takes two input bytes: the first says whether a byte
// arrives at all (bit 0), whether it carries a line error (bit 1) and
// whether it may come unasked, while the host sends or looks between two
// bytes (bit 2); the second is the byte. An input of 01h, 02h pairs thus
// answers every wait with an acknowledge and lets every request through.
// When the input runs out every receive times out. Time is virtual,
// keys run dry (Esc at every prompt), so every run ends.
//
// Beyond what the sanitizers see (no byte stored outside a buffer), an
// operation that reports success must have had its exchange completed: the
// last byte the programmer gave was an acknowledge (an echo for a speed
// change), and the RAM image never grows.
#include <cstdint>
#include <cstring>

#include "common/setup.h"
#include "data/objfile.h"
#include "data/ramimage.h"
#include "fuzz_common.h"
#include "link/commands.h"
#include "link/devops.h"
#include "link/framing.h"
#include "link/serial.h"
#include "platform/files.h"
#include "platform/uart.h"

static const uint8_t* Input;
static size_t InputSize;
static size_t InputAt;

static bool PeerOpen(void*, int) { return true; }
static void PeerClose(void*, int) {}
static void PeerConfigure(void*, int, uint16_t, uint8_t) {}
static void PeerSend(void*, int, uint8_t) {}
static bool NextArrives() { return InputAt + 1 < InputSize && (Input[InputAt] & 1) != 0; }
static bool Waiting = false;  // the host waits for a byte: the next one may come
static bool PeerWait(void*, int, int64_t deadline) {
    if (NextArrives()) {
        Waiting = true;
        return true;
    }
    if (InputAt + 1 < InputSize) InputAt += 2;  // this answer is a time-out
    if (deadline > TimerMicros()) TimerSleepUntil(deadline);
    return false;
}
// The last two bytes handed to the UART, the latest first; -1 for none or
// for a byte with a line error. The UART takes the next byte in when its
// LSR is read after a byte has been taken, so the last byte the host read
// is the latest of them or the one before.
static int Delivered[2] = {-1, -1};
static bool PeerReceive(void*, int, uint8_t* byte, uint8_t* errors) {
    if (!NextArrives()) return false;
    if (!Waiting && (Input[InputAt] & 4) == 0) return false;
    Waiting = false;
    *errors = (Input[InputAt] & 2) != 0 ? LsrParity : 0;
    *byte = Input[InputAt + 1];
    Delivered[1] = Delivered[0];
    Delivered[0] = *errors != 0 ? -1 : *byte;
    InputAt += 2;
    return true;
}

// A success whose exchange did not end with the byte it must end with.
static void ExpectEndedWith(bool succeeded, int last) {
    if (succeeded && Delivered[0] != last && Delivered[1] != last) __builtin_trap();
}
static const UartLine FuzzPeer = {PeerOpen, PeerClose, PeerConfigure, PeerSend, PeerWait, PeerReceive, nullptr};

static const char SampleHex[] =
    ":10000000020003758160120010800212345678904D\r\n"
    ":04010000AABBCCDDED\r\n"
    ":00000001FF\r\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        FuzzStartWithImage();
        FuzzInputFile("sample.hex", reinterpret_cast<const uint8_t*>(SampleHex), sizeof SampleHex - 1);
        ready = true;
    }
    Input = data;
    InputSize = size;
    InputAt = 0;
    ConsoleClearCapturedStdout();
    UartUseLine(&FuzzPeer);
    SerialReset();
    FramingReset();
    CommandsReset();
    SetCalibration(10, 1000);
    Setup.PortBase = 0;
    Setup.Connected = 1;
    OpenPort(Com1Base, 9600, &TakenOverState);

    Delivered[0] = Delivered[1] = -1;
    Waiting = false;
    uint8_t op = size > 0 ? data[0] : 0;
    InputAt = 1;
    Setup.RamBaseAddress = 0;
    Setup.RamTopAddress = 0x7F;
    Setup.BlockLength = 0x80;
    Setup.SwapFf = static_cast<int16_t>((op >> 4) & 1);
    uint8_t identify[IdentifyBufferSize];
    std::memset(identify, 0, sizeof identify);
    uint32_t programAddress = 0;
    switch (op % 9) {
        case 0: ExpectEndedWith(SelectDevice(0x100, 0, &LinkBusy), 0x02); break;
        case 1: ExpectEndedWith(ReadStatus(), 0x02); break;
        case 2: ExpectEndedWith(Identify(identify), 0x02); break;
        case 3:
            ExpectEndedWith(ReadSignature(), 0x02);
            ExpectEndedWith(ReadInfo(), 0x02);
            ExpectEndedWith(BlankCheck(8), 0x02);
            break;
        case 4: ExpectEndedWith(ChangeSpeed(19200), 0xAA); break;
        case 5:
            ExpectEndedWith(ProgramEprom("", SourceRam, &programAddress, 0, &LinkBusy) == ProgramDone, 0x02);
            break;
        case 6:
            ExpectEndedWith(ProgramEprom("sample.hex", 0, &programAddress, 12, &LinkBusy) == ProgramDone, 0x02);
            break;
        case 7:
            ExpectEndedWith(ReadEprom("", 1, 0, 0x46, 8, &LinkBusy, ::Setup.RamBaseAddress) == OpDone, 0x02);
            ExpectEndedWith(ReadEprom("dump.ms3", 0, 0x100, 0x46, 0, &LinkBusy, ::Setup.RamBaseAddress) == OpDone, 0x02);
            break;
        default: ExpectEndedWith(CompareEprom(0, 0x46, 13, &LinkBusy) == OpDone, 0x02); break;
    }
    if (FileSize("ram.tmp") != RamImageSize) __builtin_trap();
    return 0;
}
