// What the chooser's list costs: one walk of the task list grouped into
// rows by name, with 0, 1000 and 4000 extra processes of the user running.
// It runs on the chooser's own thread; this says how long the list takes
// to appear.
//
//   cmake --build build/bench --target chooser_rows_benchmark   (build/bench as
//   scripts/bench.sh configures it), then build/bench/chooser_rows_benchmark
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

#include "platform/proc/proc_task_services.h"
#include "programs/program_rows.h"

extern char** environ;

namespace {

class Helpers {
 public:
  ~Helpers() { Resize(0); }
  void Resize(std::size_t count) {
    while (pids_.size() < count) {
      const char* argv[] = {"sleep", "100000", nullptr};
      pid_t pid = -1;
      posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ);
      pids_.push_back(pid);
    }
    while (pids_.size() > count) {
      kill(pids_.back(), SIGKILL);
      waitpid(pids_.back(), nullptr, 0);
      pids_.pop_back();
    }
  }

 private:
  std::vector<pid_t> pids_;
} helpers;

void Rows(benchmark::State& state) {
  helpers.Resize(static_cast<std::size_t>(state.range(0)));
  ProcTaskServices tasks;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto read = ReadProgramRows(tasks);
    rows = read ? read->size() : 0;
    benchmark::DoNotOptimize(read);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

BENCHMARK(Rows)->Arg(0)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();
