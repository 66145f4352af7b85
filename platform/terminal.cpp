// The full screen on a real terminal through ncurses: the console's grid
// drawn with CP437 glyphs in PC colours, and the terminal's keys turned
// into PC key bytes. Only cells that changed are handed to ncurses, which
// in turn sends only what differs from the terminal's screen.
//
// PC colours count blue before red (0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 grey, 8..15 the bright ones); terminals
// count red first. The blink bit is shown as reverse video as well, since
// many terminals do not blink and the hex editor marks its cursor with it.
#include "platform/terminal.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/process.h"

namespace {

// Screen constants of the terminal side.
// clang-format off
constexpr int         CellCount          = ScreenColumns * ScreenRows;
constexpr int         EscDelayMs         = 25;    // Esc alone must not feel slow
constexpr int         ReadFailuresMax    = 100;   // a terminal that only fails has gone away
constexpr uint8_t     BlinkBit           = 0x80;  // attribute bit 7
constexpr uint8_t     BrightBit          = 0x08;  // attribute bit 3
constexpr uint8_t     BackgroundBits     = 0x70;  // attribute bits 4..6
constexpr wint_t      EscapeCode         = 0x1B;  // starts an escape sequence
constexpr wint_t      CsiIntroducer      = '[';   // ESC [ ... final byte
constexpr wint_t      Ss3Introducer      = 'O';   // ESC O and one final byte
constexpr wint_t      CsiFinalFirst      = 0x40;  // CSI final bytes are 40h..7Eh
constexpr wint_t      CsiFinalLast       = 0x7E;
constexpr int         CsiLengthMax       = 16;    // longer is no sequence we could have sent
constexpr int         CursesCursorHidden = 0;     // curs_set: invisible
constexpr int         CursesCursorNormal = 1;     // curs_set: the usual underline
constexpr int         CursesCursorBlock  = 2;     // curs_set: very visible (a block)
constexpr const char* TooSmallNotice     = "Terminale troppo piccolo: serve 80 x 25";
// clang-format on

// PC colour number to the terminal's, for the eight base colours.
constexpr short PcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct TerminalState {
    SCREEN* screen;
    bool suspended;
    bool colours;   // the terminal has colours at all
    bool sixteen;   // colours 8..15 and 128 pairs
    bool tooSmall;  // showing the notice instead of the grid
    bool shadowValid;
    int cursorVisibility;  // last curs_set value, -1 unknown
    Cell shadow[CellCount];
    const Cell* lastGrid;
    int lastColumn;
    int lastRow;
    CursorShape lastShape;
    int peekCount;  // a key read by TerminalKeyWaiting, kept for the next read
    uint8_t peek[2];
};

TerminalState Terminal = {};

bool SizeOf(int& width, int& height) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        width = size.ws_col;
        height = size.ws_row;
        return true;
    }
    width = tigetnum(const_cast<char*>("cols"));
    height = tigetnum(const_cast<char*>("lines"));
    return width > 0 && height > 0;
}

bool LocaleIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

void SetUpColours() {
    Terminal.colours = has_colors();
    Terminal.sixteen = false;
    if (!Terminal.colours) return;
    start_color();
    // Pair 0 cannot be defined, only assumed: make it black on black, the
    // PC's attribute 00h, so that every pair number follows one rule.
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    Terminal.sixteen = COLORS >= 16 && COLOR_PAIRS >= 128;
    int foregrounds = Terminal.sixteen ? 16 : 8;
    for (int background = 0; background < 8; background++) {
        for (int foreground = 0; foreground < foregrounds; foreground++) {
            int pair = background * foregrounds + foreground;
            if (pair == 0 || pair >= COLOR_PAIRS) continue;
            init_pair(static_cast<short>(pair),
                      static_cast<short>(TerminalColourOf(foreground, Terminal.sixteen)),
                      static_cast<short>(TerminalColourOf(background, Terminal.sixteen)));
        }
    }
}

