#include "platform/proc/proc_task_services.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/ending/kill_escalator.h"
#include "platform/ending/signal_sender.h"
#include "platform/errno_error.h"
#include "platform/proc/boot_clock.h"
#include "platform/proc/proc_root.h"
#include "platform/proc/proc_stat.h"
#include "platform/proc/process_identity.h"
#include "platform/proc/read_arguments.h"
#include "platform/proc/thread_count.h"
#include "platform/proc/unique_dir.h"
#include "programs/program_name.h"

// /proc is read here rather than through a process library, which would
// read every field of every process where a walk needs one link of each.
namespace {

constexpr std::string_view kDeleted = " (deleted)";

// Every process folder of `proc`, by PID, with its inode number.
template <typename Listed>
bool ReadPids(int proc, std::vector<Listed>& pids) {
  pids.clear();
  UniqueDir dir(UniqueFd(openat(proc, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!dir.valid()) return false;
  for (;;) {
    // Only errno tells the end of the folder from a failed read, which would
    // pass a part of the list as the whole.
    errno = 0;
    dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return false;
      break;
    }
    std::int32_t pid = 0;
    const char* end = entry->d_name + strlen(entry->d_name);
    auto [ptr, ec] = std::from_chars(entry->d_name, end, pid);
    if (ec == std::errc() && ptr == end && pid > 0) pids.push_back({pid, entry->d_ino});
  }
  dir.Reset();
  std::sort(pids.begin(), pids.end());
  return true;
}

// A /proc mounted for another PID namespace numbers other processes than
// the ones a signal would reach: only ours names us as "self".
bool IsOwnProc(int proc, std::int32_t self) {
  char link[16];
  ssize_t size = readlinkat(proc, "self", link, sizeof link);
  if (size <= 0) return false;
  std::int32_t pid = 0;
  auto [ptr, ec] = std::from_chars(link, link + size, pid);
  return ec == std::errc() && ptr == link + size && pid == self;
}

void CopyModule(std::string_view name, TASKENTRY& entry) {
  name = name.substr(0, kMaxModule);
  std::memcpy(entry.szModule, name.data(), name.size());
  entry.szModule[name.size()] = '\0';
}

// The module name of a process whose executable link reads `path`: the
// file name, also once the file has been replaced.
std::string_view ModuleOfExecutable(std::string_view path) {
  if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
  std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path;
}

// Where one process's files are read: its own folder, "PID", or that of
// one of its threads, "PID/task/TID".
class ProcessFolder {
 public:
  explicit ProcessFolder(std::int32_t pid)
      : own_end_(std::to_chars(text_, text_ + kNumber, pid).ptr), end_(own_end_) {}

  void MoveToThread(std::int32_t tid) {
    constexpr std::string_view kTask = "/task/";
    char* at = std::copy(kTask.begin(), kTask.end(), own_end_);
    end_ = std::to_chars(at, at + kNumber, tid).ptr;
  }

  /// "FOLDER/leaf", for the calls relative to the /proc handle; valid until
  /// the next call.
  const char* operator()(std::string_view leaf) {
    char* at = end_;
    *at++ = '/';
    at = std::copy(leaf.begin(), leaf.end(), at);
    *at = '\0';
    return text_;
  }

 private:
  static constexpr std::ptrdiff_t kNumber = 11;
  // Two numbers, "/task/" and the longest leaf read, "cmdline".
  char text_[2 * kNumber + 16];
  char* own_end_;
  char* end_;
};

// A process whose main thread has ended (pthread_exit) while others run
// keeps that thread as a zombie, which has no executable link; the threads
// that still run have it. A process of one thread, as every kernel thread
// and plain zombie is, costs a single stat here. Moves `folder` to a
// running thread other than the main one and reads its link into `link`:
// returns the link's size, or -1 and sets errno to ENOENT where no such
// thread runs, or to EACCES where its link is refused. Throws TaskError
// where the threads cannot be listed, as passing over the process might
// pass over the target.
ssize_t ReadAnotherThreadsExecutable(int proc, std::int32_t pid, ProcessFolder& folder,
                                     char (&link)[4096]) {
  if (!HasOtherThreads(proc, pid)) {
    errno = ENOENT;
    return -1;
  }
  UniqueFd threads(openat(proc, folder("task"), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!threads.valid()) {
    if (errno == ENOENT) return -1;  // it has gone
    ThrowErrno();
  }
  alignas(dirent64) char buffer[4096];
  for (;;) {
    ssize_t size = getdents64(threads.get(), buffer, sizeof buffer);
    if (size < 0) {
      if (errno == ENOENT) return -1;  // it has gone
      ThrowErrno();
    }
    if (size == 0) break;
    for (ssize_t at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      std::int32_t tid = 0;
      const char* end = entry->d_name + std::strlen(entry->d_name);
      auto [ptr, ec] = std::from_chars(entry->d_name, end, tid);
      if (ec != std::errc() || ptr != end || tid == pid) continue;
      folder.MoveToThread(tid);
      ssize_t read = readlinkat(proc, folder("exe"), link, sizeof link);
      // ENOENT: this thread is ending too.
      if (read > 0 || errno == EACCES) return read;
    }
  }
  errno = ENOENT;
  return -1;
}

}  // namespace

ProcTaskServices::ProcTaskServices() : ProcTaskServices(Options{}) {}

ProcTaskServices::ProcTaskServices(Options options)
    : options_(std::move(options)),
      ends_(std::make_shared<Ends>()),
      escalator_(std::make_unique<KillEscalator>(
          options_.proc_root,
          KillEscalator::Timing{options_.places, options_.close_wait, options_.grace,
                                options_.question_wait},
          [ends = ends_](const HTASK& task) { TerminationOver(ends, task); },
          [ends = ends_](const HTASK& task, std::chrono::milliseconds wait) {
            Questioned(ends, task, std::chrono::ceil<std::chrono::seconds>(wait));
          })) {}

ProcTaskServices::~ProcTaskServices() = default;

bool ProcTaskServices::TaskFirst(TASKENTRY& entry) {
  list_read_ = false;
  if (entry.dwSize != sizeof(TASKENTRY)) return false;
  next_ = 0;
  // Taken before the list is read, so that whatever takes a listed PID
  // after the walk has seen it started after this moment.
  walk_moment_ = ClockTicksSinceBoot();
  self_ = getpid();
  proc_ = TryOpenProcRoot(options_.proc_root);
  if (!proc_.valid() || !IsOwnProc(proc_.get(), self_) || !ReadPids(proc_.get(), listed_)) {
    proc_.Reset();
    listed_.clear();
    return false;
  }
  // Those no longer listed have ended; both lists are in order.
  std::vector<Listed> running;
  std::set_intersection(kernel_threads_.begin(), kernel_threads_.end(), listed_.begin(),
                        listed_.end(), std::back_inserter(running));
  kernel_threads_.swap(running);
  list_read_ = true;
  return DescribeNext(entry);
}

bool ProcTaskServices::TaskNext(TASKENTRY& entry) {
  if (entry.dwSize != sizeof(TASKENTRY) || !proc_.valid()) return false;
  return DescribeNext(entry);
}

bool ProcTaskServices::DescribeNext(TASKENTRY& entry) {
  while (next_ < listed_.size()) {
    const Listed& process = listed_[next_++];
    // Never our own process: ending it would end the watch, not the target.
    if (process.pid == self_ || !DescribeProcess(process, entry)) continue;
    entry.hTask = {process.pid, walk_moment_};
    return true;
  }
  return false;
}

bool ProcTaskServices::IsKernelThread(const Listed& process) {
  char stat_text[1024];
  std::string path = std::to_string(process.pid) + "/stat";
  ProcStatRead read = ReadProcStat(proc_.get(), path.c_str(), stat_text);
  if (read.Gone()) return false;  // the look for its threads tells
  // Passing over a process that could not be read might pass over the
  // target, whose main thread may have ended.
  if (!read.stat) throw TaskError(read.Cause(path));
  if ((read.stat->flags & kPfKthread) == 0) return false;
  // /proc gives the folder of a process that could not be looked at the
  // inode number 1, which tells nothing.
  if (process.inode > 1) {
    kernel_threads_.insert(
        std::lower_bound(kernel_threads_.begin(), kernel_threads_.end(), process), process);
  }
  return true;
}

bool ProcTaskServices::DescribeProcess(const Listed& process, TASKENTRY& entry) {
  // A kernel thread met before: its folder still has the inode number it
  // had, which a process given its PID later would not.
  if (std::binary_search(kernel_threads_.begin(), kernel_threads_.end(), process)) return false;
  const std::int32_t pid = process.pid;
  ProcessFolder folder(pid);
  char link[4096];
  // Whoever may read a process's executable link may also signal it. The
  // link is refused (EACCES) for the rest: other users' processes, which
  // kill(2) then rules out, and our own non-dumpable ones, which go by the
  // kernel's short name. It is missing (ENOENT) for kernel threads, zombies,
  // processes that have gone since the list was read, and those whose main
  // thread has ended, which are read through another thread.
  ssize_t size = readlinkat(proc_.get(), folder("exe"), link, sizeof link);
  if (size < 0 && errno == ENOENT) {
    if (IsKernelThread(process)) return false;
    size = ReadAnotherThreadsExecutable(proc_.get(), pid, folder, link);
  }
  if (size > 0) {
    std::string_view module = ModuleOfExecutable({link, static_cast<std::size_t>(size)});
    // Only Wine's loaders and script interpreters cost a read more.
    char arguments[kArgumentBufferSize];
    if (NamedByArguments(module)) {
      module = ProgramName(module, ReadArguments(proc_.get(), folder("cmdline"), arguments));
    }
    CopyModule(module, entry);
    return true;
  }
  if (size < 0 && errno == EACCES && kill(pid, 0) == 0) {
    char stat_text[1024];
    const char* stat_path = folder("stat");
    ProcStatRead read = ReadProcStat(proc_.get(), stat_path, stat_text);
    if (read.Gone()) return false;
    // Passing over a process that could not be read (no descriptors or
    // memory left) would pass over the target without a word.
    if (!read.stat) throw TaskError(read.Cause(stat_path));
    if (read.stat->Dead() || (read.stat->flags & kPfKthread) != 0) return false;
    CopyModule(read.stat->comm, entry);
    return true;
  }
  return false;
}

void ProcTaskServices::TerminateApp(HTASK task, std::uint16_t /*flags*/) {
  // Never a process group, the caller's group, init, or this program: a
  // target text that this program's own name holds would end the watch.
  if (task.pid <= 1 || task.pid == getpid()) return;
  // A process already on its course keeps it: a second SIGTERM reads to
  // many programs as "quit now, without saving".
  if (escalator_->Pending(task)) return;
  // Ready before anything is taken on, so that no end is left half done.
  escalator_->Start();

  UniqueFd proc = OpenProcRoot(options_.proc_root);
  std::optional<IdentifiedProcess> target = IdentifyProcess(proc.get(), task, options_.use_pidfd);
  if (!target) return;
  // A course that a refused signal ended is reported at the next call, which
  // finds the process still there.
  if (std::optional<std::string> failure = escalator_->TakeFailure(target->id)) {
    throw TaskError(*failure);
  }
  // Signal 0 sends nothing, but a refusal shows here, where it can be
  // reported; the escalator sends the signals.
  switch (SendSignal(target->id, target->pidfd, 0)) {
    case SignalResult::kSent:
      break;
    case SignalResult::kGone:
      return;
    case SignalResult::kRefused:
      ThrowErrno();
  }
  escalator_->Add(task, target->id, std::move(target->pidfd));
}

bool ProcTaskServices::Ending(HTASK task) {
  if (escalator_->Pending(task)) return true;
  std::lock_guard lock(ends_->mutex);
  return std::any_of(ends_->told.begin(), ends_->told.end(),
                     [&](const HTASK& told) { return told.pid == task.pid; });
}

void ProcTaskServices::SetEndListener(EndListener listener) {
  std::lock_guard lock(ends_->mutex);
  ends_->listener = std::move(listener);
}

void ProcTaskServices::SetQuestionListener(QuestionListener listener) {
  std::lock_guard lock(ends_->mutex);
  ends_->questions = std::move(listener);
}

void ProcTaskServices::DeliverEndsThrough(Poster post) {
  std::lock_guard lock(ends_->mutex);
  ends_->post = std::move(post);
}

// Hands `tell` to the watch's thread, where it runs with the listener
// that `pick` chooses as it is then. `told`, where given, counts as an end
// under way until then.
template <typename Pick, typename Tell>
void ProcTaskServices::Deliver(const std::shared_ptr<Ends>& ends, Pick pick, Tell tell,
                               std::optional<HTASK> told) {
  Poster post;
  {
    std::lock_guard lock(ends->mutex);
    post = ends->post;
    if (post && told) ends->told.push_back(*told);
  }
  // Called unlocked: a poster may run the work at once, which takes the lock.
  if (!post) return;
  post([ends, pick, tell, told] {
    std::remove_cvref_t<decltype(pick(*ends))> listener;
    {
      std::lock_guard lock(ends->mutex);
      if (told) {
        auto at = std::find(ends->told.begin(), ends->told.end(), *told);
        if (at != ends->told.end()) ends->told.erase(at);
      }
      listener = pick(*ends);
    }
    if (listener) tell(listener);
  });
}

void ProcTaskServices::TerminationOver(const std::shared_ptr<Ends>& ends, const HTASK& task) {
  // Counted as under way from before the escalator stops counting it, so
  // that it counts without a gap until its report has run.
  Deliver(
      ends, [](const Ends& ends) { return ends.listener; },
      [task](const EndListener& listener) { listener(task); }, task);
}

void ProcTaskServices::Questioned(const std::shared_ptr<Ends>& ends, const HTASK& task,
                                  std::chrono::seconds wait) {
  Deliver(
      ends, [](const Ends& ends) { return ends.questions; },
      [task, wait](const QuestionListener& listener) { listener(task, wait); }, std::nullopt);
}
