#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "watch/task_services.h"

/// The system's text for the errno value `error` ("Too many open files").
[[nodiscard]] inline std::string ErrnoText(int error) { return std::strerror(error); }

/// Throws TaskError with errno's text alone; the caller that catches it adds
/// which target it was.
[[noreturn]] inline void ThrowErrno() { throw TaskError(ErrnoText(errno)); }
