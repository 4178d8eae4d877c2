// The pacing of polling loops, on a fake clock: a loop that polls the key
// sense runs 56.4 passes a second whatever the host's refresh and however
// long a pass takes below a frame, never bursts to catch up, and presents at
// most once per host refresh.
#include "platform/pacing.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qob::platform {
namespace {

using Clock = PollPacer::Clock;
using std::chrono::duration_cast;
using std::chrono::microseconds;

struct LoopRun {
  int passes = 0;    // key-sense polls, each a scroll step while an arrow is held
  int presents = 0;  // frames the window showed
};

// The view loop's passes (a key poll, then the key sense, then `work` of
// drawing) for `seconds` of fake time, each poll paced as the window's front
// end paces it: a loop poll waits for the frame's end.
LoopRun RunLoop(double refreshRate, double seconds, microseconds work) {
  PollPacer pacer(refreshRate);
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  const Clock::time_point end =
      now + duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  LoopRun run;
  auto poll = [&](InputRequest request) {
    if (pacer.IsLoopPoll(request, now)) {
      now = pacer.frameEnd();
      pacer.StartFrame(request, now);
    }
    if (pacer.PresentDue(now)) {
      pacer.Presented(now);
      ++run.presents;
    }
  };
  while (now < end) {
    poll(InputRequest::ReadyTest);
    poll(InputRequest::KeySense);
    ++run.passes;
    now += work;
  }
  return run;
}

TEST(PacingTest, HeldArrowStepsAtThePc98FrameRateWhateverTheRefresh) {
  for (const double refresh : {30.0, 60.0, 75.0, 144.0, 240.0}) {
    for (const microseconds work : {microseconds(100), microseconds(5000), microseconds(17000)}) {
      const LoopRun run = RunLoop(refresh, 10.0, work);
      SCOPED_TRACE(testing::Message() << refresh << " Hz, " << work.count() << " us a pass");
      EXPECT_NEAR(run.passes, 564, 1);
      // Presents: at most one per refresh, and one per pass when the display is faster.
      EXPECT_LE(run.presents, int(refresh * 10) + 1);
      EXPECT_GE(run.presents, std::min(int(refresh * 10), 564) * 9 / 10);
    }
  }
}

TEST(PacingTest, ASlowPassNeverBurstsToCatchUp) {
  // 30 ms a pass: slower than a frame, so each pass starts a frame anew.
  const LoopRun run = RunLoop(60, 3.0, microseconds(30000));
  EXPECT_NEAR(run.passes, 100, 1);
  // After a pause of a second the next passes keep the frame rate.
  PollPacer pacer(60);
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  pacer.IsLoopPoll(InputRequest::KeySense, now);
  now += std::chrono::seconds(1);
  EXPECT_FALSE(pacer.IsLoopPoll(InputRequest::KeySense, now));
  EXPECT_TRUE(pacer.IsLoopPoll(InputRequest::KeySense, now));
  EXPECT_NEAR(duration_cast<microseconds>(pacer.frameEnd() - now).count(), 1e6 / 56.4, 1);
}

TEST(PacingTest, AWaitThatInputEndsEarlyStaysInItsFrame) {
  PollPacer pacer(60);
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  EXPECT_FALSE(pacer.IsLoopPoll(InputRequest::ReadyTest, now));
  EXPECT_FALSE(pacer.IsLoopPoll(InputRequest::KeySense, now));
  EXPECT_TRUE(pacer.IsLoopPoll(InputRequest::ReadyTest, now));
  // A key (an arrow's repeat) ends the wait a third of the way in: the
  // loop's next key sense in this frame still waits for its end.
  now += pacer.frame() / 3;
  pacer.StartFrame(InputRequest::ReadyTest, now);
  EXPECT_TRUE(pacer.IsLoopPoll(InputRequest::KeySense, now));
  now = pacer.frameEnd();
  pacer.StartFrame(InputRequest::KeySense, now);
  EXPECT_FALSE(pacer.IsLoopPoll(InputRequest::ReadyTest, now));
}

}  // namespace
}  // namespace qob::platform
