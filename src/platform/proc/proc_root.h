#pragma once

#include <string>

#include "platform/unique_fd.h"

/// The one way into the walk's /proc: every read of process files goes
/// through a handle opened here, so that no reading is ever made of an
/// empty folder or of something mounted over /proc, where numbers would
/// name other processes than the ones a signal reaches.

/// A handle on the proc file system at `root`; invalid when it cannot be
/// opened (errno tells why) or is no proc file system (errno is 0 then).
[[nodiscard]] UniqueFd TryOpenProcRoot(const std::string& root);

/// As TryOpenProcRoot, but throws TaskError with the cause instead.
[[nodiscard]] UniqueFd OpenProcRoot(const std::string& root);
