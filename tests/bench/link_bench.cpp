// Link benchmark: how fast ReadBlock (32) round trips of velm's link code
// run against promsim without wire time over a pty, beside a bare pty
// ping-pong of the same number of round trips (one byte out, one byte
// back) in the same process, and what they cost the host in CPU time. The
// two take turns in rounds that alternate which goes first; the median
// round of each is compared. (The link at the wire's pace, whole velm
// processes beside a minimal host, is tests/bench/wire.sh.)
//
// Usage: bench_link [blocks] [rounds]. promsim is looked for in
// $VELM_BUILD_DIR, else next to this program and one folder up.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "common/setup.h"
#include "link/commands.h"
#include "link/framing.h"
#include "link/serial.h"
#include "platform/console.h"
#include "platform/testsupport/cputime.h"
#include "platform/testsupport/pty.h"
#include "platform/testsupport/spawn.h"
#include "platform/timer.h"
#include "platform/uart.h"
#include "ui/textfront.h"

namespace {

constexpr int16_t BlockBytes = 32;
constexpr int RoundTripsPerBlock = BlockBytes + 1;  // 32 bytes and the acknowledge
constexpr int32_t BenchSpeed = 57600;
constexpr double PauseAfterRequestMicros = 1000.0;

struct Figures {
    bool ok;
    int blocks;
    int64_t wallMicros;
    int64_t cpuMicros;
};

std::string FindPromsim(const char* argv0) {
    const char* build = getenv("VELM_BUILD_DIR");
    std::filesystem::path self = std::filesystem::absolute(argv0).parent_path();
    const std::filesystem::path candidates[] = {
        build != nullptr ? std::filesystem::path(build) / "promsim" : std::filesystem::path(),
        self / "promsim", self.parent_path() / "promsim", self.parent_path().parent_path() / "promsim"};
    for (const auto& c : candidates) {
        if (!c.empty() && std::filesystem::exists(c)) return c.string();
    }
    return "";
}

// Start promsim on link, take COM1 over, go to 57600 and select a 512 KB
// type so that the address never wraps; then time blocks ReadBlock calls.
Figures RunBlocks(const std::string& promsim, const std::string& link, int blocks) {
    Figures f = {false, 0, 0, 0};
    const char* plain[] = {promsim.c_str(), "--link", link.c_str(), "--quiet", nullptr};
    int pid = SpawnStart(plain);
    if (pid < 0 || !SpawnWaitForPath(link.c_str(), 5000)) {
        fprintf(stderr, "bench_link: promsim did not start\n");
        if (pid > 0) SpawnKill(pid);
        return f;
    }
    UartNameDevice(1, link.c_str());
    SetupReset();
    Setup.BatchMode = 1;
    SerialReset();
    FramingReset();
    CommandsReset();
    UartUseLine(nullptr);
    CalibrateTiming();

    OpenPort(Com1Base, 9600, &TakenOverState);
    bool ready = ChangeSpeed(BenchSpeed) && SetAddress(0) && SetType(32);
    uint8_t buffer[2 + BlockBytes];
    if (ready) {
        for (int i = 0; i < 4; ++i) ready = ready && ReadBlock(buffer, BlockBytes);
    }
    if (ready) {
        int64_t wall0 = TimerMicros();
        int64_t cpu0 = ProcessCpuMicros();
        int done = 0;
        while (done < blocks && ReadBlock(buffer, BlockBytes)) ++done;
        f.wallMicros = TimerMicros() - wall0;
        f.cpuMicros = ProcessCpuMicros() - cpu0;
        f.blocks = done;
        f.ok = done == blocks;
        ChangeSpeed(9600);
    } else {
        fprintf(stderr, "bench_link: no link with promsim at %d baud\n", BenchSpeed);
    }
    RestorePort(Com1Base, &TakenOverState);
    UartShutdown();
    SpawnTerminate(pid);
    if (SpawnWait(pid, 5000) < 0) SpawnKill(pid);
    return f;
}

// The same number of round trips over a bare pty: an echo thread on the
// master, one byte out and one back on the slave.
Figures RunPingPong(const std::string& link, int roundTrips) {
    Figures f = {false, 0, 0, 0};
    PtyEnd end{};
    char error[256];
    if (!PtyCreate(link.c_str(), &end, error, sizeof error)) {
        fprintf(stderr, "bench_link: %s\n", error);
        return f;
    }
    std::atomic<bool> stop{false};
    std::thread echo([&]() {
        uint8_t bytes[64];
        while (!stop.load()) {
            if (PtyWait(end.master, TimerMicros() + 100000) != PtyReadable) continue;
            int32_t n = PtyRead(end.master, bytes, sizeof bytes);
            if (n > 0) PtyWrite(end.master, bytes, n);
        }
    });
    int fd = PtyOpenSerial(link.c_str(), BenchSpeed);
    if (fd >= 0) {
        int64_t wall0 = TimerMicros();
        int64_t cpu0 = ThreadCpuMicros();
        int done = 0;
        for (; done < roundTrips; ++done) {
            uint8_t out = 0x02;
            if (PtyWrite(fd, &out, 1) != 1) break;
            uint8_t in = 0;
            int32_t got = 0;
            while (got == 0) {
                if (PtyWait(fd, TimerMicros() + 1000000) != PtyReadable) break;
                got = PtyRead(fd, &in, 1);
            }
            if (got != 1) break;
        }
        f.wallMicros = TimerMicros() - wall0;
        f.cpuMicros = ThreadCpuMicros() - cpu0;  // the host side only
        f.blocks = done;
        f.ok = done == roundTrips;
        PtyCloseFd(fd);
    }
    stop.store(true);
    echo.join();
    PtyDestroy(&end);
    return f;
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

// The round of median wall time among rounds that all succeeded.
Figures Median(Figures* runs, int count) {
    for (int i = 0; i < count; ++i)
        if (!runs[i].ok) return runs[i];
    for (int i = 1; i < count; ++i) {
        Figures v = runs[i];
        int j = i - 1;
        for (; j >= 0 && runs[j].wallMicros > v.wallMicros; --j) runs[j + 1] = runs[j];
        runs[j + 1] = v;
    }
    return runs[count / 2];
}

}  // namespace

int main(int argc, char** argv) {
    constexpr int MaxRounds = 15;
    int blocks = argc > 1 ? atoi(argv[1]) : 500;
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    if (blocks <= 0) blocks = 500;
    if (rounds <= 0 || rounds > MaxRounds) rounds = 5;
    std::string promsim = FindPromsim(argv[0]);
    if (promsim.empty()) {
        fprintf(stderr, "bench_link: promsim not found (set VELM_BUILD_DIR)\n");
        return 1;
    }
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("velm-bench-link-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    ConsoleReset();
    ConsoleUseHeadless();
    FrontEndUse(&ConsoleFrontEnd);
    TimerReset();

    Figures fastRuns[MaxRounds];
    Figures bareRuns[MaxRounds];
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            fastRuns[r] = RunBlocks(promsim, (folder / "com1").string(), blocks);
            bareRuns[r] = RunPingPong((folder / "pingpong").string(), blocks * RoundTripsPerBlock);
        } else {
            bareRuns[r] = RunPingPong((folder / "pingpong").string(), blocks * RoundTripsPerBlock);
            fastRuns[r] = RunBlocks(promsim, (folder / "com1").string(), blocks);
        }
    }
    std::filesystem::remove_all(folder);
    Figures fast = Median(fastRuns, rounds);
    Figures bare = Median(bareRuns, rounds);

