// How much one look at the task list costs, against the least any lookup by
// executable name can do and against running pgrep, with 0, 1000 and 4000
// extra processes of the user running.
//
//   scripts/bench.sh
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "walks.h"

// Declared by hand because the spawned programs are given this process's environment.
extern char** environ;

namespace {

pid_t Spawn(std::vector<const char*> argv) {
  // posix_spawnp needs a null pointer after the last argument; the vector is taken by value, so
  // the caller's list stays as it was.
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ);
  return pid;
}

// The extra processes; resized to what each benchmark asks for.
class Helpers {
 public:
  // The one instance is static, so the sleepers are killed when the benchmark exits normally.
  ~Helpers() { Resize(0); }
  // Starts or ends only the difference: going from 1000 to 4000 spawns 3000 more, and asking for
  // the same count again does nothing.
  void Resize(std::size_t count) {
    while (pids_.size() < count) pids_.push_back(Spawn({"sleep", "100000"}));
    while (pids_.size() > count) {
      kill(pids_.back(), SIGKILL);
      // Reaping matters for the figures: a killed child that is not waited for stays in /proc as a
      // zombie and would still be counted and walked.
      waitpid(pids_.back(), nullptr, 0);
      pids_.pop_back();
    }
  }

 private:
  std::vector<pid_t> pids_;
} helpers;

std::size_t CountProcesses() {
  std::size_t count = 0;
  DIR* dir = opendir("/proc");
  while (dirent* entry = readdir(dir)) {
    // Process folders are named by PID, which never starts with 0; entries such as "self" or
    // "meminfo" are skipped.
    if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') ++count;
  }
  closedir(dir);
  return count;
}

void Prepare(benchmark::State& state) {
  // Resized before counting, so that the counter includes the helpers. Both happen ahead of the
  // timed loop.
  helpers.Resize(static_cast<std::size_t>(state.range(0)));
  state.counters["processes"] = static_cast<double>(CountProcesses());
}

void Finish(benchmark::State& state) {
  // Items are processes looked at: 10 walks over 1200 processes make 12000, so the items rate is
  // processes per second.
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(state.counters["processes"].value));
}

void Ours(benchmark::State& state) {
  Prepare(state);
  ProcTaskServices tasks;
  for (auto _ : state) {
    benchmark::DoNotOptimize(OurWalk(tasks));
  }
  Finish(state);
}

void Reference(benchmark::State& state) {
  Prepare(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReferenceWalk());
  }
  Finish(state);
}

// What a shell loop around pgrep pays for one look.
void Pgrep(benchmark::State& state) {
  Prepare(state);
  for (auto _ : state) {
    pid_t pid = Spawn({"pgrep", "-x", kNoSuchTarget});
    // Waiting inside the loop makes the time cover pgrep's whole run, and leaves no zombie for the
    // next run to walk.
    waitpid(pid, nullptr, 0);
  }
  Finish(state);
}

// Prints the ratios the numbers are judged by, after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A name such as "Ours/1000/min_time:1.000" gives the kind "Ours" and the rest
      // "1000/min_time:1.000", of which std::stoi reads 1000 and stops at the slash.
      std::string name = run.benchmark_name();
      std::string kind = name.substr(0, name.find('/'));
      std::string extra = name.substr(name.find('/') + 1);
      auto processes = run.counters.find("processes");
      rows_[std::stoi(extra)][kind] = run.GetAdjustedRealTime();
      // The kinds of one size share this entry, so the last one reported sets the process count
      // that the table divides by.
      processes_[std::stoi(extra)] = processes->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\n| extra processes | processes | ours per walk | ours per process | reference per walk "
        "| pgrep per run | ours / reference | pgrep / ours |\n"
        "|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (auto& [extra, times] : rows_) {
      double ours = times["Ours"], reference = times["Reference"], pgrep = times["Pgrep"];
      double processes = processes_[extra];
      // Times are in the benchmarks' unit, microseconds.
      std::printf("| %d | %.0f | %.0f µs | %.2f µs | %.0f µs | %.0f µs | %.2f | %.1f |\n", extra,
                  processes, ours, ours / processes, reference, pgrep, ours / reference,
                  pgrep / ours);
    }
  }

 private:
  std::map<int, std::map<std::string, double>> rows_;
  std::map<int, double> processes_;
};

}  // namespace

int main(int argc, char** argv) {
  // Size is the outer loop so that, in registration order, the three kinds run against the same
  // helpers and the set only grows.
  for (int extra : {0, 1000, 4000}) {
    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> kinds[] = {
        {"Ours", Ours}, {"Reference", Reference}, {"Pgrep", Pgrep}};
    for (auto [name, function] : kinds) {
      benchmark::RegisterBenchmark(name, function)
          ->Arg(extra)
          ->Unit(benchmark::kMicrosecond)
          ->MinTime(1.0);
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
