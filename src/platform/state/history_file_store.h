#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/state/state_folder.h"
#include "watch/usage_history.h"
#include "watch/usage_record.h"

/// The usage history's file name in the state folder.
inline constexpr std::string_view kHistoryFile = "history.tsv";

/// What reading the history found: its lines, or why there are none.
struct HistoryRead {
  std::vector<UsageLine> lines;
  std::string problem;  ///< empty when the lines are all there is
};

/// Reads the history in the state folder `folder` (StateFolder::Open). An
/// absent file is an empty history; one that cannot be read or used is too,
/// with `problem` saying why.
[[nodiscard]] HistoryRead ReadHistoryFile(const std::string& folder);

/// Keeps the usage history in `history.tsv` of a StateFolder, which it makes
/// when first needed. The file is replaced whole (StateFolder::Replace)
/// under the folder's lock, never waited for.
///
/// Failures are told in one line each through `complain`:
/// - a file that cannot be used is set aside with the suffix ".bad" and the
///   history starts afresh;
/// - a folder that cannot be made or used is told once, and nothing is kept;
/// - a write that cannot be made now (the lock is held, the write failed) is
///   told once until a write succeeds again: what it would have added waits
///   in memory and is added at the next write.
class FileUsageStore final : public UsageStore {
 public:
  /// `complain` defaults to a line on standard error.
  explicit FileUsageStore(std::string folder, StateComplaint complain = nullptr);
  /// Tries once more to write what could not be written.
  ~FileUsageStore() override;
  FileUsageStore(const FileUsageStore&) = delete;
  FileUsageStore& operator=(const FileUsageStore&) = delete;

  void Add(const std::vector<UsageLine>& added, std::chrono::local_days today) override;

 private:
  // Writes what waits; false when it must wait on.
  bool WritePending(std::string& why);

  std::string path_;
  StateComplaint complain_;
  std::optional<StateFolder> folder_;
  bool unusable_ = false;  // for the whole run: the folder cannot be used
  std::vector<UsageLine> pending_;
  std::chrono::local_days today_{};
  bool told_pending_ = false;
  bool told_stuck_ = false;
};