void ShowCursorShape(CursorShape shape) {
    int visibility = shape == CursorHidden  ? CursesCursorHidden
                     : shape == CursorBlock ? CursesCursorBlock
                                            : CursesCursorNormal;
    if (visibility == Terminal.cursorVisibility) return;
    // A terminal without a block cursor still shows a cursor.
    if (curs_set(visibility) == ERR && visibility == CursesCursorBlock) curs_set(CursesCursorNormal);
    Terminal.cursorVisibility = visibility;
}

void DrawCell(int index, Cell cell) {
    TerminalLook look = TerminalLookOf(static_cast<uint8_t>(cell >> 8), Terminal.sixteen, Terminal.colours);
    attr_t attributes = A_NORMAL;
    if (look.bold) attributes |= A_BOLD;
    if (look.reverse) attributes |= A_REVERSE;
    if (look.blink) attributes |= A_BLINK;
    short pair = Terminal.colours && look.pair < COLOR_PAIRS ? static_cast<short>(look.pair) : 0;
    wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(cell & 0xFF))), L'\0'};
    cchar_t shown;
    setcchar(&shown, text, attributes, pair, nullptr);
    // The bottom right cell is stored although the cursor cannot move past
    // it and ncurses reports an error: that is expected.
    mvwadd_wch(stdscr, index / ScreenColumns, index % ScreenColumns, &shown);
}

void ShowTooSmall() {
    werase(stdscr);
    attr_t none = A_NORMAL;
    wattr_set(stdscr, none, 0, nullptr);
    if (Terminal.colours)
        wcolor_set(stdscr, static_cast<short>(TerminalLookOf(0x07, Terminal.sixteen, true).pair), nullptr);
    mvwaddnstr(stdscr, 0, 0, TooSmallNotice, COLS > 0 ? COLS : 1);
    wcolor_set(stdscr, 0, nullptr);
    curs_set(CursesCursorHidden);
    Terminal.cursorVisibility = CursesCursorHidden;
    wrefresh(stdscr);
}

// After KEY_RESIZE: the notice while the terminal is too small, the whole
// grid again once it is big enough.
void HandleResize() {
    bool tooSmall = LINES < ScreenRows || COLS < ScreenColumns;
    if (tooSmall) {
        Terminal.tooSmall = true;
        ShowTooSmall();
        return;
    }
    Terminal.tooSmall = false;
    Terminal.shadowValid = false;
    werase(stdscr);
    if (Terminal.lastGrid != nullptr)
        TerminalPaint(Terminal.lastGrid, Terminal.lastColumn, Terminal.lastRow, Terminal.lastShape, true);
}

// The rest of an escape sequence the terminal description does not list
// (Home as ESC [ 1 ~ under a mismatched TERM): it arrives as Esc and plain
// characters, and those would cancel a field and type letters into it.
// The bytes of one sequence come together, so what does not follow within
// the Esc delay is a key of its own, and a lone Esc stays Esc.
bool SwallowSequence() {
    wtimeout(stdscr, EscDelayMs);
    wint_t code = 0;
    int kind = wget_wch(stdscr, &code);
    bool swallowed = false;
    if (kind == OK && (code == CsiIntroducer || code == Ss3Introducer)) {
        swallowed = true;
        bool csi = code == CsiIntroducer;
        for (int i = 0; i < CsiLengthMax; i++) {
            kind = wget_wch(stdscr, &code);
            if (kind != OK) break;
            if (!csi || (code >= CsiFinalFirst && code <= CsiFinalLast)) break;
        }
    } else if (kind == KEY_CODE_YES) {
        ungetch(static_cast<int>(code));
    } else if (kind == OK) {
        unget_wch(static_cast<wchar_t>(code));
    }
    return swallowed;
}

// One key from ncurses as PC bytes: 0 none (ignored key), 1 or 2 bytes;
// -1 when nothing came (no key waiting, or the read failed). delay: -1
// waits for a key, 0 looks without waiting.
int ReadOne(uint8_t* bytes, int delay) {
    wtimeout(stdscr, delay);
    wint_t code = 0;
    int kind = wget_wch(stdscr, &code);
    if (kind == ERR) return -1;
    if (kind == KEY_CODE_YES && code == KEY_RESIZE) {
        HandleResize();
        return 0;
    }
    // Keys typed over the notice would run menu entries the user cannot see.
    if (Terminal.tooSmall) return 0;
    if (kind == OK && code == EscapeCode && SwallowSequence()) return 0;
    return TerminalMapKey(static_cast<int>(code), kind == KEY_CODE_YES, bytes);
}

}  // namespace

