#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/proc/process_id.h"
#include "platform/unique_fd.h"
#include "watch/task_services.h"

/// The proof that a process is the one a walk saw, before anything is sent
/// to it, and the check, before each later step, that it still is.

/// A process proven to be the one a walk saw, and a pidfd on it where the
/// kernel has pidfds (invalid otherwise).
struct IdentifiedProcess {
  ProcessId id;
  UniqueFd pidfd;
};

/// Proves that the process holding `task.pid` is the one the walk began at
/// `task.walk_moment` saw: it started before that moment, so it has held
/// the PID all along (a later process given the PID started after it). With
/// `use_pidfd` a pidfd is opened first, so that the proof and every later
/// signal name the same process, and the /proc at `proc` must give the
/// pidfd's process the same number. Nothing when the process has gone or a
/// later one holds the PID.
/// Throws TaskError when it cannot be told (no descriptors or memory left),
/// and when the /proc numbers the pidfd's process otherwise: that /proc is
/// not of our PID namespace, so its PIDs name other processes than ours.
[[nodiscard]] std::optional<IdentifiedProcess> IdentifyProcess(int proc, HTASK task,
                                                               bool use_pidfd);

/// Whether `process` still runs: through `pidfd` where valid, otherwise by a
/// fresh look at its start time in the /proc at `proc_root`. Throws TaskError
/// when it cannot tell.
[[nodiscard]] bool StillRuns(const std::string& proc_root, const ProcessId& process,
                             const UniqueFd& pidfd);

/// The start time of process `pid` as the /proc mounted at `proc_dir` has it,
/// or nothing if there is no such process or it has ended. Throws TaskError
/// with the cause when the file cannot be read for any other reason (no
/// descriptors or memory left).
[[nodiscard]] std::optional<std::uint64_t> StartTimeOf(int proc_dir, std::int32_t pid);
