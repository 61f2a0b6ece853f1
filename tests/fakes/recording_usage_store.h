#pragma once

#include <vector>

#include "watch/usage_record.h"

/// A usage history in memory that counts its writes.
class RecordingUsageStore final : public UsageStore {
 public:
  std::vector<UsageLine> lines;
  int writes = 0;

  void Add(const std::vector<UsageLine>& added, std::chrono::local_days today) override {
    ++writes;
    lines = AddUsage(std::move(lines), added, today);
  }
};
