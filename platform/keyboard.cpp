// Key bytes as a DOS program reads them, from one of three sources: the
// full screen (the terminal side decodes the keys), standard input in the
// batch phase, or a queue that tests fill.
//
// Standard input on a terminal is put in single-key mode at the first read
// and given back at exit. Its arrow and function keys arrive as escape
// sequences and are decoded here into 0 and the PC scan code. Standard
// input that is not a terminal (answers piped in by a script) is a plain
// byte stream, and it never reports a waiting key: long operations poll
// for Esc, and they must neither eat the answers meant for the prompts nor
// stop at the end-of-input Esc.
#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/keyhook.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

// clang-format off
constexpr size_t FeedMax       = 4096;  // queued test keys
constexpr size_t AheadMax      = 16;    // stdin bytes read past a key
constexpr int    EscapeWaitMs  = 25;    // how long an Esc may wait for the rest of a sequence
constexpr int    StdinUnknown  = 0;     // not looked at yet
constexpr int    StdinTerminal = 1;     // single-key mode, key sequences decoded
constexpr int    StdinStream   = 2;     // a pipe or a file: bytes as they come
// clang-format on

struct KeyboardState {
    KeyboardSource source;
    uint8_t feed[FeedMax];
    size_t feedHead;
    size_t feedCount;
    int pendingScan;   // second byte of an extended key, -1 when none
    bool afterPrefix;  // the last key byte was 0: the next one is a scan code
    int stdinKind;
    bool stdinEnded;
    bool afterCr;  // a stream's LF right after CR is the same Enter
    uint8_t ahead[AheadMax];
    size_t aheadCount;
    bool rawOn;
    bool savedValid;
    termios saved;
};

KeyboardState Keyboard = {};
const KeyboardHooks* Hooks = nullptr;

void BeforeWait() {
    if (Hooks != nullptr && Hooks->beforeWait != nullptr) Hooks->beforeWait();
}

int StdinKind() {
    if (Keyboard.stdinKind == StdinUnknown)
        Keyboard.stdinKind = isatty(STDIN_FILENO) ? StdinTerminal : StdinStream;
    return Keyboard.stdinKind;
}

void RawOn() {
    if (Keyboard.rawOn || StdinKind() != StdinTerminal) return;
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return;
    // The terminal as the user had it is the one found at the very first
    // take-over; a later one may find what another part left (the full
    // screen's mode), and that must never become what is given back.
    if (!Keyboard.savedValid) {
        Keyboard.saved = mode;
        Keyboard.savedValid = true;
    }
    AtTerminate(KeyboardShutdown, true);
    // One key at a time, no echo; Enter arrives as CR as on the PC. Ctrl-C
    // still interrupts, so the exit hooks run.
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0) Keyboard.rawOn = true;
}

bool StdinReady(int milliseconds) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, milliseconds);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

// One byte of standard input, or -1 at its end.
int StdinByte() {
    if (Keyboard.aheadCount > 0) {
        int byte = Keyboard.ahead[0];
        std::memmove(Keyboard.ahead, Keyboard.ahead + 1, --Keyboard.aheadCount);
        return byte;
    }
    if (Keyboard.stdinEnded) return -1;
    unsigned char byte;
    ssize_t n;
    for (;;) {
        n = read(STDIN_FILENO, &byte, 1);
        if (n >= 0 || errno != EINTR) break;
        // An ending signal came while the program waited for a key: the
        // Esc that stops what it is doing.
        if (EndRequested()) return KeyEsc;
    }
    if (n != 1) {
        Keyboard.stdinEnded = true;
        // A terminal in single-key mode reads nothing only when it has
        // gone: the run ends as on a hang-up. A pipe simply ended.
        if (StdinKind() == StdinTerminal) RequestEnd();
        return -1;
    }
    return byte;
}

// The byte that follows within the escape wait, or -1.
int StdinFollowing() {
    if (Keyboard.aheadCount > 0) return StdinByte();
    if (!StdinReady(EscapeWaitMs)) return -1;
    return StdinByte();
}

int ScanOfFinal(int final) {
    switch (final) {
        case 'A':
            return ScanUp;
        case 'B':
            return ScanDown;
        case 'C':
            return ScanRight;
        case 'D':
            return ScanLeft;
        case 'H':
            return ScanHome;
        case 'F':
            return ScanEnd;
        case 'P':
            return ScanF1;
        case 'Q':
            return ScanF1 + 1;
        case 'R':
            return ScanF1 + 2;
        case 'S':
            return ScanF1 + 3;
        default:
            return -1;
    }
}

int ScanOfNumber(int number) {
    switch (number) {
        case 1:
        case 7:
            return ScanHome;
        case 2:
            return ScanIns;
        case 3:
            return ScanDel;
        case 4:
        case 8:
            return ScanEnd;
        case 5:
            return ScanPgUp;
        case 6:
            return ScanPgDn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return ScanF1 + number - 11;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return ScanF1 + 5 + number - 17;
        default:
            return -1;
    }
}

// After an Esc from a terminal: a whole key sequence gives its scan code,
// a lone Esc gives -1, and anything else is left for the next read.
// Returns -2 for a sequence with no PC key (it is dropped).
int DecodeEscape() {
    int next = StdinFollowing();
    if (next < 0) return -1;
    if (next != '[' && next != 'O') {
        Keyboard.ahead[Keyboard.aheadCount++] = static_cast<uint8_t>(next);
        return -1;
    }
    int number = 0;
    bool hasNumber = false;
    for (int length = 0; length < 12; length++) {
        int byte = StdinFollowing();
        if (byte < 0) return -2;
        if (byte >= '0' && byte <= '9') {
            if (!hasNumber) number = 0;
            hasNumber = true;
            number = number * 10 + (byte - '0');
            if (number > 1000) number = 1000;
            continue;
        }
        if (byte == ';') continue;  // modifiers: the key is the same key
        if (byte >= 0x40 && byte <= 0x7E) {
            int scan = byte == '~' ? ScanOfNumber(number) : ScanOfFinal(byte);
            return scan < 0 ? -2 : scan;
        }
    }
    return -2;
}

