#pragma once

#include <dirent.h>

#include <utility>

#include "platform/unique_fd.h"

/// Owns one open directory stream and closes it when it goes.
class UniqueDir {
 public:
  UniqueDir() = default;
  /// Reads the folder that `fd` is open on; the stream takes the descriptor
  /// over. Invalid when it cannot be made, and `fd` is closed then too.
  explicit UniqueDir(UniqueFd fd) {
    if (!fd.valid()) return;
    dir_ = fdopendir(fd.get());
    if (dir_ != nullptr) (void)fd.Release();
  }
  UniqueDir(UniqueDir&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
  UniqueDir& operator=(UniqueDir&& other) noexcept {
    if (this != &other) {
      Reset();
      dir_ = std::exchange(other.dir_, nullptr);
    }
    return *this;
  }
  UniqueDir(const UniqueDir&) = delete;
  UniqueDir& operator=(const UniqueDir&) = delete;
  ~UniqueDir() { Reset(); }

  [[nodiscard]] DIR* get() const { return dir_; }
  [[nodiscard]] bool valid() const { return dir_ != nullptr; }
  void Reset() {
    if (dir_ != nullptr) closedir(dir_);
    dir_ = nullptr;
  }

 private:
  DIR* dir_ = nullptr;
};
