#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/// Whether anything is at `path` itself: a file, a folder, or a link,
/// dangling or not, which is not followed. Throws std::runtime_error when
/// that cannot be told.
[[nodiscard]] bool EntryExists(const std::string& path);

/// Puts `text` at `folder`/`name` as a new file, never through a link: it is
/// written to a new file of a name no one can predict in `folder`, handed to
/// `accept` by its path, and then renamed over `name`, which replaces
/// whatever entry is there (a link itself, not what it points to). Returns
/// false, leaving `name` as it was, when `accept` says no. Throws
/// std::runtime_error, quoting the path, when a step fails.
template <typename Accept>
[[nodiscard]] bool ReplaceFile(const std::string& folder, const std::string& name,
                               std::string_view text, Accept accept);

/// The contents of `path` if it is a regular file of at most `max_bytes`:
/// opened without waiting (a FIFO or a device there never blocks) and
/// checked with fstat on the open descriptor. Nothing when it is anything
/// else, too large, or cannot be opened or read.
[[nodiscard]] std::optional<std::string> ReadRegularFile(const std::string& path,
                                                         std::size_t max_bytes);

namespace regular_file_detail {
/// The new file's path, written and synced; throws as ReplaceFile does.
[[nodiscard]] std::string WriteNewFile(const std::string& folder, std::string_view text);
/// Renames `from` over `to`, or removes `from` when `keep` is false.
void Finish(const std::string& from, const std::string& to, bool keep);
}  // namespace regular_file_detail

template <typename Accept>
bool ReplaceFile(const std::string& folder, const std::string& name, std::string_view text,
                 Accept accept) {
  std::string written = regular_file_detail::WriteNewFile(folder, text);
  bool keep = false;
  try {
    keep = accept(written);
  } catch (...) {
    regular_file_detail::Finish(written, {}, false);
    throw;
  }
  regular_file_detail::Finish(written, folder + "/" + name, keep);
  return keep;
}
