// Ending targets that have X11 windows: the close request comes first, and
// the signals only after the wait.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/proc/boot_clock.h"
#include "platform/proc/proc_task_services.h"
#include "platform/x11/x11_close.h"
#include "support/child_process.h"
#include "support/sigterm_counter.h"
#include "support/x_server.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

bool FileHolds(const std::filesystem::path& path, const std::string& text) {
  return FileText(path).find(text) != std::string::npos;
}

// The handle a walk begun now gives: ChildProcess waits until one may end it.
HTASK HandleAsOfNow(const ChildProcess& child) { return {child.pid(), ClockTicksSinceBoot()}; }

class X11TargetTest : public ::testing::Test {
 protected:
  ProcTaskServices::Options Timing(milliseconds close_wait, milliseconds grace,
                                   bool use_pidfd = true) {
    return {.places = {.display = server.display(), .session_bus = "", .sway_socket = ""},
            .close_wait = close_wait,
            .grace = grace,
            .use_pidfd = use_pidfd};
  }

  // Our client, ignoring close requests, with its window mapped.
  std::unique_ptr<ChildProcess> StartClient(const std::filesystem::path& log,
                                            bool ignore_sigterm = false) {
    auto client = std::make_unique<ChildProcess>(
        X11_TEST_CLIENT, ChildProcess::Options{.ignore_sigterm = ignore_sigterm,
                                               .args = {"--ignore-close"},
                                               .env = {server.DisplayEnv()},
                                               .output = log});
    EXPECT_TRUE(PollUntil(kEventBound, [&] { return FileHolds(log, "ready"); }));
    return client;
  }

  TempDir dir;
  XServer server{XServer::Manager::kNone, dir};
};

// Without a pidfd an ended process is noticed only when its next step is
// due, and the services wait for that as they go: so this long wait, which
// proves that no signal follows the close, is tried with a pidfd only.
TEST_F(X11TargetTest, ClosesAClockThroughItsWindowWithoutASignal) {
  ChildProcess clock(dir.HelperExecutable("tarvok-test-xclock", "/usr/bin/xclock"),
                     {.args = {}, .env = {server.DisplayEnv()}});
  ASSERT_TRUE(PollUntil(kEventBound,
                        [&] { return !WindowsToClose(server.display(), clock.pid()).empty(); }));
  ProcTaskServices tasks(Timing(seconds(30), seconds(30)));
  tasks.TerminateApp(HandleAsOfNow(clock), NO_UAE_BOX);
  EXPECT_EQ(clock.Reap(kEventBound), 0) << "ended by a signal, or not at all";
  EXPECT_EQ(clock.exit_code(), 0);
}

// Tested with pidfds and as on a kernel without them.
class TerminateAppX11Test : public X11TargetTest, public ::testing::WithParamInterface<bool> {
 protected:
  ProcTaskServices::Options Timing(milliseconds close_wait, milliseconds grace) {
    return X11TargetTest::Timing(close_wait, grace, GetParam());
  }
};

TEST_P(TerminateAppX11Test, SignalsATargetThatIgnoresTheRequestOnlyAfterTheWait) {
  struct Case {
    bool ignore_sigterm;
    int signal;
    milliseconds earliest;  // after the request
  };
  const milliseconds wait(1000), grace(1000);
  const Case cases[] = {{false, SIGTERM, wait}, {true, SIGKILL, wait + grace}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    std::filesystem::path log = dir.path() / ("client" + std::to_string(c.signal) + ".log");
    auto client = StartClient(log, c.ignore_sigterm);
    ProcTaskServices tasks(Timing(wait, grace));
    auto asked = Clock::now();
    tasks.TerminateApp(HandleAsOfNow(*client), NO_UAE_BOX);
    EXPECT_EQ(client->Reap(kEventBound), c.signal);
    EXPECT_GE(Clock::now() - asked, c.earliest) << "the signal came before its time";
    EXPECT_TRUE(FileHolds(log, "WM_DELETE_WINDOW")) << "not asked to close first";
  }
}

TEST_P(TerminateAppX11Test, SignalsATargetWithNoWindowOrNoDisplayAtOnce) {
  for (bool display : {true, false}) {
    SCOPED_TRACE(display ? "no window" : "no display");
    ChildProcess target(dir.HelperExecutable("tarvok-helper-windowless"));
    auto options = Timing(seconds(60), milliseconds(500));
    if (!display) options.places.display.clear();
    ProcTaskServices tasks(options);
    tasks.TerminateApp(HandleAsOfNow(target), NO_UAE_BOX);
    EXPECT_EQ(target.Reap(kEventBound), SIGTERM) << "waited for a close that was never asked";
  }
}

