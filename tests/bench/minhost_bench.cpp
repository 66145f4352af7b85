// The minimal host the link benchmark measures velm against: a program that
// sends the programmer the same bytes velm sends for a job, with blocking
// reads and nothing else. No flow control, no look for a busy byte, no
// retry: each request goes to the line in one write, and the only waits
// are the ones the protocol demands (1 ms after the last byte of a request
// has been handed to the line, 2 ms around a speed change).
//
// program-paced is the floor beside velm's CPU: the whole session velm's
// command file makes (the link at 9600, the switch to 57600, the beep, the
// job with the status read that ends it, the four beeps, the switch back),
// byte for byte, sent as the cheapest host that honours busy can send it:
// the programmer may answer 01h (busy) after any byte, so each byte sleeps
// until the one before it has had the time to cross the line (one absolute
// clock_nanosleep to the byte's time, 11 bits at the speed after the one
// before), looks without waiting for a byte that came (a non-blocking
// read; 01h: wait for 00h and send on; anything else: the job fails), and
// only then goes to the line alone. A sleep, a read and a one-byte write
// per byte: the least CPU any host that looks before each byte can spend.
// Each reply byte costs the write of its request and one read that waits
// for it.
//
//   minhost LINK program|program-paced|read KBYTES [TRACE]
//
// Connects at 9600 baud and switches to 57600 with the echo test, then
// times the job: SetAddress 0, SetType 8 (the 87C54, 16 KB), the signature
// and the information replies, and KBYTES KB in 32-byte WriteBlock or
// ReadBlock requests (a read asks the status after every 16 blocks, as
// velm checks where the programmer stands); then it switches back to 9600. The data programmed
// is the bench's pattern ((i * 7 + 3) AND FFh). It prints the span of the
// job, from handing over its first byte to receiving its last, the bytes
// each way and the pauses it made; TRACE receives every byte of the
// session and every change of speed in velm's wire-trace form, so that the
// bench can check that velm sent the same.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/testsupport/pty.h"
#include "platform/timer.h"

