#pragma once

#include <cerrno>
#include <cstring>

#include "watch/task_services.h"

/// Throws TaskError with errno's text alone ("Too many open files"); the
/// caller that catches it adds which target it was.
[[noreturn]] inline void ThrowErrno() { throw TaskError(std::strerror(errno)); }