TEST_P(TerminateAppX11Test, EndsAnotherTargetWhileOneWaitsToClose) {
  const milliseconds wait(3000);
  auto waiting = StartClient(dir.path() / "waiting.log");
  ChildProcess windowless(dir.HelperExecutable("tarvok-helper-windowless"));
  ProcTaskServices tasks(Timing(wait, seconds(1)));
  auto asked = Clock::now();
  tasks.TerminateApp(HandleAsOfNow(*waiting), NO_UAE_BOX);
  EXPECT_TRUE(PollUntil(kEventBound,
                        [&] { return FileHolds(dir.path() / "waiting.log", "WM_DELETE_WINDOW"); }));
  tasks.TerminateApp(HandleAsOfNow(windowless), NO_UAE_BOX);
  EXPECT_EQ(windowless.Reap(kEventBound), SIGTERM);
  // Measured from the request, so that however long the work above took,
  // only a wait cut short comes too early.
  EXPECT_EQ(waiting->Reap(kEventBound), SIGTERM);
  EXPECT_GE(Clock::now() - asked, wait) << "the first target's wait was cut short";
}

// A server that has stopped answering (stopped, grabbed, or across a dead
// link) must hold up neither the signals nor the services' end.
TEST_P(TerminateAppX11Test, SignalsOnTimeAndGoesWhileTheXServerDoesNotAnswer) {
  const milliseconds wait(1000);
  for (bool signal_first : {true, false}) {
    SCOPED_TRACE(signal_first ? "the SIGTERM, then going" : "going at once");
    ChildProcess target(dir.HelperExecutable("tarvok-helper-hung-server"));
    auto tasks = std::make_unique<ProcTaskServices>(Timing(wait, seconds(1)));
    server.Freeze();
    auto asked = Clock::now();
    tasks->TerminateApp(HandleAsOfNow(target), NO_UAE_BOX);
    std::optional<int> signal;
    if (signal_first) signal = target.Reap(kEventBound);
    // Going waits for the SIGTERM alone. It goes aside, so that a wait on
    // the server shows as a failure, which thawing the server then ends.
    auto gone = std::async(std::launch::async, [&] { tasks.reset(); });
    bool went = gone.wait_for(kEventBound) == std::future_status::ready;
    if (!signal_first && went) signal = target.Reap(kEventBound);
    auto signalled = Clock::now();
    server.Thaw();
    gone.wait();
    EXPECT_TRUE(went) << "going waited on the X server";
    EXPECT_EQ(signal, SIGTERM);
    EXPECT_GE(signalled - asked, wait) << "the close wait was cut short";
  }
}

// How many entries the folder at `path` has: /proc/self/task for threads,
// /proc/self/fd for descriptors.
std::size_t EntriesOf(const std::filesystem::path& path) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path)) ++count;
  return count;
}