int TerminalColourOf(int pcColour, bool sixteenColours) {
    int base = PcToCurses[pcColour & 7];
    if ((pcColour & 8) != 0 && sixteenColours) return base + 8;
    return base;
}

TerminalLook TerminalLookOf(uint8_t attribute, bool sixteenColours, bool colours) {
    TerminalLook look{};
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    if (sixteenColours) {
        look.pair = background * 16 + foreground;
    } else {
        look.pair = background * 8 + (foreground & 7);
        look.bold = (attribute & BrightBit) != 0;
    }
    look.blink = (attribute & BlinkBit) != 0;
    // Without colours the selection bar, the message line and the filled
    // progress cells would look like plain text: what stands on a
    // background shows in reverse video.
    look.reverse = look.blink || (!colours && (attribute & BackgroundBits) != 0);
    return look;
}

int TerminalMapKey(int code, bool isKeyCode, uint8_t* bytes) {
    if (!isKeyCode) {
        switch (code) {
            case '\n':
            case '\r':
                bytes[0] = KeyEnter;
                return 1;
            case 0x7F:
            case 0x08:
                bytes[0] = KeyBackspace;
                return 1;
            default:
                break;
        }
        if (code >= 0 && code < 0x80) {
            bytes[0] = static_cast<uint8_t>(code);
            return 1;
        }
        int pc = UnicodeToCp437(static_cast<char32_t>(code));
        if (pc < 0) return 0;
        bytes[0] = static_cast<uint8_t>(pc);
        return 1;
    }
    int scan;
    switch (code) {
        case KEY_ENTER:
            bytes[0] = KeyEnter;
            return 1;
        case KEY_BACKSPACE:
            bytes[0] = KeyBackspace;
            return 1;
        case KEY_UP:
            scan = ScanUp;
            break;
        case KEY_DOWN:
            scan = ScanDown;
            break;
        case KEY_LEFT:
            scan = ScanLeft;
            break;
        case KEY_RIGHT:
            scan = ScanRight;
            break;
        case KEY_PPAGE:
        case KEY_A3:
            scan = ScanPgUp;
            break;
        case KEY_NPAGE:
        case KEY_C3:
            scan = ScanPgDn;
            break;
        case KEY_HOME:
        case KEY_A1:
            scan = ScanHome;
            break;
        case KEY_END:
        case KEY_C1:
            scan = ScanEnd;
            break;
        case KEY_IC:
            scan = ScanIns;
            break;
        case KEY_DC:
            scan = ScanDel;
            break;
        default:
            if (code >= KEY_F(1) && code <= KEY_F(10)) {
                scan = ScanF1 + (code - KEY_F(1));
                break;
            }
            return 0;
    }
    bytes[0] = KeyExtended;
    bytes[1] = static_cast<uint8_t>(scan);
    return 2;
}

ScreenStart TerminalStart() {
    if (Terminal.screen != nullptr) return ScreenStarted;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return ScreenNoTty;
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0') return ScreenBadTerm;

    // Look at the terminal first without letting ncurses end the program
    // or touch the screen.
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return ScreenBadTerm;
    int width = 0;
    int height = 0;
    bool known = SizeOf(width, height);
    // A terminal that cannot place its cursor cannot show a screen.
    char* placing = tigetstr(const_cast<char*>("cup"));
    bool canPlace = placing != nullptr && placing != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!known || !canPlace) return ScreenBadTerm;
    if (width < ScreenColumns || height < ScreenRows) return ScreenTooSmall;

    // Box lines and blocks need wide characters; the user's locale is used
    // when it is UTF-8, else the plain UTF-8 one.
    setlocale(LC_CTYPE, "");
    if (!LocaleIsUtf8()) setlocale(LC_CTYPE, "C.UTF-8");

    std::fflush(stdout);
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) return ScreenBadTerm;
    set_term(screen);
    Terminal.screen = screen;
    Terminal.suspended = false;
    Terminal.tooSmall = false;
    Terminal.shadowValid = false;
    Terminal.cursorVisibility = -1;
    Terminal.peekCount = 0;
    Terminal.lastGrid = nullptr;
    set_escdelay(EscDelayMs);
    cbreak();  // Ctrl-C still interrupts: the exit hooks give the terminal back
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    SetUpColours();
    werase(stdscr);
    return ScreenStarted;
}

