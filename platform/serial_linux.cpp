// The Linux line under the UART model: COM1 and COM2 are serial devices
// ($VELM_COM1, else /dev/ttyS0; $VELM_COM2, else /dev/ttyS1), a USB
// adapter or a pty named the same way.
//
// Divisor and LCR become termios2 settings (BOTHER, because 28800 baud is
// no standard Linux speed) in raw mode; parity errors come back through
// PARMRK marks and turn into the LSR error bits of the byte they mark. The
// device's own settings and its serial flags are saved when it is opened
// and put back when it is closed, on every exit path. A transfer burns no
// CPU while it waits, and asks the kernel as little as it can: a byte to
// send sleeps until it is due, then one read that does not wait looks for
// a busy, then one write; a reply byte costs its request's write and one
// read that waits for it (see ReadWaiting).
//
// The device must be a terminal, and it is the program's alone while it
// holds it: TIOCEXCL refuses other opens, and an flock() lock (as Linux
// serial tools take) refuses other programs that look for it, root
// included. A device that is none of these is refused with a message
// naming it and why, before any byte is written. DTR and RTS follow MCR
// (TIOCMSET); overruns, parity and framing errors that the driver counts
// (TIOCGICOUNT, where the driver keeps counts) become LSR error bits.
//
// With VELM_TRACE naming a file, every byte either way and every change of
// the line's speed is appended to it with its time, for a bug report from a
// real bench; without it the trace costs one test per byte.
//
// Only the kernel's termbits are included, never <termios.h>: the two
// define the same structures differently.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/serialmarks.h"
#include "platform/timer.h"
#include "platform/uart.h"