int StdinKey() {
    RawOn();
    for (;;) {
        int byte = StdinByte();
        if (byte < 0) return KeyEsc;
        if (StdinKind() == StdinTerminal) {
            // A NUL from the terminal (Ctrl-@) is no PC key: passed on, it
            // would make the next key byte read as a scan code.
            if (byte == 0) continue;
            if (byte == 0x7F) return KeyBackspace;
            if (byte == '\n') return KeyEnter;
            if (byte == KeyEsc) {
                int scan = DecodeEscape();
                if (scan == -2) continue;
                if (scan < 0) return KeyEsc;
                Keyboard.pendingScan = scan;
                return KeyExtended;
            }
            return byte;
        }
        // A stream: a line end, whichever way it was written, is one Enter.
        bool afterCr = Keyboard.afterCr;
        Keyboard.afterCr = byte == '\r';
        if (byte == '\n' && afterCr) continue;
        if (byte == '\n' || byte == '\r') return KeyEnter;
        return byte;
    }
}

int FeedKey() {
    if (Keyboard.feedCount == 0) return KeyEsc;
    int byte = Keyboard.feed[Keyboard.feedHead];
    Keyboard.feedHead = (Keyboard.feedHead + 1) % FeedMax;
    Keyboard.feedCount--;
    return byte;
}

int ScreenKey() {
    BeforeWait();
    uint8_t bytes[2];
    int count = TerminalReadKey(bytes);
    if (count == 0) return KeyEsc;
    if (count == 2) Keyboard.pendingScan = bytes[1];
    return bytes[0];
}

}  // namespace

void KeyboardSetHooks(const KeyboardHooks* hooks) { Hooks = hooks; }

void KeyboardReset() {
    KeyboardShutdown();
    Keyboard.savedValid = false;
    Keyboard.source = KeysFromStdin;
    Keyboard.feedHead = 0;
    Keyboard.feedCount = 0;
    Keyboard.pendingScan = -1;
    Keyboard.afterPrefix = false;
    Keyboard.stdinKind = StdinUnknown;  // standard input may have been replaced
    Keyboard.stdinEnded = false;
    Keyboard.aheadCount = 0;
    Keyboard.afterCr = false;
}

void KeyboardUse(KeyboardSource source) {
    Keyboard.source = source;
}

KeyboardSource KeyboardCurrentSource() {
    return Keyboard.source;
}

void KeyboardFeed(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr) return;
    for (size_t i = 0; i < count && Keyboard.feedCount < FeedMax; i++) {
        Keyboard.feed[(Keyboard.feedHead + Keyboard.feedCount) % FeedMax] = bytes[i];
        Keyboard.feedCount++;
    }
}

void KeyboardFeedText(const char* text) {
    if (text != nullptr) KeyboardFeed(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void KeyboardFeedExtended(int scan) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(KeyExtended), static_cast<uint8_t>(scan)};
    KeyboardFeed(bytes, 2);
}

size_t KeyboardPending() {
    return Keyboard.feedCount + (Keyboard.pendingScan >= 0 ? 1 : 0);
}

int KeyGet() {
    int key;
    if (Keyboard.pendingScan >= 0) {
        key = Keyboard.pendingScan;
        Keyboard.pendingScan = -1;
    } else if (EndRequested()) {
        // The program was asked to end: every wait for a key gets Esc, as
        // if the user had pressed it, until the shutdown is done.
        key = KeyEsc;
    } else {
        switch (Keyboard.source) {
            case KeysFromFeed:
                key = FeedKey();
                break;
            case KeysFromScreen:
                key = ScreenKey();
                break;
            default:
                key = StdinKey();
                break;
        }
    }
    if (Hooks != nullptr && Hooks->afterRead != nullptr) Hooks->afterRead();
    Keyboard.afterPrefix = key == KeyExtended && !Keyboard.afterPrefix;
    return key;
}

int KeyGetEcho() {
    bool secondByte = Keyboard.afterPrefix;
    int key = KeyGet();
    // Only characters are echoed: a scan code, Enter or the Esc of the end
    // of input would put control bytes into the log.
    if (!secondByte && key >= 0x20 && key != 0x7F) {
        const char byte = static_cast<char>(key);
        if (Hooks != nullptr && Hooks->echo != nullptr) Hooks->echo(&byte, 1);
    }
    return key;
}

bool KeyHit() {
    if (Keyboard.pendingScan >= 0 || EndRequested()) return true;
    switch (Keyboard.source) {
        case KeysFromFeed:
            return Keyboard.feedCount > 0;
        case KeysFromScreen:
            // Long operations poll here between steps: what they drew is
            // shown now.
            BeforeWait();
            return TerminalKeyWaiting();
        default:
            break;
    }
    if (StdinKind() != StdinTerminal) return false;
    if (Keyboard.aheadCount > 0) return true;
    if (Keyboard.stdinEnded) return false;
    RawOn();
    return StdinReady(0);
}

// Whatever ran before (the full screen's own restore, in either order),
// the terminal ends as it was found at the first take-over.
void KeyboardShutdown() {
    if (Keyboard.savedValid && StdinKind() == StdinTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &Keyboard.saved);
    Keyboard.rawOn = false;
}

namespace {
struct KeyboardStart {
    KeyboardStart() { Keyboard.pendingScan = -1; }
};
KeyboardStart StartKeyboard;
}  // namespace