void TerminalStop() {
    if (Terminal.screen == nullptr) return;
    if (!Terminal.suspended) {
        curs_set(CursesCursorNormal);
        endwin();
    }
    delscreen(Terminal.screen);
    Terminal.screen = nullptr;
    Terminal.suspended = false;
    Terminal.lastGrid = nullptr;
    std::fflush(stdout);
}

void TerminalBell() {
    if (Terminal.screen == nullptr || Terminal.suspended) return;
    beep();
}

bool TerminalIsOpen() {
    return Terminal.screen != nullptr;
}

void TerminalSuspend() {
    if (Terminal.screen == nullptr || Terminal.suspended) return;
    curs_set(CursesCursorNormal);
    Terminal.cursorVisibility = -1;
    endwin();
    // The program or shell that runs now starts on an empty screen, not
    // over what was there before the menus.
    char* clear = tigetstr(const_cast<char*>("clear"));
    if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) putp(clear);
    std::fflush(stdout);
    Terminal.suspended = true;
}

void TerminalResume() {
    if (Terminal.screen == nullptr || !Terminal.suspended) return;
    Terminal.suspended = false;
    Terminal.shadowValid = false;
    reset_prog_mode();
    clearok(curscr, TRUE);
    // The terminal may have changed size while the program ran.
    int width = 0;
    int height = 0;
    if (SizeOf(width, height) && (width != COLS || height != LINES)) resize_term(height, width);
    Terminal.tooSmall = LINES < ScreenRows || COLS < ScreenColumns;
    if (Terminal.tooSmall) ShowTooSmall();
}

void TerminalPaint(const Cell* grid, int column, int row, CursorShape shape, bool full) {
    if (Terminal.screen == nullptr || Terminal.suspended || grid == nullptr) return;
    Terminal.lastGrid = grid;
    Terminal.lastColumn = column;
    Terminal.lastRow = row;
    Terminal.lastShape = shape;
    if (Terminal.tooSmall) return;
    if (full) {
        Terminal.shadowValid = false;
        clearok(curscr, TRUE);
    }
    for (int i = 0; i < CellCount; i++) {
        if (Terminal.shadowValid && Terminal.shadow[i] == grid[i]) continue;
        DrawCell(i, grid[i]);
        Terminal.shadow[i] = grid[i];
    }
    Terminal.shadowValid = true;
    ShowCursorShape(shape);
    wmove(stdscr, row, column);
    wrefresh(stdscr);
}

int TerminalReadKey(uint8_t* bytes) {
    if (Terminal.peekCount > 0) {
        std::memcpy(bytes, Terminal.peek, 2);
        int count = Terminal.peekCount;
        Terminal.peekCount = 0;
        return count;
    }
    if (Terminal.screen == nullptr || Terminal.suspended) return 0;
    int failures = 0;
    for (;;) {
        int count = ReadOne(bytes, -1);
        if (count > 0) return count;
        if (count < 0) {
            // An ending signal: no key, which the keyboard hands out as Esc.
            if (errno == EINTR && EndRequested()) return 0;
            if (errno != EINTR && ++failures >= ReadFailuresMax) return 0;
        }
    }
}

bool TerminalKeyWaiting() {
    if (Terminal.peekCount > 0) return true;
    if (Terminal.screen == nullptr || Terminal.suspended) return false;
    int count = ReadOne(Terminal.peek, 0);
    wtimeout(stdscr, -1);
    if (count <= 0) return false;
    Terminal.peekCount = count;
    return true;
}
