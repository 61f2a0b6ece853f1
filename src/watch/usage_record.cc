/*
 * Turns the watch's calls into usage lines for the store. Running() opens a span, and Stopped()
 * and Ended() let Write() read it before they reset it, since the span holds where the unwritten
 * time starts. The steady clock gives how many seconds ran, the day's clock which days they fall
 * on.
 */
#include "watch/usage_record.h"

#include <algorithm>

namespace {

MinuteOfDay DayStartOf(const WatchSettings& settings) { return settings.DayStart.value_or(0); }

}  // namespace

UsageRecord::UsageRecord(UsageStore& store, Clock& clock, TimeZone& zone)
    : store_(store), clock_(clock), zone_(zone), day_clock_(clock) {}

void UsageRecord::Running(const WatchSettings& settings) {
  if (!settings.KeepUsage) return;
  if (!running_) {
    running_ = {settings.TargetName, DayStartOf(settings), clock_.Steady(), day_clock_.Now()};
    return;
  }
  std::int64_t now = day_clock_.Now();
  // Write() leaves the span open but moves its wall time to now, so later calls on the same day
  // write nothing.
  if (DayOf(now, running_->day_start, zone_) != DayOf(running_->wall, running_->day_start, zone_))
    Write(running_->text, running_->day_start, 0);
}

void UsageRecord::Stopped() {
  if (!running_) return;
  Write(running_->text, running_->day_start, 0);
  running_.reset();
}

void UsageRecord::Ended(const WatchSettings& settings, HTASK task) {
  // A process ended again adds no second end, yet its time still has to be written.
  if (!settings.KeepUsage || last_ended_pid_ == task.pid) {
    Stopped();
    return;
  }
  last_ended_pid_ = task.pid;
  Write(settings.TargetName, DayStartOf(settings), 1);
  running_.reset();
}

void UsageRecord::Write(const std::string& text, MinuteOfDay day_start, std::int64_t ends) {
  using std::chrono::seconds;
  std::int64_t now = day_clock_.Now();
  std::chrono::local_days today = DayOf(now, day_start, zone_);
  std::vector<UsageLine> lines;
  if (running_) {
    std::chrono::nanoseconds steady = clock_.Steady();
    // After 90.7 seconds this gives 90, and the span's start moves on by 90.
    std::int64_t left =
        std::max<std::int64_t>(0, std::chrono::floor<seconds>(steady - running_->steady).count());
    // The fraction of a second left over counts with the next write.
    running_->steady += seconds(left);
    // Each day up to its end, from where the time began on the day's clock;
    // what the day's clock cannot place (it was set back) falls on today.
    std::int64_t from = std::min(running_->wall, now);
    // With days starting at midnight, a span from 23:50 to 00:10 with 900 steady seconds puts 600
    // on yesterday and 300 on today: earlier days fill first.
    for (std::chrono::local_days day = DayOf(from, day_start, zone_); day < today && left > 0;
         day = DayOf(from, day_start, zone_)) {
      std::int64_t next = NextDayBegins(day, day_start, zone_);
      std::int64_t part = std::min(left, std::max<std::int64_t>(0, next - from));
      if (part > 0) lines.push_back({day, text, part, 0});
      left -= part;
      // At least one second forward, so the loop advances even if the next day's start is not
      // after `from`.
      from = std::max(next, from + 1);
    }
    if (left > 0) lines.push_back({today, text, left, 0});
    running_->wall = now;
  }
  if (ends > 0) {
    // The end joins today's line if there is one; otherwise it gets a line with 0 seconds.
    auto same = std::find_if(lines.begin(), lines.end(),
                             [&](const UsageLine& line) { return line.day == today; });
    if (same != lines.end())
      same->ends += ends;
    else
      lines.push_back({today, text, 0, ends});
  }
  if (!lines.empty()) store_.Add(lines, today);
}