namespace {

constexpr const char* DefaultDevice[2] = {"/dev/ttyS0", "/dev/ttyS1"};
constexpr int LineNameMax = 4096;  // PATH_MAX: every name the system can open fits

// The devices COM1 and COM2 stand for and the trace file, as the driver
// named them at start (from VELM_COM1, VELM_COM2, VELM_TRACE) or a job
// named its own; empty: the default device, no trace.
struct LineNamesRecord {
    char device[2][LineNameMax];
    char trace[LineNameMax];
    // A name longer than the system takes is kept only for the message:
    // cut, it could name another device or file, so it opens nothing.
    bool deviceTooLong[2];
    bool traceTooLong;
};
LineNamesRecord LineNames;

void CopyName(char* out, const char* name, bool* tooLong) {
    if (name == nullptr) name = "";
    *tooLong = std::strlen(name) >= static_cast<size_t>(LineNameMax);
    std::snprintf(out, LineNameMax, "%s", name);
}

// LCR bits as the 8250 lays them out.
constexpr uint8_t LcrWordLength  = 0x03;  // 00 = 5 bits .. 11 = 8 bits
constexpr uint8_t LcrTwoStops    = 0x04;
constexpr uint8_t LcrParityOn    = 0x08;
constexpr uint8_t LcrEvenParity  = 0x10;
constexpr uint8_t LcrStickParity = 0x20;

// PARMRK: FFh 00h x marks a byte x received with a parity or framing
// error; a data byte FFh comes as FFh FFh. The kernel cannot tell parity
// from framing errors apart, so a mark becomes the parity bit of LSR.
constexpr uint8_t MarkEscape = 0xFF;
constexpr uint8_t MarkError  = 0x00;
constexpr int MarkPlain      = 0;
constexpr int MarkSawEscape  = 1;
constexpr int MarkSawError   = 2;

constexpr uint32_t BaseClock = 115200;

// Once a read has emptied the device, LSR polls within this span do not
// ask the kernel again, unless a byte was sent meanwhile (an answer can only
// follow something sent) or a wait ran. It is shorter than one byte at
// 115200 baud, so no real line can tell; it saves two system calls per
// reply byte, where the protocol's cost lies.
constexpr int64_t DrainedFreshMicros = 50;

// A read that waits for the first byte to come (ReadWaiting) gives up after
// VTIME tenths of a second with nothing; a receive deadline nearer than
// that and a little more (the kernel's timers of 100 ms fire up to a few
// ms late) is waited out in ppoll. The echo test's deadline, half the
// calibrated unit of about 0.22 s, is just beyond it.
constexpr uint8_t WaitingReadTenths = 1;
constexpr int64_t WaitingReadMicros = WaitingReadTenths * 100000 + 5000;

// The protocol's pauses (1 ms after a request, 2 ms around a speed change),
// the send schedule and every receive deadline should end on time, not up
// to the default 50 us of timer slack later: the least slack there is.
constexpr unsigned long LinkTimerSlackNanos = 1;
constexpr int QueueSize = 1024;
constexpr int ReadChunk = 256;

struct LinuxPort {
    int fd;
    // The same device opened a second time, without O_NONBLOCK: its reads
    // wait for the first byte (VMIN 0, VTIME set), where those of fd return
    // at once. -1 when it could not be had (then ppoll waits).
    int waitFd;
    bool timedReads;  // the line's VMIN and VTIME make reads of waitFd time out
    char path[LineNameMax];
    bool savedTermios;
    termios2 original;
    bool savedSerial;
    int originalSerialFlags;
    bool decodeMarks;
    MarkDecoder mark;
    bool hungUp;
    bool gone;          // it went away while held: looked for again at the next send
    uint16_t divisor;   // as last configured, for a device opened again
    uint8_t lcr;
    bool drained;       // the last read found nothing more
    int64_t drainedAt;
    // Pacing of what the host sends (see PaceSend).
    SendPace pace;
    bool heardSinceSend;  // a byte came back since the last one was sent
    // The pacing wait already made for the next byte (LinePace): when it
    // was due.
    bool paced;
    int64_t pacedDue;
    uint32_t speed;       // as last configured, for the trace
    int tracedLcr;        // the frame the trace last told (-1 none)
    // Decoded bytes with their LSR error bits, first in first out.
    uint8_t bytes[QueueSize];
    uint8_t errors[QueueSize];
    int head, count;
    bool reported;  // the open failure was told once
    bool exclusive;  // TIOCEXCL was set: cleared again at the close
    bool counting;   // TIOCGICOUNT works on this device
    LineCounts counts;
    uint8_t countedErrors;  // counted by the driver, not yet on a byte
};

struct LinuxLineRecord {
    LinuxPort ports[2];
    bool exitHook;
};

LinuxLineRecord Linux = {{{-1, -1}, {-1, -1}}, false};

// The wire trace (UartNameTrace), open while a port is. Lines gather in the
// buffer and go to the file when it is nearly full, when a port is closed
// and at exit, so that writing the trace does not add a system call to
// every byte.
constexpr int TraceBufferSize = 8192;
constexpr int TraceLineMax = 128;

struct WireTraceRecord {
    int fd;  // -1: no trace
    int used;
    char buffer[TraceBufferSize];
};

WireTraceRecord Trace = {-1, 0, {}};

// A driver that refuses low latency is told once a run in the trace.
bool LowLatencyRefusalTraced = false;

// The trace's name, for the one line that says it could not be written.
char TraceName[4096];
bool TraceFailureSaid = false;

void TraceFlush() {
    int done = 0;
    while (Trace.fd >= 0 && done < Trace.used) {
        ssize_t put = write(Trace.fd, Trace.buffer + done, static_cast<size_t>(Trace.used - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A full disk loses the trace, not the job; but it is said, so
            // that a short trace is not taken for a short exchange.
            if (!TraceFailureSaid) {
                TraceFailureSaid = true;
                char why[160];
                snprintf(why, sizeof why, "scrittura della traccia non riuscita (%s): la traccia e' incompleta",
                         strerror(put < 0 ? errno : ENOSPC));
                ReportProblem(TraceName, why);
            }
            break;
        }
        done += static_cast<int>(put);
    }
    Trace.used = 0;
}

void TraceStart() {
    if (Trace.fd >= 0) return;
    const char* name = LineNames.trace;
    if (name[0] == '\0') return;
    if (LineNames.traceTooLong) {
        ReportProblem(name, "nome troppo lungo: nessuna traccia");
        return;
    }
    // Only a plain file takes the trace; anything else (a FIFO, a device)
    // is left alone and the job goes on without one. Non-blocking, so that
    // a FIFO put there in between cannot hang the open either.
    const char* const NotPlain = "non e' un file normale: nessuna traccia";
    struct stat info {};
    if (stat(name, &info) == 0 && !S_ISREG(info.st_mode)) {
        ReportProblem(name, NotPlain);
        return;
    }
    // Never through a link: one that leads nowhere would have the trace
    // create a file the user never named. A new trace is made afresh
    // (O_EXCL), so nothing planted under the name in between is written.
    struct stat link {};
    if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) {
        ReportProblem(name, "e' un collegamento simbolico: nessuna traccia");
        return;
    }
    bool exists = lstat(name, &link) == 0;
    int fd = open(name, O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | (exists ? 0 : O_CREAT | O_EXCL),
                  0644);
    if (fd < 0) {
        ReportProblem(name, errno == ENXIO ? NotPlain : errno == ELOOP ? "e' un collegamento simbolico: nessuna traccia"
                                                                       : strerror(errno));
        return;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        ReportProblem(name, NotPlain);
        return;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    Trace.fd = fd;
    snprintf(TraceName, sizeof TraceName, "%s", name);
    TraceFailureSaid = false;
}

void TraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

void TraceLine(const char* format, ...) {
    if (Trace.used > TraceBufferSize - TraceLineMax) TraceFlush();
    va_list args;
    va_start(args, format);
    int n = vsnprintf(Trace.buffer + Trace.used, TraceLineMax, format, args);
    va_end(args);
    if (n > 0) Trace.used += n < TraceLineMax ? n : TraceLineMax - 1;
}

// One byte on the wire: direction, byte, line speed, time, LSR error bits.
void TraceByte(const char* direction, uint8_t byte, uint32_t speed, uint8_t errors) {
    TraceLine("%-3s %02X %u %lld %02X\n", direction, byte, speed, static_cast<long long>(TimerMicros()), errors);
}

LinuxPort* PortOf(int com) {
    if (com < 1 || com > 2) return nullptr;
    return &Linux.ports[com - 1];
}

void Push(LinuxPort* p, uint8_t byte, uint8_t errors) {
    errors |= p->countedErrors;
    p->countedErrors = 0;
    if (Trace.fd >= 0) TraceByte("in", byte, p->speed, errors);
    if (p->count >= QueueSize) return;
    int at = (p->head + p->count) % QueueSize;
    p->bytes[at] = byte;
    p->errors[at] = errors;
    ++p->count;
}

void Decode(LinuxPort* p, uint8_t c) {
    if (!p->decodeMarks) {
        Push(p, c, 0);
        return;
    }
    uint8_t bytes[2];
    uint8_t errors[2];
    int n = MarkDecode(&p->mark, c, bytes, errors);
    for (int i = 0; i < n; ++i) Push(p, bytes[i], errors[i]);
}

bool ReadCounts(int fd, LineCounts* counts) {
    serial_icounter_struct icount{};
    if (ioctl(fd, TIOCGICOUNT, &icount) != 0) return false;
    counts->overrun = static_cast<uint32_t>(icount.overrun);
    counts->bufferOverrun = static_cast<uint32_t>(icount.buf_overrun);
    counts->parity = static_cast<uint32_t>(icount.parity);
    counts->frame = static_cast<uint32_t>(icount.frame);
    return true;
}

uint8_t CountedSinceLastLook(LinuxPort* p) {
    if (!p->counting) return 0;
    LineCounts now{};
    if (!ReadCounts(p->fd, &now)) return 0;
    uint8_t errors = CountedErrors(&p->counts, &now);
    p->counts = now;
    return errors;
}

// Take what the device holds, without waiting. The raw bytes of a read
// decode into at most one byte more than their number (an FFh held back
// from the read before, then let go by a byte that is no mark), so reading
// one byte less than the free room never overflows the queue.
// The device went away under the program: said once, with the reason, and
// the dead handle is let go at the next send, which looks for the device
// again under its name.
void MarkGone(LinuxPort* p, const char* reason) {
    if (p->hungUp) return;
    p->hungUp = true;
    p->gone = true;
    char line[200];
    snprintf(line, sizeof line, "il dispositivo non risponde piu' (%s)", reason);
    ReportProblem(p->path, line);
    if (Trace.fd >= 0) TraceLine("# %s gone at %lld\n", p->path, static_cast<long long>(TimerMicros()));
}

// Bytes a read brought, into the queue.
void TakeRead(LinuxPort* p, const uint8_t* raw, ssize_t got) {
    p->heardSinceSend = true;
    // Errors the driver counted meanwhile belong to what came with them;
    // the first byte that comes out of the read carries them, in the queue
    // and in the trace alike.
    p->countedErrors = CountedSinceLastLook(p);
    for (ssize_t i = 0; i < got; ++i) Decode(p, raw[i]);
}

void MarkDrained(LinuxPort* p) {
    p->drained = true;
    p->drainedAt = TimerMicros();
}

// How much a read may take: one byte less than the queue's free room.
size_t ReadRoom(const LinuxPort* p) {
    int room = QueueSize - p->count - 1;
    if (room <= 0) return 0;
    return static_cast<size_t>(room < ReadChunk ? room : ReadChunk);
}

void ReadAvailable(LinuxPort* p) {
    if (p->fd < 0 || p->hungUp) return;
    for (;;) {
        size_t asked = ReadRoom(p);
        if (asked == 0) return;
        uint8_t raw[ReadChunk];
        ssize_t got = read(p->fd, raw, asked);
        if (got > 0) {
            TakeRead(p, raw, got);
            if (static_cast<size_t>(got) < asked) {
                MarkDrained(p);
                return;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        MarkDrained(p);
        // 0 or EIO: the device went away (an adapter unplugged, the far end
        // of a pty closed); EAGAIN: nothing there.
        if (got == 0) MarkGone(p, "l'altro capo ha chiuso la linea");
        if (got < 0 && errno != EAGAIN) MarkGone(p, strerror(errno));
        return;
    }
}

// One read that waits for the first byte to come, up to VTIME: one system
// call for a reply byte, where ppoll and a read would be two. True when it
// brought bytes; false when it timed out, was interrupted or failed, which
// look the same here as a hang-up does (a read of 0), so the caller looks
// again with a read that does not wait, which tells them apart.
bool ReadWaiting(LinuxPort* p) {
    size_t asked = ReadRoom(p);
    if (asked == 0) return true;
    uint8_t raw[ReadChunk];
    ssize_t got = read(p->waitFd, raw, asked);
    if (got <= 0) return false;
    TakeRead(p, raw, got);
    if (static_cast<size_t>(got) < asked) MarkDrained(p);
    return true;
}

void CloseExit() {
    UartShutdown();
    TraceFlush();
}

// The open failed: say once which device and why.
void Refuse(LinuxPort* p, const char* why) {
    if (p->reported) return;
    p->reported = true;
    ReportProblem(p->path, why);
}

// The terminal behind a descriptor: for /dev/tty and /dev/console the one
// they stand for (TIOCGDEV), else the device file's own number.
bool TerminalNumber(int fd, dev_t* number) {
    unsigned int real = 0;
    if (ioctl(fd, TIOCGDEV, &real) == 0) {
        *number = static_cast<dev_t>(real);
        return true;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    *number = info.st_rdev;
    return true;
}

// True when the device is the terminal on standard input, output or error:
// taking it would turn the user's own terminal into a raw line.
bool IsOwnTerminal(int fd) {
    dev_t device = 0;
    if (!TerminalNumber(fd, &device)) return false;
    for (int own = STDIN_FILENO; own <= STDERR_FILENO; own++) {
        dev_t other = 0;
        if (isatty(own) && TerminalNumber(own, &other) && other == device) return true;
    }
    return false;
}

// The process's controlling terminal, from the kernel's own record of it
// (no descriptor needed: standard input may be a file, the terminal still
// ours); 0 when there is none.
dev_t ControllingTerminal() {
    int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[1024];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    // pid (comm) state ppid pgrp session tty_nr: comm may hold blanks and
    // parentheses, so the fields are counted from its last ')'.
    const char* p = strrchr(text, ')');
    if (p == nullptr) return 0;
    long long fields[5] = {};
    char state = 0;
    if (sscanf(p + 1, " %c %lld %lld %lld %lld", &state, &fields[0], &fields[1], &fields[2], &fields[3]) != 5) return 0;
    unsigned long long tty = static_cast<unsigned long long>(fields[3]);
    // The kernel's encoding of the device number in that field.
    unsigned major = static_cast<unsigned>((tty >> 8) & 0xFFF);
    unsigned minor = static_cast<unsigned>((tty & 0xFF) | ((tty >> 12) & 0xFFF00));
    return tty == 0 ? 0 : makedev(major, minor);
}

// True when the device is one the kernel writes its console to: the
// terminals named in /sys/class/tty/console/active and /dev/console itself.
bool IsSystemConsole(dev_t device) {
    struct stat info {};
    if (stat("/dev/console", &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device) return true;
    int fd = open("/sys/class/tty/console/active", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char names[256];
    ssize_t n = read(fd, names, sizeof names - 1);
    close(fd);
    if (n <= 0) return false;
    names[n] = '\0';
    char* save = nullptr;
    for (char* name = strtok_r(names, " \n", &save); name != nullptr; name = strtok_r(nullptr, " \n", &save)) {
        char path[300];
        snprintf(path, sizeof path, "/dev/%s", name);
        if (stat(path, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device) return true;
    }
    return false;
}

// Opens the device under p->path and makes sure it may be the line, before
// any of its settings is touched; -1 (said once) when it may not.
int OpenDevice(LinuxPort* p) {
    int fd = open(p->path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Refuse(p, errno == EBUSY ? "in uso da un altro programma" : strerror(errno));
        return -1;
    }
    // A plain file or a pipe would take the protocol's bytes as data.
    if (!isatty(fd)) {
        close(fd);
        Refuse(p, "non e' un dispositivo seriale (terminale): nessun byte inviato");
        return -1;
    }
    TerminalRole role = UartTerminalRole(fd);
    if (role == TerminalRole::Own) {
        close(fd);
        Refuse(p, "e' il terminale di velm stesso: rifiutato, nessuna impostazione cambiata");
        return -1;
    }
    // The kernel's messages go there, and often a login: the protocol's
    // bytes would be written into them.
    if (role == TerminalRole::SystemConsole) {
        close(fd);
        Refuse(p, "e' la console del sistema: rifiutato, nessun byte inviato");
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        Refuse(p, "in uso da un altro programma");
        return -1;
    }
    return fd;
}

// The second handle on the device fd holds (see LinuxPort::waitFd): opened
// without waiting for a carrier, then made blocking; it must be the same
// terminal as fd. Before TIOCEXCL, which would refuse it.
int OpenWaiting(LinuxPort* p, int fd) {
    int w = open(p->path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (w < 0) return -1;
    dev_t mine = 0, other = 0;
    int flags = fcntl(w, F_GETFL);
    if (flags < 0 || fcntl(w, F_SETFL, flags & ~O_NONBLOCK) != 0 || !TerminalNumber(fd, &mine) ||
        !TerminalNumber(w, &other) || mine != other) {
        close(w);
        return -1;
    }
    return w;
}

void CloseWaiting(LinuxPort* p) {
    if (p->waitFd >= 0) close(p->waitFd);
    p->waitFd = -1;
    p->timedReads = false;
}

bool LineOpen(void*, int com) {
    LinuxPort* p = PortOf(com);
    if (p == nullptr) return false;
    if (p->fd >= 0) return true;
    const char* name = LineNames.device[com - 1];
    if (name[0] == '\0') name = DefaultDevice[com - 1];
    // Another device is another story to tell.
    if (strncmp(p->path, name, sizeof p->path) != 0) p->reported = false;
    snprintf(p->path, sizeof p->path, "%s", name);
    p->head = p->count = 0;
    p->mark = MarkDecoder{0};
    p->hungUp = false;
    p->gone = false;
    p->divisor = 0;
    p->lcr = 0;
    p->drained = false;
    p->pace = SendPace{0, 0};
    p->heardSinceSend = true;
    p->paced = false;
    p->speed = 0;
    p->tracedLcr = -1;
    p->decodeMarks = false;
    p->savedTermios = false;
    p->savedSerial = false;
    p->exclusive = false;
    p->counting = false;

    if (LineNames.deviceTooLong[com - 1]) {
        Refuse(p, "nome del dispositivo troppo lungo: nessun byte inviato");
        return false;
    }
    int fd = OpenDevice(p);
    if (fd < 0) return false;
    p->waitFd = OpenWaiting(p, fd);
    p->timedReads = false;
    if (ioctl(fd, TIOCEXCL) == 0) p->exclusive = true;
    p->reported = false;
    p->fd = fd;
    p->counting = ReadCounts(fd, &p->counts);
    p->countedErrors = 0;
    if (ioctl(fd, TCGETS2, &p->original) == 0) p->savedTermios = true;
    TraceStart();
    if (Trace.fd >= 0) TraceLine("# COM%d %s opened at %lld\n", com, p->path, static_cast<long long>(TimerMicros()));

    // USB adapters turn low latency into a 1 ms latency timer instead of
    // 16 ms; every reply byte costs a round trip, so it matters. A driver
    // that refuses is simply left as it is.
    // A refusal costs every reply byte the adapter's latency timer (16 ms
    // by default): the trace says so once a run, velm(1) says what to do.
    serial_struct serial{};
    const char* refused = nullptr;
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        int old = serial.flags;
        if ((old & ASYNC_LOW_LATENCY) == 0) {
            serial.flags |= ASYNC_LOW_LATENCY;
            if (ioctl(fd, TIOCSSERIAL, &serial) == 0) {
                p->savedSerial = true;
                p->originalSerialFlags = old;
            } else {
                refused = strerror(errno);
            }
        }
    }
    // A driver without serial settings at all (ENOTTY: a pty, some USB
    // adapters) has no latency to lower and is not told of.
    if (refused != nullptr && Trace.fd >= 0 && !LowLatencyRefusalTraced) {
        LowLatencyRefusalTraced = true;
        TraceLine("# COM%d %s: low latency refused by the driver (%s): every reply byte waits for the adapter's "
                  "latency timer\n",
                  com, p->path, refused);
    }
    if (!Linux.exitHook) {
        Linux.exitHook = true;
        AtTerminate(CloseExit);
        prctl(PR_SET_TIMERSLACK, LinkTimerSlackNanos, 0, 0, 0);
    }
    return true;
}

void LineClose(void*, int com) {
    LinuxPort* p = PortOf(com);
    if (p != nullptr) p->gone = false;
    if (p == nullptr || p->fd < 0) return;
    if (p->savedSerial) {
        serial_struct serial{};
        if (ioctl(p->fd, TIOCGSERIAL, &serial) == 0) {
            serial.flags = p->originalSerialFlags;
            ioctl(p->fd, TIOCSSERIAL, &serial);
        }
    }
    if (p->savedTermios) ioctl(p->fd, TCSETS2, &p->original);
    if (Trace.fd >= 0) {
        TraceLine("# COM%d closed at %lld\n", com, static_cast<long long>(TimerMicros()));
        TraceFlush();
    }
    if (p->exclusive) ioctl(p->fd, TIOCNXCL);
    CloseWaiting(p);
    close(p->fd);
    p->fd = -1;
    if (Trace.fd >= 0 && Linux.ports[0].fd < 0 && Linux.ports[1].fd < 0) {
        close(Trace.fd);
        Trace.fd = -1;
    }
    p->count = 0;
}

void LineConfigure(void*, int com, uint16_t divisor, uint8_t lcr) {
    LinuxPort* p = PortOf(com);
    if (p == nullptr || p->fd < 0) return;
    termios2 t{};
    bool known = ioctl(p->fd, TCGETS2, &t) == 0;
    uint32_t speed = divisor != 0 ? BaseClock / divisor : (known ? t.c_ospeed : BaseClock);

    static constexpr tcflag_t Sizes[4] = {CS5, CS6, CS7, CS8};
    termios2 n{};
    n.c_iflag = 0;
    n.c_oflag = 0;
    n.c_lflag = 0;
    n.c_cflag = Sizes[lcr & LcrWordLength] | CREAD | CLOCAL | BOTHER;
    if ((lcr & LcrTwoStops) != 0) n.c_cflag |= CSTOPB;
    if ((lcr & LcrParityOn) != 0) {
        n.c_cflag |= PARENB;
        if ((lcr & LcrEvenParity) == 0) n.c_cflag |= PARODD;
        if ((lcr & LcrStickParity) != 0) n.c_cflag |= CMSPAR;
        n.c_iflag |= INPCK | PARMRK;
    }
    // A read of fd returns at once either way (O_NONBLOCK: EAGAIN when
    // empty, as long as VTIME is not 0); one of waitFd waits for the first
    // byte, up to VTIME.
    n.c_cc[VMIN] = 0;
    n.c_cc[VTIME] = WaitingReadTenths;
    n.c_ispeed = speed;
    n.c_ospeed = speed;
    // Start bit, data bits, parity and stop bits of one character.
    int64_t bits = 1 + 5 + (lcr & LcrWordLength) + ((lcr & LcrParityOn) != 0 ? 1 : 0) + ((lcr & LcrTwoStops) != 0 ? 2 : 1);
    p->pace.frameMicros = speed != 0 ? (bits * 1000000 + speed - 1) / speed : 0;
    if (Trace.fd >= 0 && (speed != p->speed || lcr != p->tracedLcr)) {
        static constexpr char Parities[4] = {'O', 'E', 'M', 'S'};
        char parity = (lcr & LcrParityOn) != 0 ? Parities[(lcr >> 4) & 3] : 'N';
        TraceLine("set -- %u %lld %d%c%d\n", speed, static_cast<long long>(TimerMicros()), 5 + (lcr & LcrWordLength),
                  parity, (lcr & LcrTwoStops) != 0 ? 2 : 1);
    }
    p->speed = speed;
    p->tracedLcr = lcr;
    p->divisor = divisor;
    p->lcr = lcr;
    // The new speed applies once what was written has left: a DOS host
    // re-programs its divisor after the last byte went out of THR.
    // A signal that asks the program to end must not cost a speed change
    // the programmer has already made.
    while (ioctl(p->fd, TCSETSW2, &n) != 0 && errno == EINTR) {
    }

    // A pty keeps no parity; then there are no marks to decode either way
    // unless PARMRK stayed (it doubles FFh even without parity).
    termios2 back{};
    bool marks = false;
    bool got = ioctl(p->fd, TCGETS2, &back) == 0;
    if (got) marks = (back.c_iflag & PARMRK) != 0 && (back.c_iflag & ISTRIP) == 0;
    p->timedReads = got && p->waitFd >= 0 && back.c_cc[VMIN] == 0 && back.c_cc[VTIME] == WaitingReadTenths;
    if (marks != p->decodeMarks) p->mark = MarkDecoder{0};
    p->decodeMarks = marks;
}

// A UART takes the next byte only when the last one has left, and the
// protocol relies on that: after every byte the host looks once for a busy
// 01h, which the programmer can only send after it has received bytes.
// Linux would take a whole block into its buffers at once, so the block
// would be gone before any busy could be seen, and the busy and ready
// bytes would pile up in front of the acknowledge. So a byte waits until
// the one before it has had the time to cross the line (the schedule of
// SendPace), unless something has come back since, which proves it crossed.
// The link makes this wait (LinePace) before it looks for a busy and only
// then hands the byte over, so that a 01h that came during the wait holds
// the byte back. The wait is one absolute sleep to the byte's time, the
// cheapest there is: a busy that comes meanwhile waits for the look after
// it, which is never later than the byte would have gone. Returns when the
// byte is due.
int64_t PaceSend(LinuxPort* p) {
    int64_t now = TimerMicros();
    if (p->pace.frameMicros <= 0 || TimerIsVirtual()) return now;
    int64_t due = SendPaceDue(&p->pace, now, p->heardSinceSend);
    if (due > now && !p->hungUp) TimerSleepUntil(due);
    return due;
}

// A device that went away is let go (nothing of it can be put back) and
// opened again under its name, with the settings the line had: an adapter
// plugged in again, or a programmer restarted, is found without a restart
// of the program. Until then the port is one with no programmer behind it.
void Reopen(LinuxPort* p, int com) {
    if (p->fd >= 0) {
        close(p->fd);
        p->fd = -1;
    }
    CloseWaiting(p);
    int fd = OpenDevice(p);
    if (fd < 0) return;
    p->waitFd = OpenWaiting(p, fd);
    p->gone = false;
    p->hungUp = false;
    p->reported = false;
    p->fd = fd;
    p->exclusive = ioctl(fd, TIOCEXCL) == 0;
    p->counting = ReadCounts(fd, &p->counts);
    p->countedErrors = 0;
    p->head = p->count = 0;
    p->mark = MarkDecoder{0};
    p->drained = false;
    p->heardSinceSend = true;
    p->pace = SendPace{0, 0};
    p->paced = false;
    if (Trace.fd >= 0) TraceLine("# COM%d %s opened again at %lld\n", com, p->path, static_cast<long long>(TimerMicros()));
    if (p->speed != 0) LineConfigure(nullptr, com, p->divisor, p->lcr);
}

// The pacing wait for the next byte, made before the link looks for a busy
// (LinePace); the send that follows makes no wait of its own.
void LinePace(void*, int com) {
    LinuxPort* p = PortOf(com);
    if (p == nullptr || p->fd < 0) return;
    p->pacedDue = PaceSend(p);
    p->paced = true;
}

void LineNote(void*, int com, const char* text) {
    LinuxPort* p = PortOf(com);
    if (p == nullptr || p->fd < 0 || Trace.fd < 0) return;
    TraceLine("# COM%d %s at %lld\n", com, text, static_cast<long long>(TimerMicros()));
}

void LineSend(void*, int com, uint8_t byte) {
    LinuxPort* p = PortOf(com);
    if (p != nullptr && p->gone) Reopen(p, com);
    if (p == nullptr || p->fd < 0) return;
    int64_t due = p->paced && !p->heardSinceSend ? p->pacedDue : PaceSend(p);
    p->paced = false;
    p->drained = false;
    p->heardSinceSend = false;
    if (Trace.fd >= 0) TraceByte("out", byte, p->speed, 0);
    for (int tries = 0; tries < 1000; ++tries) {
        ssize_t put = write(p->fd, &byte, 1);
        if (put == 1) break;
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno == EAGAIN) {
            pollfd out{p->fd, POLLOUT, 0};
            poll(&out, 1, 10);
            continue;
        }
        // The device is gone; the byte is lost as on a dead line.
        if (put < 0) MarkGone(p, strerror(errno));
        break;
    }
    SendPaceSent(&p->pace, due, TimerMicros());
}

bool LineWait(void*, int com, int64_t deadlineMicros) {
    LinuxPort* p = PortOf(com);
    if (p == nullptr || p->fd < 0) {
        TimerSleepUntil(deadlineMicros);
        return false;
    }
    for (;;) {
        if (p->count > 0) return true;
        int64_t left = deadlineMicros - TimerMicros();
        if (left <= 0) {
            // A last look, even for a wait of nothing; a ppoll that has
            // just found the device quiet was that look.
            if (!(p->drained && TimerMicros() - p->drainedAt < DrainedFreshMicros)) ReadAvailable(p);
            return p->count > 0;
        }
        if (p->hungUp) {
            TimerSleepUntil(deadlineMicros);
            return false;
        }
        if (p->timedReads && !TimerIsVirtual() && left >= WaitingReadMicros) {
            // Nothing came within VTIME (or the device hung up): the look
            // that does not wait tells which.
            if (!ReadWaiting(p)) ReadAvailable(p);
            continue;
        }
        pollfd in{p->fd, POLLIN, 0};
        timespec span{};
        span.tv_sec = static_cast<time_t>(left / 1000000);
        span.tv_nsec = static_cast<long>((left % 1000000) * 1000);
        int r = ppoll(&in, 1, &span, nullptr);
        if (r < 0 && errno != EINTR) {
            TimerSleepUntil(deadlineMicros);
            return false;
        }
        if (r > 0 && (in.revents & POLLIN) != 0) ReadAvailable(p);
        if (r > 0 && (in.revents & POLLIN) == 0 && (in.revents & (POLLHUP | POLLERR)) != 0)
            MarkGone(p, "linea chiusa (hang-up)");
        if (TimerIsVirtual() && r == 0) {
            TimerSleepUntil(deadlineMicros);
            return false;
        }
        if (r == 0) {
            p->drained = true;
            p->drainedAt = TimerMicros();
        }
    }
}

bool LineReceive(void*, int com, uint8_t* byte, uint8_t* lsrErrors) {
    LinuxPort* p = PortOf(com);
    if (p == nullptr || p->fd < 0) return false;
    if (p->count == 0 && !(p->drained && TimerMicros() - p->drainedAt < DrainedFreshMicros)) ReadAvailable(p);
    if (p->count == 0) return false;
    *byte = p->bytes[p->head];
    *lsrErrors = p->errors[p->head];
    p->head = (p->head + 1) % QueueSize;
    --p->count;
    return true;
}

void LineModem(void*, int com, bool dtr, bool rts) {
    LinuxPort* p = PortOf(com);
    if (p == nullptr || p->fd < 0) return;
    int bits = 0;
    if (ioctl(p->fd, TIOCMGET, &bits) != 0) return;  // a pty has no modem lines
    bits = dtr ? (bits | TIOCM_DTR) : (bits & ~TIOCM_DTR);
    bits = rts ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
    ioctl(p->fd, TIOCMSET, &bits);
}

const UartLine LinuxLine = {LineOpen,    LineClose, LineConfigure, LineSend, LineWait,
                            LineReceive, nullptr,   LineModem,     LinePace, LineNote};

}  // namespace

const UartLine* LinuxSerialLine() { return &LinuxLine; }

int64_t SendPaceDue(const SendPace* pace, int64_t now, bool heardSinceSend) {
    if (heardSinceSend || pace->frameMicros <= 0 || now >= pace->lineFreeAt) return now;
    return pace->lineFreeAt;
}

void SendPaceSent(SendPace* pace, int64_t due, int64_t written) {
    int64_t start = due;
    if (written - pace->frameMicros > start) start = written - pace->frameMicros;
    pace->lineFreeAt = start + pace->frameMicros;
}

int MarkDecode(MarkDecoder* decoder, uint8_t in, uint8_t bytes[2], uint8_t errors[2]) {
    switch (decoder->state) {
        case MarkSawEscape:
            if (in == MarkEscape) {
                decoder->state = MarkPlain;
                bytes[0] = MarkEscape;
                errors[0] = 0;
                return 1;
            }
            if (in == MarkError) {
                decoder->state = MarkSawError;
                return 0;
            }
            // Not a mark the kernel makes: both bytes as they came.
            decoder->state = MarkPlain;
            bytes[0] = MarkEscape;
            errors[0] = 0;
            bytes[1] = in;
            errors[1] = 0;
            return 2;
        case MarkSawError:
            decoder->state = MarkPlain;
            bytes[0] = in;
            errors[0] = LsrParity;
            return 1;
        default:
            if (in == MarkEscape) {
                decoder->state = MarkSawEscape;
                return 0;
            }
            bytes[0] = in;
            errors[0] = 0;
            return 1;
    }
}

uint8_t CountedErrors(const LineCounts* before, const LineCounts* after) {
    uint8_t errors = 0;
    if (after->overrun != before->overrun || after->bufferOverrun != before->bufferOverrun) errors |= LsrOverrun;
    if (after->parity != before->parity) errors |= LsrParity;
    if (after->frame != before->frame) errors |= LsrFraming;
    return errors;
}

void UartNameDevice(int com, const char* device) {
    if (com == 1 || com == 2) CopyName(LineNames.device[com - 1], device, &LineNames.deviceTooLong[com - 1]);
}

void UartNameTrace(const char* file) { CopyName(LineNames.trace, file, &LineNames.traceTooLong); }

const char* UartTraceName() { return LineNames.trace; }

const char* UartDeviceName(int com) {
    if (com != 1 && com != 2) return "";
    return LineNames.device[com - 1][0] != '\0' ? LineNames.device[com - 1] : DefaultDevice[com - 1];
}

TerminalRole UartTerminalRole(int fd) {
    dev_t device = 0;
    if (!isatty(fd) || !TerminalNumber(fd, &device)) return TerminalRole::Other;
    if (IsOwnTerminal(fd) || (device != 0 && device == ControllingTerminal())) return TerminalRole::Own;
    if (IsSystemConsole(device)) return TerminalRole::SystemConsole;
    return TerminalRole::Other;
}
