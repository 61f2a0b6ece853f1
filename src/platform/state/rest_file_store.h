#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "watch/rest_store.h"

/// The folder of the state files: $XDG_STATE_HOME/tarvok, or
/// $HOME/.local/state/tarvok when XDG_STATE_HOME is unset, empty or not an
/// absolute path. Empty when neither can be found.
[[nodiscard]] std::string StateFolderFromEnvironment();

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

/// Keeps each target's record in a small file of its own in one folder,
/// which it makes (parents too, for this user only) when first needed.
///
/// A file is replaced whole: written to a temporary file in the same
/// folder, flushed to the disk, then renamed over the old one, so a crash
/// leaves the old record or the new one. Changes are made under flock(2) on
/// the folder, so that programs sharing it never lose each other's.
///
/// Failures are told in one line each through `complain`: a file that
/// cannot be used is set aside with the suffix ".bad" and its record starts
/// afresh; a folder that cannot be made, used or written is told once, and
/// the records are then kept for this run only. Nothing is ever written into
/// a folder that is a symbolic link or belongs to another user.
class FileRestStore final : public RestStore {
 public:
  /// `complain` defaults to a line on standard error.
  explicit FileRestStore(std::string folder,
                         std::function<void(const std::string&)> complain = nullptr);

  RestRecord Update(std::string_view target,
                    const std::function<void(RestRecord&)>& change) override;

 private:
  [[nodiscard]] bool OpenFolder();
  // Reads the record kept for `target`; a file that cannot be used is set
  // aside. False when even that failed.
  [[nodiscard]] bool Read(const std::string& name, std::string_view target, RestRecord& record);
  [[nodiscard]] bool Write(const std::string& name, std::string_view target,
                           const RestRecord& record);
  // From now on the records live in memory, starting with `record`.
  RestRecord GiveUp(std::string_view target, const RestRecord& record, const std::string& why);

  std::string folder_;
  std::function<void(const std::string&)> complain_;
  UniqueFd dir_;
  bool in_memory_ = false;
  MemoryRestStore memory_;
};