// Ends after ends while the server is stuck: however many wait, the close
// requests cost one thread and one connection, and every target still gets
// its one SIGTERM on time and then SIGKILL.
TEST_P(TerminateAppX11Test, AStuckServerCostsOneThreadAndOneConnectionHoweverManyEnds) {
  constexpr int kTargets = 20;
  const milliseconds wait(500), grace(500);
  std::vector<std::unique_ptr<CountingTarget>> targets;
  for (int i = 0; i < kTargets; ++i) {
    targets.push_back(std::make_unique<CountingTarget>(dir, "tarvok-stuck-" + std::to_string(i)));
  }
  auto tasks = std::make_unique<ProcTaskServices>(Timing(wait, grace));
  server.Freeze();
  // A sanitizer's runtime starts a thread of its own with the first thread
  // made: that one comes before the count.
  std::thread([] {}).join();
  const std::size_t threads = EntriesOf("/proc/self/task");
  const std::size_t fds = EntriesOf("/proc/self/fd");
  std::size_t most_threads = threads, most_fds = fds;
  auto sample = [&] {
    most_threads = std::max(most_threads, EntriesOf("/proc/self/task"));
    most_fds = std::max(most_fds, EntriesOf("/proc/self/fd"));
  };
  std::vector<Clock::time_point> asked;
  for (auto& target : targets) {
    asked.push_back(Clock::now());
    tasks->TerminateApp(HandleAsOfNow(target->process()), NO_UAE_BOX);
    sample();
  }
  // Going waits for the ends, never for the server.
  auto gone = std::async(std::launch::async, [&] { tasks.reset(); });
  while (gone.wait_for(milliseconds(20)) != std::future_status::ready &&
         Clock::now() - asked.back() < kEventBound) {
    sample();
  }
  bool went = gone.wait_for(milliseconds(0)) == std::future_status::ready;
  server.Thaw();
  gone.wait();
  EXPECT_TRUE(went) << "going waited on the X server";
  // The escalator's thread, the one asking windows to close and the one
  // going runs on; a socket and our own copy of it, the escalator's
  // eventfd, a /proc handle on each of the two threads, and the pidfd of
  // each pending end.
  EXPECT_LE(most_threads, threads + 3);
  EXPECT_LE(most_fds, fds + 5 + (GetParam() ? kTargets : 0));
  for (int i = 0; i < kTargets; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(targets[i]->process().Reap(kEventBound), SIGKILL);
    auto sigterms = targets[i]->Sigterms();
    ASSERT_EQ(sigterms.size(), 1u);
    EXPECT_GE(sigterms[0] - asked[i], wait) << "the close wait was cut short";
  }
}

INSTANTIATE_TEST_SUITE_P(Pidfd, TerminateAppX11Test, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "pidfd" : "kill"; });

// A target that answers the close request with a dialog of its own (as
// "save changes?" is) gets the question's wait from the dialog on, and its
// user is told once; one that shows nothing keeps the close wait. With and
// without a window manager, which maps the dialog's frame, not the dialog.
class X11QuestionTest : public ::testing::TestWithParam<XServer::Manager> {
 protected:
  TempDir dir;
  XServer server{GetParam(), dir};
};

TEST_P(X11QuestionTest, ADialogAfterTheRequestGetsTheQuestionsWaitAndOneNotice) {
  const milliseconds question_wait(6000);
  for (bool asks : {true, false}) {
    SCOPED_TRACE(asks ? "a dialog" : "no dialog");
    // A target that asks has a close wait that can only run out once the
    // waits below have failed, so that only the question's wait can end it,
    // however long the dialog takes to come.
    const milliseconds close_wait = asks ? 2 * kEventBound : seconds(3);
    std::filesystem::path log = dir.path() / (asks ? "asks.log" : "silent.log");
    ChildProcess client(X11_TEST_CLIENT, {.args = {asks ? "--ask-on-close" : "--ignore-close"},
                                          .env = {server.DisplayEnv()},
                                          .output = log});
    ASSERT_TRUE(PollUntil(kEventBound, [&] { return FileHolds(log, "ready"); }));
    std::mutex mutex;
    std::vector<std::function<void()>> posted;  // run here, as the watch's thread would
    std::vector<seconds> told;
    ProcTaskServices tasks(
        {.places = {.display = server.display(), .session_bus = "", .sway_socket = ""},
         .close_wait = close_wait,
         .grace = seconds(5),
         .question_wait = question_wait});
    tasks.SetQuestionListener([&](HTASK, seconds wait) { told.push_back(wait); });
    tasks.DeliverEndsThrough([&](std::function<void()> work) {
      std::lock_guard lock(mutex);
      posted.push_back(std::move(work));
    });
    auto asked = Clock::now();
    tasks.TerminateApp(HandleAsOfNow(client), NO_UAE_BOX);
    EXPECT_EQ(client.Reap(kEventBound), SIGTERM);
    auto ended = Clock::now();
    EXPECT_EQ(FileHolds(log, "dialog"), asks);
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(mutex);
      work.swap(posted);
    }
    for (auto& item : work) item();
    if (asks) {
      EXPECT_GE(ended - asked, question_wait) << "the question's wait was cut short";
      EXPECT_EQ(told, std::vector<seconds>{seconds(6)});
    } else {
      EXPECT_TRUE(told.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Manager, X11QuestionTest,
                         ::testing::Values(XServer::Manager::kNone, XServer::Manager::kOpenbox),
                         [](const auto& info) {
                           return info.param == XServer::Manager::kNone ? "bare" : "openbox";
                         });

}  // namespace
