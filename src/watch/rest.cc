#include "watch/rest.h"

#include <algorithm>

#include "watch/day.h"

namespace {

bool HasRest(const WatchSettings& settings) { return settings.RestMinutes > 0; }

bool CountsInAll(const WatchSettings& settings) {
  return HasRest(settings) || settings.DayStart.has_value();
}

std::int64_t RestSeconds(const WatchSettings& settings) { return settings.RestMinutes * 60LL; }

}  // namespace

Rest::~Rest() {
  if (!timing_start_) return;
  // What the target ran in this run stays counted, and a later run that
  // still finds it counts on from here. A destructor must not throw, and a
  // lost write only leaves the record of the last change.
  try {
    std::int64_t now = Now();
    std::chrono::nanoseconds steady = clock_.Steady();
    (void)store_.Update(target_, [&](RestRecord& record) {
      if (!record.timing_since) return;
      CountTiming(record, steady);
      record.timing_since = now;
    });
  } catch (...) {
  }
}

std::int64_t Rest::Now() {
  std::int64_t wall = clock_.WallSeconds();
  std::chrono::nanoseconds steady = clock_.Steady();
  if (wall_read_) {
    wall =
        std::max(wall, *wall_read_ +
                           std::chrono::floor<std::chrono::seconds>(steady - steady_read_).count());
  }
  wall_read_ = wall;
  steady_read_ = steady;
  return wall;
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

void Rest::CountTiming(RestRecord& record, std::chrono::nanoseconds until) {
  std::chrono::nanoseconds steady = clock_.Steady();
  record.used_seconds = (used_ + ElapsedWholeSeconds(*timing_start_, until)).count();
  record.timing_since.reset();
  record.last_seen = *wall_read_ - ElapsedWholeSeconds(until, steady).count();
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
  const std::int64_t now = Now();
  bool renewed = false;
  UpdateRecord(settings, [&](RestRecord& record) {
    if (!record.renewed) {
      // Kept before there was a day's allowance: what it counted belongs
      // to the day the target last ran.
      std::optional<std::int64_t> ran =
          record.timing_since ? record.timing_since : record.last_seen;
      record.renewed = ran ? std::min(DayOf(*ran, start, zone_), today) : today;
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
    if (timing_start_) timing_start_ = clock_.Steady();
  }
  return renewed;
}

std::int64_t Rest::RefusedUntil(const WatchSettings& settings) {
  std::optional<std::int64_t> until;
  if (HasRest(settings) && record_.rest_until) until = *record_.rest_until;
  std::int64_t now = Now();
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
    std::int64_t until = RefusedUntil(settings);
    UpdateRecord(settings, [&](RestRecord& record) {
      if (!record.rest_until) record.rest_until = until;
    });
  }
  if (record_.rest_until && HasRest(settings)) {
    std::int64_t now = Now();
    if (now >= *record_.rest_until) {
      UpdateRecord(settings, [&](RestRecord& record) {
        if (record.rest_until && now >= *record.rest_until) {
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
  std::int64_t now = Now();
  std::int64_t renewal = RestSeconds(settings);
  UpdateRecord(settings, [&](RestRecord& record) {
    if (!record.timing_since) {
      // A rest's worth of absence in a row gives the limit afresh.
      if (HasRest(settings) && record.last_seen && now - *record.last_seen >= renewal)
        record.used_seconds = 0;
      record.timing_since = now;
    }
    record.last_seen = now;
  });
  // A timing kept from before goes on: the target counts as having run all
  // the while. A timing kept from a clock's future has only just begun.
  std::int64_t ahead = std::max<std::int64_t>(0, now - *record_.timing_since);
  timing_start_ = steady - std::chrono::seconds(ahead);
  last_seen_ = steady;
  notices_.Clear();
  return *timing_start_;
}

void Rest::TargetSeenAgain() {
  if (timing_start_) last_seen_ = clock_.Steady();
}

void Rest::TargetNotFound(const WatchSettings& settings) {
  if (!CountsInAll(settings)) return;
  notices_.Clear();
  std::int64_t now = Now();
  if (timing_start_) {
    // The time counts up to the last tick that saw the target.
    UpdateRecord(settings, [&](RestRecord& record) {
      if (record.timing_since) CountTiming(record, last_seen_);
    });
    timing_start_.reset();
    used_ = std::chrono::seconds(record_.used_seconds);
    return;
  }
  Load(settings, false);
  if (record_.timing_since) {
    // Kept by a run that ended while the target ran, and it has gone since:
    // when it went is not known, so only what was counted counts.
    UpdateRecord(settings, [&](RestRecord& record) {
      if (!record.timing_since) return;
      record.last_seen =
          std::max(record.last_seen.value_or(*record.timing_since), *record.timing_since);
      record.timing_since.reset();
    });
  } else if (HasRest(settings) &&
             (record_.rest_until ? now >= *record_.rest_until
                                 : record_.used_seconds > 0 && record_.last_seen &&
                                       now - *record_.last_seen >= RestSeconds(settings))) {
    UpdateRecord(settings, [&](RestRecord& record) {
      if (record.timing_since) return;
      if (record.rest_until && now < *record.rest_until) return;
      if (!record.rest_until && record.last_seen && now - *record.last_seen < RestSeconds(settings))
        return;
      record.rest_until.reset();
      record.used_seconds = 0;
    });
  }
}

bool Rest::EndedAtLimit(const WatchSettings& settings, std::int32_t pid) {
  if (!CountsInAll(settings)) return false;
  std::int64_t day_ends = settings.DayStart ? RefusedUntil(settings) : 0;
  std::int64_t now = Now();
  std::chrono::nanoseconds steady = clock_.Steady();
  UpdateRecord(settings, [&](RestRecord& record) {
    if (timing_start_) CountTiming(record, steady);
    // Another watch of the text may have started the rest already. A day's
    // allowance with no rest lasts until the next day.
    if (!record.rest_until)
      record.rest_until = HasRest(settings) ? now + RestSeconds(settings) : day_ends;
  });
  timing_start_.reset();
  used_ = std::chrono::seconds(record_.used_seconds);
  // The program just ended is told by the report of its end.
  notices_.Told(pid, std::nullopt);
  return true;
}

void Rest::KilledNow(const WatchSettings& settings) {
  if (!CountsInAll(settings) || !timing_start_) return;
  (void)Now();
  std::chrono::nanoseconds steady = clock_.Steady();
  UpdateRecord(settings, [&](RestRecord& record) {
    if (record.timing_since) CountTiming(record, steady);
  });
  timing_start_.reset();
  used_ = std::chrono::seconds(record_.used_seconds);
}

std::optional<std::chrono::seconds> Rest::TimeLeft(const WatchSettings& settings) {
  if (!CountsInAll(settings) || !timing_start_) return std::nullopt;
  auto left = static_cast<std::int64_t>(settings.LimitSeconds) - TimingSoFar().count();
  return std::chrono::seconds(std::max<std::int64_t>(0, left));
}
