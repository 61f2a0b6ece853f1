#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

/// One way of asking a program to close by itself, tied to the program's
/// exact process: a route never asks anything that it cannot tie to that
/// process, and never names a program by a name that another could take.
///
/// Routes are tried in order on the close-request thread, one at a time; a
/// route may wait, but never past the request's deadline, and its
/// connections register with the thread's ConnectionCutter, so that a
/// request given up ends every wait.

/// The process a route is to ask, and the proof it checks before each
/// request it sends.
struct CloseTarget {
  using Clock = std::chrono::steady_clock;

  std::int32_t pid = 0;
  /// Nothing is waited for, and nothing sent, after this.
  Clock::time_point deadline;
  /// True while `pid` still names the process the walk saw and its close
  /// wait is not over. Called after the route's lookup and again before
  /// each request it sends; nothing more is sent once it returns false.
  std::function<bool()> may_send;
};

/// Watches, after a close request, for a question the process asks its
/// user before it closes: a new window of its own, such as "save changes?".
class QuestionWatch {
 public:
  virtual ~QuestionWatch() = default;

  /// Becomes readable when there may be news; open while the watch lives.
  [[nodiscard]] virtual int fd() const = 0;
  enum class News {
    kNone,      ///< nothing new yet
    kQuestion,  ///< the process shows a window it did not show when asked
    kBroken,    ///< nothing more can be told
  };
  /// Takes in what has come; may wait on the server for its answers, and
  /// throws nothing. Called once before the first wait for fd(), then
  /// whenever it is readable.
  [[nodiscard]] virtual News Read() = 0;
};

/// What a route's request came to.
struct CloseAnswer {
  int asked = 0;  ///< requests that reached the process (windows asked, calls answered)
  /// Where the route can tell of questions, and something was asked.
  std::unique_ptr<QuestionWatch> questions;
};

class CloseRoute {
 public:
  virtual ~CloseRoute() = default;

  /// Asks `target` to close. `asked` is 0 when this route has no way to the
  /// process, or nothing was sent. Throws nothing: a failure asks nothing.
  [[nodiscard]] virtual CloseAnswer Ask(const CloseTarget& target) = 0;
};
