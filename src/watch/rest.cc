#include "watch/rest.h"

#include <algorithm>

#include "watch/day.h"

namespace {

// A crash loses at most this much of the time counted.
constexpr std::chrono::nanoseconds kCheckpointEvery = std::chrono::minutes(1);

bool HasRest(const WatchSettings& settings) { return settings.RestMinutes > 0; }

bool CountsInAll(const WatchSettings& settings) {
  return HasRest(settings) || settings.DayStart.has_value();
}

std::int64_t RestSeconds(const WatchSettings& settings) { return settings.RestMinutes * 60LL; }

// True once `now` has reached `at`: on the boot-time clock within one boot,
// on the wall clock across a reboot.
bool Reached(const Moment& at, const Moment& now) {
  return SameBoot(at, now) ? now.boot >= at.boot : now.wall >= at.wall;
}

// A timing kept by a run of another boot: the target cannot have run across
// the reboot, so it counts up to the timing's last checkpoint and no further.
void EndTimingOfAnotherBoot(RestRecord& record, const Moment& now) {
  if (!record.timing_since || SameBoot(*record.timing_since, now)) return;
  record.last_seen = record.timing_since;
  record.timing_since.reset();
}

}  // namespace

Rest::~Rest() {
  if (!timing_start_) return;
  // What the target ran in this run stays counted, and a later run that
  // still finds it counts on from here. A destructor must not throw, and a
  // lost write only leaves the record of the last checkpoint.
  try {
    Checkpoint();
  } catch (...) {
  }
}

std::int64_t Rest::WallOf(const Moment& at) const {
  Moment now = MomentNow(clock_);
  if (!SameBoot(at, now)) return at.wall;
  return now.wall + (at.boot - now.boot);
}

Moment Rest::MomentAtDayTime(const WatchSettings& settings, std::int64_t day_seconds) {
  std::int64_t day_now = DayNow(settings);
  return MomentAfter(MomentNow(clock_), day_seconds - day_now);
}

std::chrono::seconds Rest::TimingSoFar() const {
  if (!timing_start_) return std::chrono::seconds(0);
  return used_ + ElapsedWholeSeconds(*timing_start_, clock_.Steady());
}

void Rest::Load(const WatchSettings& settings, bool reread) {
  if (loaded_ && !reread && target_ == settings.TargetName) return;
  UpdateRecord(settings, [](RestRecord&) {});
}

void Rest::UpdateRecord(const WatchSettings& settings,
                        const std::function<void(RestRecord&)>& change) {
  target_ = settings.TargetName;
  loaded_ = true;
  record_ = store_.Update(target_, change);
  // A timing under way has its own count, from where it started.
  if (!timing_start_) used_ = std::chrono::seconds(record_.used_seconds);
}

void Rest::CountTiming(RestRecord& record, std::chrono::nanoseconds until, const Moment& now) {
  std::chrono::nanoseconds steady = clock_.Steady();
  record.used_seconds = (used_ + ElapsedWholeSeconds(*timing_start_, until)).count();
  record.timing_since.reset();
  record.last_seen = MomentAfter(now, -ElapsedWholeSeconds(until, steady).count());
}

void Rest::Checkpoint() {
  Moment now = MomentNow(clock_);
  std::chrono::nanoseconds steady = clock_.Steady();
  checkpoint_ = steady;
  record_ = store_.Update(target_, [&](RestRecord& record) {
    if (!record.timing_since) return;
    CountTiming(record, steady, now);
    record.timing_since = now;
  });
}

std::int64_t Rest::DayNow(const WatchSettings& settings) {
  std::optional<Moment> kept = record_.day_clock;
  std::int64_t now = day_clock_.Now(&kept);
  if (kept != record_.day_clock) {
    UpdateRecord(settings, [&](RestRecord& record) {
      // Another run of this boot may have kept its anchor meanwhile.
      if (!record.day_clock || !SameBoot(*record.day_clock, *kept)) record.day_clock = kept;
    });
    now = day_clock_.Now(&record_.day_clock);
  }
  return now;
}

