#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ending/close_routes.h"
#include "platform/ending/escalation_steps.h"
#include "platform/unique_fd.h"
#include "watch/task_services.h"

class KillEscalator;

/// The task list over /proc, and task termination through close requests
/// (the close routes: X11 windows, the session bus, the compositor) and
/// signals sent through pidfds.
///
/// The list holds the processes this program may signal, as the kernel
/// decides it, in ascending PID order, without kernel threads, zombies or
/// this program's own process. A process that vanishes during a walk is
/// skipped. A module name is the executable's file name, or the kernel's
/// short name where the executable cannot be read; for Wine's loaders and
/// script interpreters it is the Windows program's or the script's file
/// name (`ProgramName`). The list cannot be read unless the /proc in use
/// belongs to this program's PID namespace.
class ProcTaskServices final : public TaskServices {
 public:
  struct Options {
    std::string proc_root = "/proc";
    /// Where the target is asked to close; none asks nowhere.
    CloseRoutePlaces places = CloseRoutePlaces::FromEnvironment();
    /// How long a close request gets before SIGTERM follows.
    std::chrono::milliseconds close_wait{5000};
    /// How long a SIGTERM gets before SIGKILL follows.
    std::chrono::milliseconds grace{5000};
    /// How long a question that the target asks its user during the close
    /// wait gets before SIGTERM follows.
    std::chrono::milliseconds question_wait = kQuestionWait;
    /// False behaves as a kernel without pidfds does.
    bool use_pidfd = true;
  };

  ProcTaskServices();
  explicit ProcTaskServices(Options options);
  /// Waits until every pending SIGKILL has been sent or made needless.
  ~ProcTaskServices() override;

  bool TaskFirst(TASKENTRY& entry) override;
  bool TaskNext(TASKENTRY& entry) override;
  bool TaskListRead() const override { return list_read_; }
  /// If the process holding `task`'s PID started before the walk that saw
  /// it, and may be signalled: asks it to close by the close routes, sends
  /// SIGTERM and SIGCONT if it still runs after the close wait (at once if
  /// no route reached it; `question_wait` after a question it asks its user
  /// meanwhile), then SIGKILL if it still runs after the grace. It returns at
  /// once; the rest is done on a thread of its own. A process already being
  /// ended keeps its course, and is sent nothing more.
  /// Throws TaskError as the interface says, and also when the pidfd's
  /// process has another PID in the /proc in use than `task` has: that
  /// /proc is not of our PID namespace. A signal refused on the thread
  /// (SIGTERM or SIGKILL) ends that course without an end, and the next call
  /// for the same process throws it.
  void TerminateApp(HTASK task, std::uint16_t flags) override;
  /// An end counts until its report has reached the listener, so that a
  /// look made before the report runs does not take the process for gone
  /// by itself.
  [[nodiscard]] bool Ending(HTASK task) override;
  /// The listener hears of ends only once DeliverEndsThrough() has said how
  /// to reach the thread that runs the watch.
  void SetEndListener(EndListener listener) override;
  /// As the end listener, the question listener hears only once
  /// DeliverEndsThrough() has been called.
  void SetQuestionListener(QuestionListener listener) override;

  /// Hands work to the thread that runs the watch, without waiting for it.
  using Poster = std::function<void(std::function<void()>)>;
  /// Ends are told through `post`, called from a thread of the services'
  /// own; the listener then runs where `post` runs the work. Until this is
  /// called the ends go untold.
  void DeliverEndsThrough(Poster post);

 private:
  // Shared with the work handed to the watch's thread, which may run after
  // the services have gone.
  struct Ends {
    std::mutex mutex;
    Poster post;
    EndListener listener;
    QuestionListener questions;
    std::vector<HTASK> told;  // ends over whose report has not yet run
  };
  static void TerminationOver(const std::shared_ptr<Ends>& ends, const HTASK& task);
  static void Questioned(const std::shared_ptr<Ends>& ends, const HTASK& task,
                         std::chrono::seconds wait);
  template <typename Pick, typename Tell>
  static void Deliver(const std::shared_ptr<Ends>& ends, Pick pick, Tell tell,
                      std::optional<HTASK> told);

  /// A folder of the /proc in use: a PID, and the inode number that /proc
  /// gave the folder, which a later process given the PID does not share.
  struct Listed {
    std::int32_t pid = 0;
    std::uint64_t inode = 0;
    friend auto operator<=>(const Listed&, const Listed&) = default;
  };

  bool DescribeNext(TASKENTRY& entry);
  /// Fills `entry.szModule` for `process`; false when it is not listed.
  bool DescribeProcess(const Listed& process, TASKENTRY& entry);
  /// Whether the process whose executable link is missing is a kernel
  /// thread; remembered, so that later walks pass over it without a call.
  bool IsKernelThread(const Listed& process);

  Options options_;
  UniqueFd proc_;
  std::int32_t self_ = 0;
  std::uint64_t walk_moment_ = 0;
  std::vector<Listed> listed_;  // by PID
  // The kernel threads that walks have met and that still run, in order.
  std::vector<Listed> kernel_threads_;
  std::size_t next_ = 0;
  bool list_read_ = false;
  std::shared_ptr<Ends> ends_;
  std::unique_ptr<KillEscalator> escalator_;
};