    printf("Link benchmark: ReadBlock (%d) against promsim over a pty, median of %d rounds\n", BlockBytes, rounds);
    printf("calibration: TimingExponent %d, exponent 20 = %lld us\n\n", Setup.TimingExponent,
           static_cast<long long>(TimeoutUnitMicros()));
    if (fast.ok && bare.ok) {
        double perBlock = static_cast<double>(fast.wallMicros) / fast.blocks;
        double pauses = PauseAfterRequestMicros;
        double pingPerBlock = static_cast<double>(bare.wallMicros) / blocks;
        double ratio = (perBlock - pauses) / pingPerBlock;
        printf("1. no wire time, %d blocks (%d round trips each)\n", fast.blocks, RoundTripsPerBlock);
        printf("   ReadBlock:            %9.1f us per block  (%.1f us per round trip)\n", perBlock,
               perBlock / RoundTripsPerBlock);
        printf("   less the 1 ms pause:  %9.1f us per block\n", perBlock - pauses);
        printf("   bare pty ping-pong:   %9.1f us per %d round trips  (%.1f us each)\n", pingPerBlock,
               RoundTripsPerBlock, pingPerBlock / RoundTripsPerBlock);
        printf("   ratio:                %9.2f   target <= 1.25: %s\n", ratio, Verdict(ratio <= 1.25));
        printf("   velm CPU time:        %9.2f us per round trip; the ping-pong host side %.2f us\n",
               static_cast<double>(fast.cpuMicros) / (static_cast<double>(fast.blocks) * RoundTripsPerBlock),
               static_cast<double>(bare.cpuMicros) / bare.blocks);
        return 0;
    }
    printf("1. no wire time: failed (blocks %d/%d, ping-pong %d round trips)\n", fast.blocks, blocks, bare.blocks);
    return 1;
}
