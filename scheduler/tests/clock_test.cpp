/*
 * Checks the scheduler's clock: first the real wall clock against the C library's local time, then
 * SchedulerNow with a FixedClock put in through SetSchedulerClock. A test that installs such a
 * clock sets nullptr again before it ends, since the clock object lives on its stack.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>

#include "scheduler/clock.h"

namespace {

class FixedClock final : public ISchedulerClock {
 public:
  explicit FixedClock(LONGLONG now) : now_(now) {}
  LONGLONG Now() override { return now_; }

 private:
  LONGLONG now_;
};

TEST(SchedulerClock, IsTheSystemTimePlusTheLocalOffsetOfThatInstant) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const LONGLONG expected = LONGLONG(now) + local.tm_gmtoff;
  const LONGLONG seen = LocalWallClockSeconds();
  EXPECT_GE(seen, expected);
  // The wall clock is read after time(), so the second may have turned in between; two seconds of
  // slack allow for that.
  EXPECT_LE(seen, expected + 2);
}

TEST(SchedulerClock, TestsReplaceTheClockThroughItsInterface) {
  unsetenv("TARNHOLD_TEST_CLOCK_OFFSET");
  FixedClock fixed(0x123456789LL);  // beyond 32 bits: the arithmetic is 64-bit
  SetSchedulerClock(&fixed);
  EXPECT_EQ(SchedulerNow(), 0x123456789LL);
  SetSchedulerClock(nullptr);
  EXPECT_LE(SchedulerNow() - LocalWallClockSeconds(), 1);
}

#if defined(TARNHOLD_TEST_CLOCK)
TEST(SchedulerClock, TheTestTreeMovesTheClockByTheOffsetInTheEnvironment) {
  FixedClock fixed(1000000);
  SetSchedulerClock(&fixed);
  const struct {
    const char* offset;
    LONGLONG now;
  } cases[] = {{"3600", 1003600}, {"-60", 999940}, {"0", 1000000}, {"12x", 1000000}, {"", 1000000}};
  // An offset with trailing characters is not applied in part: "12x" leaves 1000000, not 1000012.
  for (const auto& c : cases) {
    setenv("TARNHOLD_TEST_CLOCK_OFFSET", c.offset, 1);
    EXPECT_EQ(SchedulerNow(), c.now) << c.offset;
  }
  unsetenv("TARNHOLD_TEST_CLOCK_OFFSET");
  EXPECT_EQ(SchedulerNow(), 1000000);
  SetSchedulerClock(nullptr);
}
#endif

}  // namespace
