/*
 * Subtracts ended pauses from the underlying steady clock, and holds the reading at the start of a
 * current one.
 */
#include "watch/pausing_clock.h"

void PausingClock::SetPausing(bool pausing) {
  pausing_ = pausing;
  Follow();
}

void PausingClock::Follow() {
  bool paused = pausing_ && lock_.Locked();
  if (paused == Paused()) return;
  std::chrono::nanoseconds now = clock_.Steady();
  if (paused) {
    paused_since_ = now;
  } else {
    // A pause from 100 to 160 adds 60, so 170 then reads 110.
    paused_before_ += now - *paused_since_;
    paused_since_.reset();
  }
}

std::chrono::nanoseconds PausingClock::Steady() {
  return (paused_since_ ? *paused_since_ : clock_.Steady()) - paused_before_;
}
