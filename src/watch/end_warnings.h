#pragma once

#include <chrono>
#include <cstdint>

#include "settings/command_line.h"
#include "watch/extra_time.h"
#include "watch/warnings.h"

/// The time from a tick at `elapsed` since the first sighting to the tick
/// that will end the target: the first at or after `limit_seconds`, ticks
/// coming every `poll_seconds` (not 0), and never this one.
[[nodiscard]] std::chrono::seconds TimeUntilEnd(double limit_seconds, std::uint16_t poll_seconds,
                                                std::chrono::seconds elapsed);

/// Decides when the user of a timed target is warned, and remembers what
/// has been said during the current timing. The watch tick tells it how
/// each tick went for the target.
///
/// The first warning comes at the first tick with at most 5 minutes left,
/// the last (critical) one at the first with at most 1 minute left, or with
/// at most one poll interval left when that is longer, so that the last tick
/// before the end always gives it. Each comes once per timing; a tick that
/// passes both thresholds gives only the last. With no poll interval nothing
/// is ever ended, and nothing is warned of.
///
/// The end is that of the limit with `extra`'s time added, and each
/// warning offers what `extra` offers.
class EndWarnings {
 public:
  EndWarnings(WarningOutputs& out, const ExtraTime& extra) : out_(out), extra_(extra) {}

  /// A timing starts afresh, `elapsed` already counted against its limit:
  /// what was said before is forgotten.
  void TimingStarted(const WatchSettings& settings,
                     std::chrono::seconds elapsed = std::chrono::seconds(0));
  /// The target still runs, `elapsed` counted against its limit, and this
  /// tick does not end it.
  void StillRunning(const WatchSettings& settings, std::chrono::seconds elapsed);
  /// This tick has ended the target at its limit; reported once per timing.
  void EndedAtLimit(const WatchSettings& settings);
  /// This tick has ended the target at the end of its allowed hours, which
  /// begin again at `begins` (wall-clock seconds); reported as the end at
  /// the limit is, in its place.
  void EndedOutsideHours(const WatchSettings& settings, std::int64_t begins);
  /// The target ended at its limit asks its user something before it
  /// closes, and has `wait` for the answer.
  void Asking(const WatchSettings& settings, std::chrono::seconds wait);
  /// The target has gone by itself or was ended at the user's request: a
  /// warning still shown is withdrawn.
  void WithdrawWarning();
  /// Time was added: the warning shown, now wrong, goes, and each warning
  /// comes again when it is due by the new time left.
  void Extended();
  /// The time stands still while the session is locked: no warning comes
  /// meanwhile. At the unlock the warning shown, from before the user went
  /// away, goes, and each comes again when it is due, as after Extended().
  void Paused(bool paused);

 private:
  void WarnIfDue(const WatchSettings& settings, std::chrono::seconds elapsed);

  WarningOutputs& out_;
  const ExtraTime& extra_;
  bool first_given_ = false;
  bool last_given_ = false;
  bool end_reported_ = false;
  bool warning_shown_ = false;
  bool paused_ = false;
};
