// The pacing of polling loops and of presenting.
#include "platform/pacing.h"

namespace qob::platform {
namespace {

PollPacer::Clock::duration Period(double rate) {
  // A rate is in events per second: 50 gives 20 ms.
  return std::chrono::duration_cast<PollPacer::Clock::duration>(
      std::chrono::duration<double>(1.0 / rate));
}

}  // namespace

PollPacer::PollPacer(double refreshRate, double pollRate)
    : frame_(Period(pollRate)), refresh_(Period(refreshRate)) {
  // The first present is always due.
  lastPresent_ = Clock::time_point{} - refresh_;
}

void PollPacer::Advance(Clock::time_point now) {
  if (now < frameEnd()) return;
  frameStart_ += frame_;
  // When one step is not enough to catch up, the frame restarts at now instead of replaying the
  // missed ones.
  if (now >= frameEnd()) frameStart_ = now;
  pollsThisFrame_ = 0;
}

bool PollPacer::IsLoopPoll(InputRequest request, Clock::time_point now) {
  Advance(now);
  // The first request of a kind in a frame sets its bit and returns false; a repeat in that frame
  // returns true.
  if ((pollsThisFrame_ & Bit(request)) != 0) return true;
  pollsThisFrame_ |= Bit(request);
  return false;
}

void PollPacer::StartFrame(InputRequest request, Clock::time_point now) {
  Advance(now);
  pollsThisFrame_ |= Bit(request);
}

}  // namespace qob::platform
