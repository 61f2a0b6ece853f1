#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/state/state_folder.h"
#include "watch/rest_store.h"

/// The file name of the record of `target`: safe on any file system and
/// never the same for two texts. Letters, digits, "-" and "_" stand as they
/// are, every other byte as "%" and two hexadecimal digits; a name that
/// would be too long keeps its start and ends in "~" and a hash of the
/// whole text (the file also names its text, so a clash is seen).
[[nodiscard]] std::string StateFileName(std::string_view target);

/// The text of a state file holding `record` for `target`.
[[nodiscard]] std::string FormatRestRecord(std::string_view target, const RestRecord& record);
/// Reads the text of a state file for `target`; on failure says why in
/// `why` and returns nothing.
[[nodiscard]] std::optional<RestRecord> ParseRestRecord(std::string_view text,
                                                        std::string_view target, std::string& why);

/// `theirs` with the fields that `mine` changed from `base` taken from
/// `mine`: a change made while the file could not be written, joined with
/// what another program wrote meanwhile.
[[nodiscard]] RestRecord MergeRestRecords(const RestRecord& base, const RestRecord& mine,
                                          const RestRecord& theirs);

/// Keeps each target's record in a small file of its own in a StateFolder,
/// which it makes when first needed.
///
/// A file is replaced whole (StateFolder::Replace), so a crash leaves the old
/// record or the new one. Changes are made under the folder's lock, so that
/// programs sharing it never lose each other's; the lock is never waited for.
///
/// Failures are told in one line each through `complain`:
/// - a file that cannot be used is set aside with the suffix ".bad" and its
///   record starts afresh;
/// - a folder that cannot be made or used (StateFolder::Open) is told once,
///   and the records are then kept for this run only;
/// - a change that cannot be written now (the lock is held by another
///   program, the write failed) goes on in memory and is written at the
///   target's next Update(), joined with the file's (MergeRestRecords); it
///   is told once, when that try fails too, until a write succeeds again.
class FileRestStore final : public RestStore {
 public:
  /// `complain` defaults to a line on standard error.
  explicit FileRestStore(std::string folder, StateComplaint complain = nullptr);

  /// Tries once more to write what could not be written.
  ~FileRestStore() override;
  FileRestStore(FileRestStore&&) = default;

  RestRecord Update(std::string_view target,
                    const std::function<void(RestRecord&)>& change) override;
  bool Unwritten(std::string_view target) const override;

 private:
  // Reads the record kept for `target` into `record`. A file that cannot be
  // used is set aside when `locked`, and the record starts afresh; false when
  // the file could not be read now, or not used without the lock.
  [[nodiscard]] bool Read(const std::string& name, std::string_view target, bool locked,
                          RestRecord& record);
  // The change to `record` could not be written: it goes on in memory.
  // `record` (changed from `base`) goes on in memory, to be written later.
  RestRecord Delay(const std::string& name, std::string_view target, const RestRecord& base,
                   const RestRecord& record, const std::string& why);

  std::string path_;
  StateComplaint complain_;
  std::optional<StateFolder> folder_;
  bool in_memory_ = false;  // for the whole run: the folder cannot be used
  MemoryRestStore memory_;
  // Records changed but not yet written, by file name.
  struct Pending {
    std::string target;
    RestRecord base;  // the file's record the changes were made to
    RestRecord mine;  // the record with them
  };
  std::map<std::string, Pending, std::less<>> pending_;
  // Changes delayed in a row; a lock that a peer holds for a moment is not
  // worth a word, one held (or a write failing) at the next try too is.
  int delays_ = 0;
  // Unusable files that could not be set aside, told once each.
  std::set<std::string, std::less<>> told_stuck_;
};
