// Fuzz target: the key decoding. The input goes through a pseudo-terminal
// as standard input, where the keyboard decodes escape sequences into PC
// scan codes, and through the full screen's mapping of curses key codes
// (pairs of input bytes). Properties beyond what the sanitizers see (no
// read past a buffer): every input ends in known keys, a byte or an
// extended key whose scan code the program knows, and nothing is left
// pending once the input is used up.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "fuzz_common.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

constexpr int KnownScans[] = {ScanF1,     ScanF1 + 1, ScanF1 + 2, ScanF1 + 3, ScanF1 + 4, ScanF1 + 5, ScanF1 + 6,
                              ScanF1 + 7, ScanF1 + 8, ScanF10,    ScanHome,   ScanUp,     ScanPgUp,   ScanLeft,
                              ScanRight,  ScanEnd,    ScanDown,   ScanPgDn,   ScanIns,    ScanDel};

bool KnownScan(int scan) {
    for (int known : KnownScans) {
        if (scan == known) return true;
    }
    return false;
}

int Master = -1;

// Standard input becomes the slave of a new pseudo-terminal, once.
void TerminalAsStdin() {
    int slave = -1;
    if (openpty(&Master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    // No echo: nobody reads the master's side, and echoed bytes filling it
    // would stop the terminal taking input.
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    if (dup2(slave, STDIN_FILENO) < 0) std::abort();
    close(slave);
    fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
}

void DrainMaster() {
    uint8_t sink[256];
    while (read(Master, sink, sizeof sink) > 0) {
    }
}

// After the input: a run of "~" ends any sequence left open (it is a
// final byte, and longer than the longest sequence read), then the marker,
// which the input itself never holds. A dropped sequence makes the keyboard
// wait for the next key, as at a real terminal; the marker is that key.
constexpr uint8_t Marker = 0x01;
constexpr char Closing[] = "~~~~~~~~~~~~~~\x01";

// How long a loaded machine may take to hand written bytes to the other
// side of the terminal; far past anything but a stalled kernel.
constexpr int DeliveryDeadlineMs = 5000;

// Non-blocking, so a terminal that takes no more input shows as a fault
// instead of a hang; a signal (the fuzzer's own watchdog alarm) arriving
// in the middle of a write only means writing again.
void WriteAll(const uint8_t* data, size_t size) {
    size_t written = 0;
    int waitedMs = 0;
    while (written < size) {
        ssize_t n = write(Master, data + written, size - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || waitedMs >= DeliveryDeadlineMs) __builtin_trap();
        pollfd p{Master, POLLOUT, 0};
        poll(&p, 1, 10);
        waitedMs += 10;
    }
}

// The pseudo-terminal passes bytes on from a kernel worker, which a loaded
// machine may run late. The keyboard waits only a short while for the rest
// of an escape sequence, as at a real terminal, so the decoding starts once
// every byte written is there to read: the same input then always takes
// the same path, whatever the load.
void AwaitDelivery(size_t count) {
    for (int waitedMs = 0; waitedMs < DeliveryDeadlineMs; waitedMs++) {
        int queued = 0;
        if (ioctl(STDIN_FILENO, FIONREAD, &queued) != 0 && errno != EINTR) __builtin_trap();
        if (queued >= 0 && static_cast<size_t>(queued) >= count) return;
        poll(nullptr, 0, 1);
    }
}

void DecodeThroughTerminal(const uint8_t* data, size_t size) {
    KeyboardReset();
    ProcessReset();
    tcflush(STDIN_FILENO, TCIFLUSH);
    uint8_t input[1024];
    size_t n = 0;
    for (size_t i = 0; i < size && n < sizeof input; i++) {
        if (data[i] != Marker) input[n++] = data[i];
    }
    WriteAll(input, n);
    WriteAll(reinterpret_cast<const uint8_t*>(Closing), sizeof Closing - 1);
    AwaitDelivery(n + sizeof Closing - 1);
    // A key byte each turn; never more keys than bytes.
    for (size_t keys = 0;; keys++) {
        if (keys > n + sizeof Closing) __builtin_trap();
        int key = KeyGet();
        if (key == Marker) break;
        if (key < 0 || key > 0xFF) __builtin_trap();
        if (key == KeyExtended && !KnownScan(KeyGet())) __builtin_trap();
    }
    if (KeyboardPending() != 0 || KeyHit()) __builtin_trap();
    KeyboardShutdown();
    DrainMaster();
}

void DecodeCursesKeys(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 1 < size; i += 2) {
        int code = (data[i] << 8 | data[i + 1]) & 0x7FFF;
        bool isKeyCode = (data[i] & 0x80) != 0;
        uint8_t bytes[2] = {0, 0};
        int count = TerminalMapKey(code, isKeyCode, bytes);
        if (count < 0 || count > 2) __builtin_trap();
        if (count == 2 && (bytes[0] != KeyExtended || !KnownScan(bytes[1]))) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        FuzzFolder();
        ConsoleUseHeadless();
        TerminalAsStdin();
        ready = true;
    }
    // What a terminal takes in one go without a reader.
    if (size > 1024) return 0;
    DecodeThroughTerminal(data, size);
    DecodeCursesKeys(data, size);
    return 0;
}