bool Rest::RenewForDay(const WatchSettings& settings) {
  if (!settings.DayStart) return false;
  const MinuteOfDay start = *settings.DayStart;
  const std::chrono::local_days today = DayOf(DayNow(settings), start, zone_);
  if (record_.renewed && *record_.renewed >= today &&
      *record_.renewed <= today + std::chrono::days(1))
    return false;
  const Moment now = MomentNow(clock_);
  bool renewed = false;
  UpdateRecord(settings, [&](RestRecord& record) {
    if (!record.renewed) {
      // Kept before there was a day's allowance: what it counted belongs
      // to the day the target last ran.
      std::optional<Moment> ran = record.timing_since ? record.timing_since : record.last_seen;
      record.renewed = ran ? std::min(DayOf(ran->wall, start, zone_), today) : today;
    }
    // A day ahead was given by a clock set forward before this boot: it
    // stays, so that setting the clock back gives no second allowance, but
    // a clock far ahead costs one day at most.
    record.renewed = std::min(*record.renewed, today + std::chrono::days(1));
    if (*record.renewed >= today) return;
    record.renewed = today;
    record.used_seconds = 0;
    record.rest_until.reset();
    if (record.timing_since) record.timing_since = now;
    renewed = true;
  });
  if (renewed) {
    used_ = std::chrono::seconds(0);
    if (timing_start_) timing_start_ = checkpoint_ = clock_.Steady();
  }
  return renewed;
}

std::int64_t Rest::RefusedUntil(const WatchSettings& settings) {
  std::optional<std::int64_t> until;
  if (HasRest(settings) && record_.rest_until) until = WallOf(*record_.rest_until);
  std::int64_t now = clock_.WallSeconds();
  if (settings.DayStart) {
    now = DayNow(settings);
    std::int64_t next_day =
        NextDayBegins(DayOf(now, *settings.DayStart, zone_), *settings.DayStart, zone_);
    until = until ? std::min(*until, next_day) : next_day;
  }
  return until.value_or(now);
}

std::optional<std::chrono::nanoseconds> Rest::DayBegan(const WatchSettings& settings) {
  if (!timing_start_ || !settings.DayStart || !RenewForDay(settings)) return std::nullopt;
  return timing_start_;
}

bool Rest::Refuses(const WatchSettings& settings, std::int32_t pid) {
  if (!CountsInAll(settings)) return false;
  bool new_program = !notices_.IsRefused(pid);
  // A new sighting looks at what other watches of the text may have kept.
  Load(settings, !timing_start_ && new_program);
  // A timing under way renews at DayBegan(), which starts it again.
  if (!timing_start_) (void)RenewForDay(settings);
  // A day's allowance used up under a limit given since is used up too.
  if (settings.DayStart && !record_.rest_until && !timing_start_ && record_.used_seconds > 0 &&
      static_cast<double>(record_.used_seconds) >= settings.LimitSeconds) {
    Moment until = MomentAtDayTime(settings, RefusedUntil(settings));
    UpdateRecord(settings, [&](RestRecord& record) {
      if (!record.rest_until) record.rest_until = until;
    });
  }
  if (record_.rest_until && HasRest(settings)) {
    Moment now = MomentNow(clock_);
    if (Reached(*record_.rest_until, now)) {
      UpdateRecord(settings, [&](RestRecord& record) {
        if (record.rest_until && Reached(*record.rest_until, now)) {
          record.rest_until.reset();
          record.used_seconds = 0;
        }
      });
    }
  }
  if (!record_.rest_until) {
    notices_.Clear();
    return false;
  }
  if (notices_.Refused(pid, clock_.Steady()))
    out_.RestingUntil(settings.TargetName, RefusedUntil(settings));
  return true;
}

std::chrono::nanoseconds Rest::TimingStarted(const WatchSettings& settings) {
  std::chrono::nanoseconds steady = clock_.Steady();
  if (!CountsInAll(settings)) return steady;
  Moment now = MomentNow(clock_);
  std::int64_t renewal = RestSeconds(settings);
  UpdateRecord(settings, [&](RestRecord& record) {
    EndTimingOfAnotherBoot(record, now);
    if (!record.timing_since) {
      // A rest's worth of absence in a row gives the limit afresh.
      if (HasRest(settings) && record.last_seen &&
          SecondsBetween(*record.last_seen, now) >= renewal)
        record.used_seconds = 0;
      record.timing_since = now;
    }
    record.last_seen = now;
  });
  // A timing kept from before in this boot goes on: the target counts as
  // having run all the while since its last checkpoint.
  timing_start_ =
      steady - std::chrono::seconds(SecondsBetween(record_.timing_since.value_or(now), now));
  checkpoint_ = steady;
  last_seen_ = steady;
  notices_.Clear();
  return *timing_start_;
}

