// What reading the installed applications' desktop entries costs, as the
// chooser does on its reader thread each time it opens: the first read of
// the process (printed before the table) and each read after it.
//
//   installed_apps_benchmark               the entries of this machine
//   installed_apps_benchmark --entries=N   N made-up entries in a new folder,
//                                          with translations as real ones have
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui/chooser/installed_apps.h"

namespace {

// Three data folders as a desktop has them, a tenth of the ids in two of
// them; each entry about 3 KB, most of it translations.
void MakeEntries(int count) {
  std::string root = std::filesystem::temp_directory_path() / "tarvok-apps-XXXXXX";
  if (mkdtemp(root.data()) == nullptr) std::exit(1);
  const char* folders[] = {"/home", "/local", "/system"};
  const char* execs[] = {"env FOO=1 sh -c true %U", "sh -c 'exec true' %f",
                         "/usr/bin/env --chdir=/ true %F", "true --name %c"};
  for (const char* folder : folders)
    std::filesystem::create_directories(root + folder + "/applications");
  for (int i = 0; i < count; ++i) {
    const char* folder = folders[i % 10 == 0 ? 0 : 1 + i % 2];
    std::ofstream entry(root + folder + "/applications/org.example.App" + std::to_string(i) +
                        ".desktop");
    entry << "[Desktop Entry]\nType=Application\nName=App " << i << "\n";
    for (const char* lang : {"de", "fr", "es", "it", "pt_BR", "ru", "ja", "zh_CN", "pl", "nl",
                             "sv", "fi", "cs", "hu", "tr",    "ko", "uk", "da",    "nb", "el"}) {
      entry << "Name[" << lang << "]=App " << i << " (" << lang << ")\n";
      entry << "Comment[" << lang << "]=Does the work of application number " << i
            << " in the language " << lang << "\n";
    }
    entry << "Exec=" << execs[i % 4] << "\nIcon=org.example.App" << i
          << "\nCategories=Utility;\nStartupWMClass=app" << i << "\n";
    if (i % 7 == 0) entry << "NoDisplay=true\n";
  }
  setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
  setenv("XDG_DATA_DIRS", (root + "/local:" + root + "/system").c_str(), 1);
  std::printf("%d entries in %s\n", count, root.c_str());
}

void Read(benchmark::State& state) {
  std::size_t apps = 0;
  for (auto _ : state) {
    auto read = ReadInstalledApps();
    apps = read.size();
    benchmark::DoNotOptimize(read);
  }
  state.counters["apps"] = static_cast<double>(apps);
}

}  // namespace

BENCHMARK(Read)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--entries=", 10) == 0) MakeEntries(std::atoi(argv[i] + 10));
  }
  auto start = std::chrono::steady_clock::now();
  std::size_t apps = ReadInstalledApps().size();
  std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - start;
  std::printf("first read: %.2f ms, %zu applications\n", first.count(), apps);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
