#pragma once

#include <cstdint>

/// Whether process `pid` has threads besides its main one, as the /proc
/// mounted at `proc_dir` counts them. A process whose main thread has ended
/// (pthread_exit) while others run shows that thread as a zombie: it still
/// runs where this is true.
[[nodiscard]] bool HasOtherThreads(int proc_dir, std::int32_t pid);