void Rest::TargetSeenAgain(const WatchSettings& settings) {
  if (!CountsInAll(settings) || !timing_start_) return;
  last_seen_ = clock_.Steady();
  // A change that could not be written is tried again at the next poll.
  if (last_seen_ - checkpoint_ >= kCheckpointEvery || store_.Unwritten(target_)) Checkpoint();
}

void Rest::TargetNotFound(const WatchSettings& settings) {
  if (!CountsInAll(settings)) return;
  notices_.Clear();
  Moment now = MomentNow(clock_);
  if (timing_start_) {
    // The time counts up to the last tick that saw the target.
    UpdateRecord(settings, [&](RestRecord& record) {
      if (record.timing_since) CountTiming(record, last_seen_, now);
    });
    timing_start_.reset();
    used_ = std::chrono::seconds(record_.used_seconds);
    return;
  }
  Load(settings, store_.Unwritten(settings.TargetName));
  if (record_.timing_since) {
    // Kept by a run that ended while the target ran, and it has gone since:
    // when it went is not known, so only what was counted counts.
    UpdateRecord(settings, [&](RestRecord& record) {
      if (!record.timing_since) return;
      record.last_seen = record.timing_since;
      record.timing_since.reset();
    });
  } else if (HasRest(settings) &&
             (record_.rest_until
                  ? Reached(*record_.rest_until, now)
                  : record_.used_seconds > 0 && record_.last_seen &&
                        SecondsBetween(*record_.last_seen, now) >= RestSeconds(settings))) {
    UpdateRecord(settings, [&](RestRecord& record) {
      if (record.timing_since) return;
      if (record.rest_until && !Reached(*record.rest_until, now)) return;
      if (!record.rest_until && record.last_seen &&
          SecondsBetween(*record.last_seen, now) < RestSeconds(settings))
        return;
      record.rest_until.reset();
      record.used_seconds = 0;
    });
  }
}

bool Rest::EndedAtLimit(const WatchSettings& settings, std::int32_t pid) {
  if (!CountsInAll(settings)) return false;
  Moment now = MomentNow(clock_);
  Moment until = HasRest(settings) ? MomentAfter(now, RestSeconds(settings))
                                   : MomentAtDayTime(settings, RefusedUntil(settings));
  std::chrono::nanoseconds steady = clock_.Steady();
  UpdateRecord(settings, [&](RestRecord& record) {
    if (timing_start_) CountTiming(record, steady, now);
    // Another watch of the text may have started the rest already. A day's
    // allowance with no rest lasts until the next day.
    if (!record.rest_until) record.rest_until = until;
  });
  timing_start_.reset();
  used_ = std::chrono::seconds(record_.used_seconds);
  // The program just ended is told by the report of its end.
  notices_.Told(pid, std::nullopt);
  return true;
}

void Rest::KilledNow(const WatchSettings& settings) {
  if (!CountsInAll(settings) || !timing_start_) return;
  Moment now = MomentNow(clock_);
  std::chrono::nanoseconds steady = clock_.Steady();
  UpdateRecord(settings, [&](RestRecord& record) {
    if (record.timing_since) CountTiming(record, steady, now);
  });
  timing_start_.reset();
  used_ = std::chrono::seconds(record_.used_seconds);
}

std::optional<std::chrono::seconds> Rest::TimeLeft(const WatchSettings& settings) {
  if (!CountsInAll(settings) || !timing_start_) return std::nullopt;
  auto left = static_cast<std::int64_t>(settings.LimitSeconds) - TimingSoFar().count();
  return std::chrono::seconds(std::max<std::int64_t>(0, left));
}

std::optional<std::int64_t> Rest::RestEnds() const {
  if (!record_.rest_until) return std::nullopt;
  return WallOf(*record_.rest_until);
}
