#pragma once

#include <poll.h>

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc_stat.h"
#include "platform/unique_fd.h"
#include "watch/task_services.h"

/// Ends processes in steps, from the politest to the surest: asks their
/// X11 windows to close and waits, sends SIGTERM and SIGCONT and waits
/// again, then sends SIGKILL. Nothing more is sent once a process has ended.
/// One thread does the waiting and the signalling, so that neither the window
/// nor an open message box holds it up. The close requests are made on
/// threads of their own, which it never waits for: an X server that does
/// not answer delays no signal and no Finish().
///
/// Pending ends are finished however the program ends: by the destructor on
/// a normal return, and by a hook that exit() runs, since a program that
/// calls exit() (as Qt does when the display goes away) never unwinds the
/// stack that holds the escalator.
class KillEscalator {
 public:
  using Clock = std::chrono::steady_clock;

  struct Timing {
    std::string display;                   ///< where windows are asked to close; "" asks nowhere
    std::chrono::milliseconds close_wait;  ///< from the close request, answered or not, to SIGTERM
    std::chrono::milliseconds grace;       ///< from SIGTERM to SIGKILL
  };

  /// The step that comes next for a process.
  enum class Step {
    kAsk,        ///< nothing has been sent: its windows are asked to close
    kTerminate,  ///< its windows have been asked: SIGTERM once the close wait is over
    kKill,       ///< SIGTERM and SIGCONT have been sent: SIGKILL once the grace is over
  };

  KillEscalator(std::string proc_root, Timing timing);
  /// Finish(), then forgets the escalator.
  ~KillEscalator();
  KillEscalator(const KillEscalator&) = delete;
  KillEscalator& operator=(const KillEscalator&) = delete;

  /// Makes sure the thread runs. Throws TaskError with the cause when it
  /// cannot be started (no threads or memory left, no descriptors); a later
  /// call tries again. Call it before sending the signal that Add() is to
  /// follow up, so that no SIGTERM goes out without its SIGKILL.
  void Start();
  /// Takes `task`, which the caller has just identified, from `next` (kAsk,
  /// or kKill once the caller has sent SIGTERM itself) to its end: through
  /// `pidfd`, or where that is invalid by PID after a fresh look at its
  /// start time before each step. A close request that reached no window is
  /// not waited for. A task already pending keeps its course. A signal that
  /// fails other than for the process having gone ends the course, so that
  /// the caller's next call meets the failure itself. Starts the thread
  /// first, as Start() does; nothing is stored if that throws.
  void Add(ProcessId task, UniqueFd pidfd, Step next);
  /// Waits until every pending process has ended or been sent SIGKILL, then
  /// stops the thread. Safe to call more than once.
  void Finish();

 private:
  struct CloseAsk;

  struct Pending {
    ProcessId task;
    UniqueFd pidfd;  ///< invalid where the kernel has no pidfds
    Step next;
    Clock::time_point due;
    /// The close request under way, until its answer has been taken.
    std::shared_ptr<const CloseAsk> ask = nullptr;
    bool finished = false;  ///< nothing more is to come; removed at the end of the turn
  };

  void Run();
  /// One turn of Run: waits for the next due step or ended process and takes
  /// what is due. False once it is to stop.
  [[nodiscard]] bool Turn();
  /// Takes the step due for `pending`; false when nothing more is to come.
  [[nodiscard]] bool TakeStep(Pending& pending);
  /// Has `pending`'s windows asked to close on a thread of its own and sets
  /// its SIGTERM for the end of the close wait; false when no such thread
  /// can be started.
  [[nodiscard]] bool StartAsking(Pending& pending);
  /// The body of a close request's thread, which owns all it uses and never
  /// touches the escalator: that may be gone before the X server answers.
  /// Sends nothing once the process has ended or `deadline` has passed.
  static void AskInBackground(std::string display, ProcessId task, UniqueFd pidfd,
                              std::string proc_root, Clock::time_point deadline,
                              std::shared_ptr<CloseAsk> answer,
                              std::shared_ptr<const UniqueFd> wake);
  /// Throws TaskError when it cannot tell.
  [[nodiscard]] bool StillRunning(const Pending& pending) const;
  /// False when the process had ended or the signal failed.
  [[nodiscard]] bool Signal(const Pending& pending, int signal) const;
  void Wake();

  std::string proc_root_;
  Timing timing_;
  std::mutex mutex_;
  // An eventfd that tells the thread of new work and of close requests
  // made; shared with those requests' threads, which may outlive us.
  std::shared_ptr<const UniqueFd> wake_;
  // A list, so that entries stay in place while the thread takes their
  // steps without the lock and Add appends.
  std::list<Pending> pending_;
  bool stopping_ = false;
  std::thread thread_;
  // The thread's own, kept from turn to turn.
  std::vector<pollfd> fds_;
  std::vector<Pending*> polled_;
};
