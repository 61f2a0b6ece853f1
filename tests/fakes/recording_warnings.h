#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "watch/warnings.h"

/// Records what the watch tells the user, one line per call:
/// "warn pad 300s 15", "last pad 60s 15" (critical), "ended pad 15",
/// "asking pad 30s", "withdraw", "again pad 13:05" (the rest's end, as a UTC time of day),
/// "at pad 08:00" (the allowed hours' next start, likewise); a
/// warning that offers extra time ends in it: "warn pad 300s 15 +5".
class RecordingWarnings final : public WarningOutputs {
 public:
  std::vector<std::string> said;

  void Warn(std::string_view target, std::chrono::seconds time_left, std::int16_t limit_minutes,
            bool critical, std::int16_t extra_minutes = 0) override {
    said.push_back(std::string(critical ? "last " : "warn ") + std::string(target) + " " +
                   std::to_string(time_left.count()) + "s " + std::to_string(limit_minutes) +
                   (extra_minutes != 0 ? " +" + std::to_string(extra_minutes) : ""));
  }
  void Ended(std::string_view target, std::int16_t limit_minutes) override {
    said.push_back("ended " + std::string(target) + " " + std::to_string(limit_minutes));
  }
  void Asking(std::string_view target, std::chrono::seconds wait) override {
    said.push_back("asking " + std::string(target) + " " + std::to_string(wait.count()) + "s");
  }
  void Withdraw() override { said.push_back("withdraw"); }
  void RestingUntil(std::string_view target, std::int64_t wall_seconds) override {
    said.push_back("again " + std::string(target) + " " + UtcTimeOfDay(wall_seconds));
  }
  void OutsideHours(std::string_view target, std::int64_t wall_seconds) override {
    said.push_back("at " + std::string(target) + " " + UtcTimeOfDay(wall_seconds));
  }

 private:
  static std::string UtcTimeOfDay(std::int64_t wall_seconds) {
    std::int64_t minute_of_day = wall_seconds % 86400 / 60;
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", static_cast<int>(minute_of_day / 60),
                  static_cast<int>(minute_of_day % 60));
    return time;
  }
};
