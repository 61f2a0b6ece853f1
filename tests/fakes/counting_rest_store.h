#pragma once

#include <map>
#include <string>

#include "watch/rest_store.h"

/// Keeps records in memory and counts what was asked of it: every Update()
/// in `updates`, those that changed the record (a real store's writes) in
/// `writes`. A copy is what the disk would hold after a crash.
class CountingRestStore final : public RestStore {
 public:
  std::map<std::string, RestRecord, std::less<>> records;
  int updates = 0;
  int writes = 0;
  /// Unwritten()'s answer, as a store whose lock another program holds.
  bool unwritten = false;

  RestRecord Update(std::string_view target,
                    const std::function<void(RestRecord&)>& change) override {
    ++updates;
    RestRecord& record = records[std::string(target)];
    RestRecord before = record;
    change(record);
    if (record != before) ++writes;
    return record;
  }
  bool Unwritten(std::string_view) const override { return unwritten; }
};
