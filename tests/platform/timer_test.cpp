// The virtual clock the link tests run on, and the tick arithmetic.
#include "platform/timer.h"

#include <gtest/gtest.h>

namespace {

// The clock is shared by the whole process, so each test resets it first, and again at the end to
// leave it real.
TEST(Timer, VirtualClockMovesOnlyWhenWaitedOrAdvanced) {
    TimerReset();
    TimerUseVirtual(true);
    EXPECT_TRUE(TimerIsVirtual());
    EXPECT_EQ(TimerMicros(), 0);
    WaitMs(1500);
    EXPECT_EQ(TimerMicros(), 1500000);
    WaitMs(-5);
    WaitMs(0);
    EXPECT_EQ(TimerMicros(), 1500000);
    TimerAdvanceMicros(250);
    EXPECT_EQ(TimerMicros(), 1500250);
    TimerSleepUntil(1000);  // in the past: no jump back
    EXPECT_EQ(TimerMicros(), 1500250);
    TimerSleepUntil(3000000);
    EXPECT_EQ(TimerMicros(), 3000000);
    TimerReset();
    EXPECT_FALSE(TimerIsVirtual());
}

TEST(Timer, TicksRunAtEighteenPointTwoPerSecond) {
    TimerReset();
    TimerUseVirtual(true);
    EXPECT_EQ(TimerTicks(), 0);
    WaitMs(54);
    EXPECT_EQ(TimerTicks(), 0);  // one tick is 54.9 ms
    WaitMs(1);
    EXPECT_EQ(TimerTicks(), 1);
    // The target is absolute, so the 55 ms already waited are part of the ten seconds.
    TimerSleepUntil(10LL * 1000000);
    EXPECT_EQ(TimerTicks(), 182);
    TimerSleepUntil(3600LL * 1000000);
    // At 18.2 per second an hour would give 65520; 65543 needs the finer PC rate, 1193182 / 65536
    // = 18.2065.
    EXPECT_EQ(TimerTicks(), 65543);
    TimerReset();
}

TEST(Timer, RealClockWaitsAndCarriesOnFromVirtualTime) {
    TimerReset();
    int64_t before = TimerMicros();
    WaitMs(20);
    int64_t after = TimerMicros();
    EXPECT_GE(after - before, 20000);
    // The upper bound is loose because a real sleep may overrun on a loaded machine.
    EXPECT_LT(after - before, 1000000);
    TimerUseVirtual(true);
    WaitMs(5000);
    TimerUseVirtual(false);
    EXPECT_GE(TimerMicros(), 5000000);  // time never runs backwards
    TimerReset();
}

}  // namespace