namespace {

// Protocol bytes and the job's settings.
constexpr uint8_t CmdSetAddress  = 0x03;
constexpr uint8_t CmdSetType     = 0x04;
constexpr uint8_t CmdReadBlock   = 0x05;  // n - 1; fixed reply of n bytes
constexpr uint8_t CmdWriteBlock  = 0x06;  // n, n data bytes; handshake
constexpr uint8_t CmdSignature   = 0x10;  // counted reply
constexpr uint8_t CmdInfo        = 0x11;  // counted reply
constexpr uint8_t CmdChangeSpeed = 0x0D;  // 57600 / speed
constexpr uint8_t CmdReadStatus  = 0x07;  // fixed reply of 5 bytes
constexpr uint8_t CmdBeep        = 0x0A;
constexpr uint8_t Next           = 0x02;  // host: next reply byte / end of request
constexpr uint8_t Ack            = 0x02;  // programmer: done
constexpr uint8_t Busy           = 0x01;  // programmer: stop sending
constexpr uint8_t Ready          = 0x00;  // programmer: room again after busy
constexpr uint8_t Echo           = 0xAA;
constexpr uint8_t DeviceType     = 8;     // the 87C54: 16 KB
constexpr int BlockBytes         = 32;
constexpr int StatusReplyBytes   = 5;
constexpr int BlocksPerRun       = 16;    // a read asks the status after each run of blocks
constexpr int EchoCount          = 256;
constexpr int BeepsAfterJob      = 4;     // velm's batch: once, then three times
constexpr int32_t StartSpeed     = 9600;
constexpr int32_t JobSpeed       = 57600;
constexpr int64_t RequestPauseMicros = 1000;
constexpr int64_t SpeedPauseMicros   = 2000;
constexpr int64_t ReplyTimeoutMicros = 500000;
constexpr int64_t BitsPerChar        = 11;  // 8E1

struct HostRecord {
    int fd;
    int waitFd;  // the floor's handle for reads that wait (-1: none)
    int32_t speed;
    bool tracing;  // inside the timed job
    bool paced;    // byte by byte, with the look for a busy before each
    int64_t lineFreeAt;  // paced: when the last byte sent has crossed
    bool heard;          // paced: a byte came back since the last one sent
    FILE* trace;
    long outBytes, inBytes, pauses;
    int64_t firstOut, lastIn;
};

HostRecord Host = {-1, -1, StartSpeed, false, false, 0, false, nullptr, 0, 0, 0, -1, -1};

int64_t FrameMicros() { return (BitsPerChar * 1000000 + Host.speed - 1) / Host.speed; }

void Note(const char* direction, const uint8_t* bytes, int n, int64_t at) {
    for (int i = 0; Host.trace != nullptr && i < n; ++i)
        fprintf(Host.trace, "%-3s %02X %d %lld 00\n", direction, bytes[i], Host.speed, static_cast<long long>(at));
    if (!Host.tracing) return;
    if (std::strcmp(direction, "out") == 0) {
        if (Host.firstOut < 0) Host.firstOut = at;
        Host.outBytes += n;
    } else {
        Host.lastIn = at;
        Host.inBytes += n;
    }
}

// A reply byte. The floor waits for it in one read (of its second handle,
// whose reads wait up to half a second for the first byte): with the
// request's write, two system calls a reply byte.
bool Receive(uint8_t* byte) {
    if (Host.waitFd >= 0) {
        if (PtyRead(Host.waitFd, byte, 1) != 1) return false;
        Note("in", byte, 1, TimerMicros());
        Host.heard = true;
        return true;
    }
    int64_t deadline = TimerMicros() + ReplyTimeoutMicros;
    for (;;) {
        int32_t got = PtyRead(Host.fd, byte, 1);
        if (got == 1) {
            Note("in", byte, 1, TimerMicros());
            Host.heard = true;
            return true;
        }
        if (got < 0 || PtyWait(Host.fd, deadline) != PtyReadable) return false;
    }
}

// One byte as the cheapest host that honours busy sends it: asleep until
// the byte before has crossed (an absolute sleep, no wait for input), a
// look with a read that does not wait (a busy's 00h then awaited), then the
// byte alone. The schedule is that of back-to-back bytes, as velm keeps it:
// a byte is due when the one before has crossed, or at once when something
// came back since (which proves it did), and a late wake-up makes up at
// most one frame. Returns when the byte was handed over.
int64_t SendPaced(uint8_t byte) {
    int64_t due = TimerMicros();
    if (!Host.heard && due < Host.lineFreeAt) {
        due = Host.lineFreeAt;
        TimerSleepUntil(due);
    }
    uint8_t in = 0;
    int32_t got = PtyRead(Host.fd, &in, 1);
    if (got < 0) return -1;
    if (got == 1) {
        Note("in", &in, 1, TimerMicros());
        if (in != Busy || !Receive(&in) || in != Ready) return -1;
    }
    int64_t at = TimerMicros();
    int32_t put = 0;
    while (put == 0) put = PtyWrite(Host.fd, &byte, 1);
    if (put < 0) return -1;
    Note("out", &byte, 1, at);
    Host.heard = false;
    int64_t frame = FrameMicros();
    int64_t start = due > at - frame ? due : at - frame;
    Host.lineFreeAt = start + frame;
    return at;
}

// Hand the bytes over in one write (paced: one by one); returns when the
// last of them is handed to the line, at the line's pace.
int64_t Send(const uint8_t* bytes, int n) {
    if (Host.paced) {
        int64_t last = -1;
        for (int i = 0; i < n; ++i)
            if ((last = SendPaced(bytes[i])) < 0) return -1;
        return last;
    }
    int64_t at = TimerMicros();
    int done = 0;
    while (done < n) {
        int32_t put = PtyWrite(Host.fd, bytes + done, n - done);
        if (put < 0) return -1;
        done += put;
    }
    Note("out", bytes, n, at);
    return at + (n - 1) * FrameMicros();
}

bool Exchange(uint8_t send, uint8_t* reply) { return Send(&send, 1) >= 0 && Receive(reply); }

// The protocol's pause after a request, counted from its last byte.
void Pause(int64_t last) {
    if (Host.tracing) Host.pauses++;
    TimerSleepUntil(last + RequestPauseMicros);
}

// A request, the protocol's pause, and the end handshake.
bool Command(const uint8_t* request, int n) {
    int64_t last = Send(request, n);
    if (last < 0) return false;
    Pause(last);
    uint8_t ack = 0;
    return Exchange(Next, &ack) && ack == Ack;
}

// A request and a reply fetched byte by byte: k bytes, or as many as the
// first byte counts when k < 0.
bool Reply(const uint8_t* request, int n, int k) {
    int64_t last = Send(request, n);
    if (last < 0) return false;
    Pause(last);
    uint8_t byte = 0;
    if (k < 0) {
        if (!Exchange(Next, &byte)) return false;
        k = byte;
    }
    for (int i = 0; i < k; ++i)
        if (!Exchange(Next, &byte)) return false;
    return Exchange(Next, &byte) && byte == Ack;
}

bool ChangeSpeed(int32_t speed) {
    uint8_t request[2] = {CmdChangeSpeed, static_cast<uint8_t>(JobSpeed / speed)};
    int64_t last = Send(request, 2);
    if (last < 0) return false;
    // The new speed applies once the old one's bytes have crossed.
    TimerSleepUntil(last + FrameMicros() + SpeedPauseMicros);
    if (!PtySetSpeed(Host.fd, speed)) return false;
    Host.speed = speed;
    if (Host.trace != nullptr) fprintf(Host.trace, "set -- %d %lld 8E1\n", speed, static_cast<long long>(TimerMicros()));
    TimerSleepUntil(TimerMicros() + SpeedPauseMicros);
    for (int i = 0; i < EchoCount; ++i) {
        uint8_t echo = 0;
        if (!Exchange(Echo, &echo) || echo != Echo) return false;
    }
    return true;
}

bool Job(bool program, int kbytes) {
    uint8_t address[4] = {CmdSetAddress, 0, 0, 0};
    uint8_t type[2] = {CmdSetType, DeviceType};
    uint8_t signature = CmdSignature;
    uint8_t info = CmdInfo;
    if (!Command(address, 4) || !Command(type, 2) || !Reply(&signature, 1, -1) || !Reply(&info, 1, -1)) return false;
    int blocks = kbytes * 1024 / BlockBytes;
    for (int b = 0; b < blocks; ++b) {
        if (program) {
            uint8_t request[2 + BlockBytes] = {CmdWriteBlock, BlockBytes};
            for (int i = 0; i < BlockBytes; ++i) request[2 + i] = static_cast<uint8_t>((b * BlockBytes + i) * 7 + 3);
            if (!Command(request, 2 + BlockBytes)) return false;
            // The run ends with the status, which shows where the
            // programmer stands.
            uint8_t status = CmdReadStatus;
            if (b + 1 == blocks && !Reply(&status, 1, StatusReplyBytes)) return false;
        } else {
            uint8_t request[2] = {CmdReadBlock, BlockBytes - 1};
            if (!Reply(request, 2, BlockBytes)) return false;
            uint8_t status = CmdReadStatus;
            if ((b + 1) % BlocksPerRun == 0 || b + 1 == blocks) {
                if (!Reply(&status, 1, StatusReplyBytes)) return false;
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool paced = argc >= 3 && strcmp(argv[2], "program-paced") == 0;
    if (argc < 4 || (strcmp(argv[2], "program") != 0 && !paced && strcmp(argv[2], "read") != 0) || atoi(argv[3]) <= 0) {
        fprintf(stderr, "usage: minhost LINK program|program-paced|read KBYTES [TRACE]\n");
        return 2;
    }
    bool program = paced || strcmp(argv[2], "program") == 0;
    Host.paced = paced;
    int kbytes = atoi(argv[3]);
    TimerReset();
    Host.fd = PtyOpenSerial(argv[1], StartSpeed);
    if (paced) Host.waitFd = PtyOpenWaiting(argv[1]);
    if (Host.fd < 0 || (paced && Host.waitFd < 0)) {
        fprintf(stderr, "minhost: cannot open %s\n", argv[1]);
        return 1;
    }
    if (argc > 4) {
        Host.trace = fopen(argv[4], "w");
        if (Host.trace == nullptr) {
            fprintf(stderr, "minhost: cannot write %s\n", argv[4]);
            return 1;
        }
    }
    if (Host.trace != nullptr) fprintf(Host.trace, "set -- %d %lld 8E1\n", StartSpeed, static_cast<long long>(TimerMicros()));
    uint8_t beep = CmdBeep;
    // The session of velm's command file around the paced job: the port
    // taken at 9600, the switch, a beep before the job and four after.
    bool ok = (!paced || ChangeSpeed(StartSpeed)) && ChangeSpeed(JobSpeed) && (!paced || Command(&beep, 1));
    if (ok) {
        Host.tracing = true;
        ok = Job(program, kbytes);
        Host.tracing = false;
    }
    for (int i = 0; ok && paced && i < BeepsAfterJob; ++i) ok = Command(&beep, 1);
    bool back = ChangeSpeed(StartSpeed);
    PtyCloseFd(Host.fd);
    PtyCloseFd(Host.waitFd);
    if (Host.trace != nullptr) fclose(Host.trace);
    if (!ok || !back) {
        fprintf(stderr, "minhost: the %s job failed\n", argv[2]);
        return 1;
    }
    printf("minhost %s %d KB: %lld us, %ld bytes out, %ld in, %ld pauses\n", argv[2], kbytes,
           static_cast<long long>(Host.lastIn - Host.firstOut), Host.outBytes, Host.inBytes, Host.pauses);
    return 0;
}
