#pragma once

#include <cstdint>
#include <optional>

#include "settings/command_line.h"

/// The extra time the user may add to a timing, out of an allowance fixed
/// in advance by whoever wrote the command line (`ExtraMinutes`). Each
/// request adds 5 minutes, or what is left of the allowance when that is
/// less, and moves the end of the timing later by as much. Without an
/// allowance nothing is ever offered, and the limit is `LimitSeconds`.
/// An end fixed by the clock (the allowed hours' end) comes first whatever
/// was added: once it does, nothing more is offered.
class ExtraTime {
 public:
  /// A fresh limit starts: nothing is added, the whole allowance is there
  /// again, and requests are taken.
  void Renew(const WatchSettings& settings);
  /// The timing has come to its end: no request is taken until Renew().
  void Close() { closed_ = true; }
  /// The timing ends at the latest at `seconds` counted against it, or
  /// nothing ends it by the clock. Kept until changed, Renew() included.
  void EndBy(const WatchSettings& settings, std::optional<double> seconds);
  /// True when the end by the clock comes no later than the limit.
  [[nodiscard]] bool EndsByTheClock(const WatchSettings& settings) const;

  /// The minutes one request would add now; 0 when none is on offer.
  [[nodiscard]] std::int16_t Offer() const;
  /// Adds Offer() minutes to the timing and takes them from the allowance.
  /// Returns false, and changes nothing, when none is on offer.
  [[nodiscard]] bool Take();

  /// The limit of the timing in seconds: `LimitSeconds` and what was added,
  /// or the end by the clock when that comes first.
  [[nodiscard]] double LimitSeconds(const WatchSettings& settings) const;
  /// The same in minutes, as the user is told it; held to the range of
  /// `LimitMinutes`.
  [[nodiscard]] std::int16_t LimitMinutes(const WatchSettings& settings) const;

 private:
  std::int32_t left_ = 0;   // minutes of the allowance not yet taken
  std::int32_t added_ = 0;  // minutes added to this timing
  bool closed_ = false;
  std::optional<double> end_by_;  // seconds counted, when the clock ends it
  bool capped_ = false;           // end_by_ comes no later than the limit
};
