/*
 * Runs the history store against a real folder in a temporary directory and compares the exact
 * bytes of the file it leaves. Each test may plant a file first, then adds days through a store
 * whose complaints land in the fixture's list. What counts is the file's text, how many complaints
 * there were and, in two tests, what the reader makes of the folder.
 */
#include "platform/state/history_file_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "platform/unique_fd.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr local_days kToday = local_days(year_month_day(year(2026), month(12), day(24)));

class HistoryFileStoreTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return dir.path() / "state" / "tarvok"; }
  fs::path File() const { return Folder() / "history.tsv"; }
  FileUsageStore MakeStore() {
    return FileUsageStore(Folder().string(),
                          [this](const std::string& line) { complaints.push_back(line); });
  }
  // The mode is set outright, because create_directories alone would leave it to the umask.
  void Put(const std::string& text) {
    fs::create_directories(Folder());
    fs::permissions(Folder(), fs::perms::owner_all);
    PutFile(File(), text);
  }

  TempDir dir;
  std::vector<std::string> complaints;
};

TEST_F(HistoryFileStoreTest, WritesAddAndPruneOldDays) {
  Put("date\ttext\tseconds\tends\n2025-11-18\tpad\t5\t0\n2025-11-19\tpad\t7\t0\n"
      "2026-12-24\tpad\t10\t1\n");
  {
    FileUsageStore store = MakeStore();
    // The kept line for pad becomes 10 + 50 = 60 seconds and 1 + 1 = 2 ends. 2025-11-18 is 401
    // days back and goes. The tab inside the name is written as a backslash and a t, so it cannot
    // pass for a column break.
    store.Add({{kToday, "pad", 50, 1}, {kToday, "my\tgame", 3, 0}}, kToday);
  }
  // 2025-11-19 is 400 days before the 24th of December 2026.
  EXPECT_EQ(FileText(File()),
            "date\ttext\tseconds\tends\n2025-11-19\tpad\t7\t0\n2026-12-24\tmy\\tgame\t3\t0\n"
            "2026-12-24\tpad\t60\t2\n");
  HistoryRead read = ReadHistoryFile(Folder().string());
  EXPECT_EQ(read.problem, "");
  ASSERT_EQ(read.lines.size(), 3u);
  EXPECT_EQ(read.lines[1].text, "my\tgame");
  EXPECT_TRUE(complaints.empty());
}

TEST_F(HistoryFileStoreTest, ADamagedFileIsSetAsideWithOneLine) {
  Put("date\ttext\tseconds\tends\n2026-12-24\tpad\tmany\t1\n");
  {
    FileUsageStore store = MakeStore();
    store.Add({{kToday, "pad", 50, 0}}, kToday);
    // Adds to the fresh history, 50 + 5 = 55, and must not complain again.
    store.Add({{kToday, "pad", 5, 0}}, kToday);
  }
  EXPECT_EQ(FileText(File()), "date\ttext\tseconds\tends\n2026-12-24\tpad\t55\t0\n");
  EXPECT_EQ(FileText(File().string() + ".bad"),
            "date\ttext\tseconds\tends\n2026-12-24\tpad\tmany\t1\n");
  ASSERT_EQ(complaints.size(), 1u);
  EXPECT_EQ(complaints[0], "tarvok: cannot use the usage history " + File().string() +
                               ": line 2 is damaged; it is set aside as " + File().string() +
                               ".bad and the history starts afresh");
}

TEST_F(HistoryFileStoreTest, AWriteWhileAnotherHoldsTheLockWaitsForTheNext) {
  FileUsageStore store = MakeStore();
  store.Add({{kToday, "pad", 1, 0}}, kToday);
  {
    // flock locks belong to the open file, so this second descriptor shuts the store out even
    // within one process. Closing it at the brace frees the lock.
    UniqueFd held(::open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    store.Add({{kToday, "pad", 20, 1}}, kToday);
    EXPECT_EQ(FileText(File()), "date\ttext\tseconds\tends\n2026-12-24\tpad\t1\t0\n");
  }
  // Carries the held-back change along: 1 + 20 + 300 = 321 seconds, and the one end from the
  // blocked call.
  store.Add({{kToday, "pad", 300, 0}}, kToday);
  EXPECT_EQ(FileText(File()), "date\ttext\tseconds\tends\n2026-12-24\tpad\t321\t1\n");
  ASSERT_EQ(complaints.size(), 1u);
  EXPECT_NE(complaints[0].find("another program holds its lock"), std::string::npos);
}

TEST_F(HistoryFileStoreTest, NoFileIsAnEmptyHistory) {
  HistoryRead read = ReadHistoryFile(Folder().string());
  EXPECT_TRUE(read.lines.empty());
  EXPECT_EQ(read.problem, "");
}

}  // namespace
