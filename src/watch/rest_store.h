#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "watch/clock.h"

/// What the watch of one target text keeps between its runs when it counts
/// the time in all. Its moments hold the wall clock, which outlasts a reboot,
/// and the boot-time clock of their boot, which no clock change moves.
struct RestRecord {
  /// Time counted: all of it, or while a timing is under way all up to
  /// `timing_since`.
  std::int64_t used_seconds = 0;
  /// A timing is under way, counted up to then: its start, or its last
  /// checkpoint. A run that ends without a word leaves it here.
  std::optional<Moment> timing_since;
  std::optional<Moment> last_seen;   ///< when the target was last seen, if ever
  std::optional<Moment> rest_until;  ///< a rest (or a day used up) runs until then
  /// With a day's allowance: the day (a local date) it was last given for.
  std::optional<std::chrono::local_days> renewed = std::nullopt;
  /// With a day's allowance: where the day's clock of this boot started
  /// (DayClock), so that a restart does not read a clock changed meanwhile.
  std::optional<Moment> day_clock = std::nullopt;
  bool operator==(const RestRecord&) const = default;
};

/// Where records outlast the program: one record per target text. Abstract
/// so that the watch holds no file-system code and tests count the writes.
/// Other programs may share a store; a change is made under the store's
/// lock, so that neither loses the other's.
class RestStore {
 public:
  virtual ~RestStore() = default;

  /// Reads the record of `target` (a fresh one where there is none, or
  /// where the one kept cannot be used), lets `change` alter it and keeps
  /// it when it was altered; all under the store's lock. Returns the record
  /// as kept. Never throws for the store's own failures: where the record
  /// cannot be kept it is remembered for this run only, or until it can.
  virtual RestRecord Update(std::string_view target,
                            const std::function<void(RestRecord&)>& change) = 0;
  /// True while a change to `target`'s record waits to be written (its
  /// lock was held, a write failed): any Update() tries again.
  [[nodiscard]] virtual bool Unwritten(std::string_view /*target*/) const { return false; }
};

/// A store that keeps its records for this run only.
class MemoryRestStore final : public RestStore {
 public:
  RestRecord Update(std::string_view target,
                    const std::function<void(RestRecord&)>& change) override {
    RestRecord& record = records_[std::string(target)];
    change(record);
    return record;
  }

 private:
  std::map<std::string, RestRecord, std::less<>> records_;
};

/// A store for this run only, shared by the watches that are given none.
[[nodiscard]] inline RestStore& MemoryRests() {
  static MemoryRestStore store;
  return store;
}
