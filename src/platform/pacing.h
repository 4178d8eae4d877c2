// The pace of the program's polling loops in a window: one pass per frame of
// the PC-98's display (56.4 a second), whatever the host display's refresh,
// and the screen presented at most once per host refresh.
#pragma once

#include <chrono>

#include "platform/front_end.h"

namespace qob::platform {

// The PC-98's 640x400 display runs at 24.83 kHz over 440 lines: 56.4 frames
// a second. A loop that polls the key sense once per frame scrolls a held
// arrow as fast as on the original machine.
inline constexpr double kPc98FrameRate = 56.4;

class PollPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // `refreshRate`: the host display's frames a second (for presenting).
  explicit PollPacer(double refreshRate, double pollRate = kPc98FrameRate);

  // A poll (ReadyTest or KeySense) at `now`. True when the program polls the
  // same way a second time within one frame, which means it is looping: the
  // caller is to wait until frameEnd() and then call StartFrame.
  bool IsLoopPoll(InputRequest request, Clock::time_point now);
  // The end of the frame under way.
  Clock::time_point frameEnd() const { return frameStart_ + frame_; }
  // After a wait: starts the next frame, with the poll that waited in it, once
  // the frame under way is over. A wait that input ended early stays in its
  // frame, so typed keys (an arrow's repeats) never buy the loop an extra
  // pass. After a pause longer than a frame the frames start anew from
  // `now`, so that a loop never runs several passes at once to catch up.
  void StartFrame(InputRequest request, Clock::time_point now);

  // Whether a changed screen may be presented now: at most once per refresh.
  bool PresentDue(Clock::time_point now) const { return now >= lastPresent_ + refresh_; }
  Clock::time_point nextPresent() const { return lastPresent_ + refresh_; }
  void Presented(Clock::time_point now) { lastPresent_ = now; }

  Clock::duration frame() const { return frame_; }

 private:
  static unsigned Bit(InputRequest request) { return 1u << static_cast<unsigned>(request); }
  void Advance(Clock::time_point now);

  Clock::duration frame_;
  Clock::duration refresh_;
  Clock::time_point frameStart_{};
  Clock::time_point lastPresent_{};
  unsigned pollsThisFrame_ = 0;  // one bit per kind of poll seen in this frame
};

}  // namespace qob::platform
