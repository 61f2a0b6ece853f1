/*
 * Checks how rest records are named, formatted, parsed and kept on disk, with real files, locks
 * and child processes. Reads and writes alike go through the store's Update, so a plain read can
 * also bring an earlier unwritten change to the file. The tests compare three things: the record
 * Update returns, the text of the file, and the complaints gathered by the fixture. The later
 * tests make writing fail, kill a writer midway, let two processes compete and hold the lock from
 * outside; in each the record must stay whole and no change may be lost.
 */
#include "platform/state/rest_file_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <set>

#include "support/child_process.h"
#include "support/test_data.h"
#include "watch/clock.h"

namespace {

namespace fs = std::filesystem;

// Tells whether a file was written again: a replacement made beside the old file has another inode
// number, even when its text is the same. Gives 0 when the path cannot be read.
ino_t Inode(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

const std::string kBoot = "3f1c2a9e-5b7d-4e21-9c0a-6d8e2f4b1a73";
// The three moments agree with each other: wall time less the second count is 1798110000 in each,
// as it must be within one boot with an unchanged wall clock.
const RestRecord kRecord{754, Moment{1798113600, 3600, kBoot}, Moment{1798113000, 3000, kBoot},
                         Moment{1798120800, 10800, kBoot}};

class RestFileStoreTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return dir.path() / "state" / "tarvok"; }
  fs::path File(std::string_view target = "pad") const { return Folder() / StateFileName(target); }
  FileRestStore MakeStore() {
    return FileRestStore(Folder().string(),
                         [this](const std::string& line) { complaints.push_back(line); });
  }
  // Overwrites the whole record inside Update and returns what the store then holds, whether or
  // not it reached the file.
  static RestRecord Set(RestStore& store, const RestRecord& record,
                        std::string_view target = "pad") {
    return store.Update(target, [&](RestRecord& kept) { kept = record; });
  }
  // A read is an Update that changes nothing. It still takes the store's full path, so it can
  // complain, set a bad file aside or write a change left over from before.
  static RestRecord Get(RestStore& store, std::string_view target = "pad") {
    return store.Update(target, [](RestRecord&) {});
  }

  TempDir dir;
  std::vector<std::string> complaints;
};

// Letters, digits, hyphen and underscore stay as they are; other bytes become a percent sign and
// two upper-case hex digits. The percent sign is itself escaped, which keeps "a.b" (a%2Eb) apart
// from the literal text "a%2Eb" (a%252Eb).
TEST(StateFileName, IsSafeAndDiffersForEveryText) {
  EXPECT_EQ(StateFileName("supertux"), "supertux.rest");
  EXPECT_EQ(StateFileName("Note_pad-2"), "Note_pad-2.rest");
  EXPECT_EQ(StateFileName("a.b"), "a%2Eb.rest");
  EXPECT_EQ(StateFileName("a%2Eb"), "a%252Eb.rest");
  EXPECT_EQ(StateFileName("../x y"), "%2E%2E%2Fx%20y.rest");
  EXPECT_EQ(StateFileName("caf\xc3\xa9"), "caf%C3%A9.rest");

  // Escaped in full, these 255 bytes would take 765 characters, far over the 255 a file name may
  // have. The name has to be shortened, yet long_a and long_b, which differ in their last byte
  // alone, must still get different names.
  const std::string long_a(255, '\xe9');
  std::string long_b = long_a;
  long_b.back() = 'x';
  const std::string texts[] = {"pad", "PAD",  "pad.rest", "pad%",
                               "%25", long_a, long_b,     long_a.substr(0, 100)};
  std::set<std::string> names;
  for (const std::string& text : texts) {
    std::string name = StateFileName(text);
    SCOPED_TRACE(name);
    EXPECT_LE(name.size() + 4, 255u) << "room for the .bad and .tmp suffixes";
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                     "0123456789-_%~."),
              std::string::npos);
    names.insert(name);
  }
  // A set drops duplicates, so an equal count means that no two texts share a file.
  EXPECT_EQ(names.size(), std::size(texts));
}

TEST(ParseRestRecord, ReadsWhatFormatWrites) {
  using namespace std::chrono;
  // Covers the edges of what may be kept: absent moments, zero counts, an empty boot ID and values
  // exactly at kLatestKeptSeconds. The target has a space in it, which must survive the round trip
  // too.
  const RestRecord records[] = {
      {60, Moment{7, 1, ""}, Moment{8, 2, kBoot}, Moment{9, 3, "ab"},
       local_days(year(2027) / 2 / 28), Moment{1798113600, 3600, kBoot}},
      {},
      kRecord,
      {0, std::nullopt, Moment{5, 0, ""}, std::nullopt},
      {kLatestKeptSeconds, Moment{kLatestKeptSeconds, 0, "a"},
       Moment{kLatestKeptSeconds, kLatestKeptSeconds, kBoot}, Moment{0, 0, kBoot}}};
  for (const RestRecord& record : records) {
    std::string why;
    EXPECT_EQ(ParseRestRecord(FormatRestRecord("a b", record), "a b", why), record) << why;
  }
  // Compared with a stored file, since a round trip alone would not notice a change made to writer
  // and reader together.
  EXPECT_EQ(FormatRestRecord("pad", kRecord), TestData("platform/state/data/pad.rest"));
  RestRecord renewed = kRecord;
  renewed.renewed = local_days(year(2026) / 3 / 29);
  renewed.day_clock = Moment{1798113600, 3600, "0b6e2f4c"};
  // Without the two values the text ends in "renewed -" and "day-clock -", which with their line
  // ends are 10 + 12 = 22 characters. Cutting there leaves just the two lines that changed.
  EXPECT_EQ(FormatRestRecord("pad", renewed).substr(FormatRestRecord("pad", kRecord).size() - 22),
            "renewed 2026-03-29\nday-clock 1798113600 3600 0b6e2f4c\n");
  // The first version's times, of no known boot; the lines in any order, a
  // time left out.
  std::string why;
  EXPECT_EQ(ParseRestRecord(TestData("platform/state/data/pad-version-1.rest"), "pad", why),
            (RestRecord{754, Moment{1798113600, 0, ""}, Moment{1798113000, 0, ""},
                        Moment{1798120800, 0, ""}}))
      << why;
  EXPECT_EQ(ParseRestRecord("tarvok rest 2\nused 3\ntarget pad\nlast-seen 9 4 ab\n", "pad", why),
            (RestRecord{3, std::nullopt, Moment{9, 4, "ab"}, std::nullopt}))
      << why;
}

TEST(ParseRestRecord, ADamagedDayIsADamagedFile) {
  // Among these are a day the calendar lacks, a month of one digit, a day before 1970, a boot ID
  // in upper case, a negative count, missing values and a key given twice.
  const char* damaged[] = {"renewed 2026-02-30",
                           "renewed 2026-3-29",
                           "renewed 1969-12-31",
                           "renewed x",
                           "renewed",
                           "day-clock 1 2",
                           "day-clock 1 2 ABC",
                           "day-clock -1 2 ab",
                           "renewed -\nrenewed -",
                           "day-clock -\nday-clock -"};
  for (const char* line : damaged) {
    SCOPED_TRACE(line);
    std::string text = FormatRestRecord("pad", kRecord);
    // Replaces everything from the renewed line to the end, so the day-clock line goes as well. A
    // line left out is allowed, so the planted line is the one thing wrong with the text.
    text.replace(text.rfind("renewed"), std::string::npos, std::string(line) + "\n");
    std::string why;
    EXPECT_EQ(ParseRestRecord(text, "pad", why), std::nullopt);
    EXPECT_EQ(why, "it is damaged");
  }
}

TEST_F(RestFileStoreTest, KeepsTheRecordAcrossStoresAndWritesOnlyAChange) {
  {
    FileRestStore store = MakeStore();
    EXPECT_EQ(Get(store), RestRecord());
    EXPECT_FALSE(fs::exists(File())) << "nothing to keep, nothing written";
    EXPECT_EQ(Set(store, kRecord), kRecord);
  }
  struct stat info {};
  ASSERT_EQ(::stat(Folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(File().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(FileText(File()), FormatRestRecord("pad", kRecord));

  // A second store with nothing in memory, so the record it returns must come from the file.
  FileRestStore store = MakeStore();
  ino_t written = Inode(File());
  EXPECT_EQ(Get(store), kRecord);
  EXPECT_EQ(Set(store, kRecord), kRecord);
  EXPECT_EQ(Inode(File()), written) << "an unchanged record was written again";
  RestRecord changed = kRecord;
  // Clearing a field counts as a change, so this one has to be written.
  changed.rest_until.reset();
  EXPECT_EQ(Set(store, changed), changed);
  EXPECT_NE(Inode(File()), written);
  EXPECT_EQ(Get(store, "other"), RestRecord()) << "each text has its own record";
  EXPECT_EQ(fs::directory_iterator(Folder())->path(), File()) << "no file but the record";
  EXPECT_TRUE(complaints.empty());
}

TEST_F(RestFileStoreTest, ABadFileIsToldSetAsideAndStartedAfresh) {
  // A fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(22);
  std::string noise(300, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string good = FormatRestRecord("pad", kRecord);
  // One way to spoil the file: `make` plants it at the given path, and `why` is a part of the
  // reason that must be told. For the random bytes that part is just "it is", as they may fail at
  // more than one check.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* why;
  };
  const Case cases[] = {
      {"cut short", [&](const fs::path& p) { PutFile(p, good.substr(0, good.size() / 2)); },
       "it is cut short"},
      {"empty", [&](const fs::path& p) { PutFile(p, ""); }, "it is empty"},
      {"random bytes", [&](const fs::path& p) { PutFile(p, noise); }, "it is"},
      {"a newer version",
       [&](const fs::path& p) { PutFile(p, TestData("platform/state/data/newer-version.rest")); },
       "it was written by a newer version"},
      {"a bad number",
       [&](const fs::path& p) { PutFile(p, good.substr(0, 30) + "x" + good.substr(30)); },
       "it is damaged"},
      {"a time out of all reason",
       [&](const fs::path& p) {
         // FormatRestRecord writes such a value without objecting; the range is checked when the
         // text is parsed. The smallest 64-bit number would overflow as soon as something was
         // subtracted from it.
         RestRecord record = kRecord;
         record.last_seen = Moment{std::numeric_limits<std::int64_t>::min(), 0, ""};
         PutFile(p, FormatRestRecord("pad", record));
       },
       "it is damaged"},
      {"a rest far past what the sums hold",
       [&](const fs::path& p) { PutFile(p, TestData("platform/state/data/rest-too-far.rest")); },
       "it is damaged"},
      {"a time a second past the latest kept",
       [&](const fs::path& p) {
         RestRecord record = kRecord;
         // The wall time is a good one; the second count alone is over the limit. The limit itself
         // is accepted, as the round trip test shows.
         record.timing_since = Moment{1798113600, kLatestKeptSeconds + 1, kBoot};
         PutFile(p, FormatRestRecord("pad", record));
       },
       "it is damaged"},
      {"a count of seconds past the longest kept",
       [&](const fs::path& p) {
         RestRecord record = kRecord;
         record.used_seconds = kLatestKeptSeconds + 1;
         PutFile(p, FormatRestRecord("pad", record));
       },
       "it is damaged"},
      {"a line twice", [&](const fs::path& p) { PutFile(p, good + "used 3\n"); }, "it is damaged"},
      {"a line of no known key", [&](const fs::path& p) { PutFile(p, good + "allowance 3\n"); },
       "it is damaged"},
      {"a boot ID of other characters",
       [&](const fs::path& p) {
         RestRecord record = kRecord;
         // A boot ID is limited to certain characters, and dots and slashes are not among them.
         // The record must have a rest_until here, as kRecord does, for it to be reached through
         // the arrow.
         record.rest_until->boot_id = "../x";
         PutFile(p, FormatRestRecord("pad", record));
       },
       "it is damaged"},
      {"another text's", [&](const fs::path& p) { PutFile(p, FormatRestRecord("pod", kRecord)); },
       "it belongs to another text"},
      {"unreadable: a folder", [](const fs::path& p) { fs::create_directory(p); },
       "it is not a regular file"},
      {"unreadable: a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder, so that a .bad file from the one before cannot
    // satisfy the checks.
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    // A folder that others may write to is refused as a whole, and a loose umask would make one.
    // The mode is therefore set, so that the file is what gets judged.
    fs::permissions(Folder(), fs::perms(0700));
    c.make(File());
    complaints.clear();
    FileRestStore store = MakeStore();

    EXPECT_EQ(Get(store), RestRecord());
    ASSERT_EQ(complaints.size(), 1u);
    // rfind with position 0 matches at the start alone, so this asks whether the line begins with
    // the text.
    EXPECT_EQ(complaints[0].rfind("tarvok: cannot use the state file " + File().string() + ": ", 0),
              0u)
        << complaints[0];
    EXPECT_NE(complaints[0].find(c.why), std::string::npos) << complaints[0];
    // symlink_status looks at the name itself and opens nothing, which suits the folder and the
    // FIFO among the cases as well as plain files.
    EXPECT_TRUE(fs::exists(fs::symlink_status(File().string() + ".bad")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(File())));

    // The name is free again after the move, so the next change is written as a normal file and
    // brings no second complaint.
    EXPECT_EQ(Set(store, kRecord), kRecord);
    EXPECT_EQ(FileText(File()), good);
    EXPECT_EQ(complaints.size(), 1u);
  }
}

TEST_F(RestFileStoreTest, AFolderItCannotUseIsToldOnceAndTheRecordLivesInMemory) {
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* why;
  };
  const fs::path elsewhere = dir.path() / "elsewhere";
  // In the first case a parent of the folder is a plain file, so the folder cannot be made. In the
  // second the folder can be reached, but through a link, and is refused for that.
  const Case cases[] = {
      {"a file in the way", [&] { PutFile(dir.path() / "state", "x"); }, "Not a directory"},
      {"a symbolic link",
       [&] {
         fs::create_directories(elsewhere);
         fs::create_directories(dir.path() / "state");
         fs::create_directory_symlink(elsewhere, Folder());
       },
       "it is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all takes away a link and not what it points to, so the link's target is cleared
    // separately.
    fs::remove_all(dir.path() / "state");
    fs::remove_all(elsewhere);
    c.make();
    complaints.clear();
    FileRestStore store = MakeStore();
    // The store gives back the changed record although nothing can be written. The read after it
    // finds the record in memory, and both calls together bring one complaint.
    EXPECT_EQ(Set(store, kRecord), kRecord);
    EXPECT_EQ(Get(store), kRecord) << "the record was lost";
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_EQ(complaints[0], "tarvok: cannot keep the watch's state in " + Folder().string() +
                                 ": " + c.why + "; it is kept for this run only");
    // Nothing may have been written through the link into its target.
    EXPECT_FALSE(fs::exists(elsewhere / StateFileName("pad")));
  }
}

TEST_F(RestFileStoreTest, AWriteThatFailsIsToldOnceAndTheChangeWrittenAtTheNext) {
  {
    FileRestStore store = MakeStore();
    (void)Set(store, kRecord);
  }
  // This store first reads the good file, so the failure below strikes a record that is both in
  // memory and on disk.
  FileRestStore store = MakeStore();
  EXPECT_EQ(Get(store), kRecord);
  // Files may not grow here: every write fails, as on a full disk.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the size limit raises SIGXFSZ, which would end the test program. With the signal
  // ignored, the write fails with EFBIG instead, the "File too large" in the expected line.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit none = old;
  // Lowers the soft limit alone. A lowered hard limit could not be raised again without privilege,
  // and the rest of the test has to write files.
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  RestRecord changed = store.Update("pad", [](RestRecord& kept) { ++kept.used_seconds; });
  // The second change builds on the first, which exists in memory alone: 754 becomes 755 and then
  // 756. Both writes fail, but the second is not told.
  RestRecord again = store.Update("pad", [](RestRecord& kept) { ++kept.used_seconds; });
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(changed.used_seconds, kRecord.used_seconds + 1);
  EXPECT_EQ(again.used_seconds, kRecord.used_seconds + 2) << "the change was not kept in memory";
  ASSERT_EQ(complaints.size(), 1u);
  EXPECT_EQ(complaints[0], "tarvok: cannot write the state file " + File().string() +
                               " now: File too large; the watch goes on and writes it at the "
                               "next change");
  // A failed write must leave the earlier file whole, still with 754 seconds.
  EXPECT_EQ(FileText(File()), FormatRestRecord("pad", kRecord)) << "the old file was harmed";
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1)
      << "a temporary file was left";

  // This call changes nothing itself, yet it has to write the 756 seconds held in memory now that
  // writing works again.
  EXPECT_EQ(Get(store), again);
  EXPECT_EQ(FileText(File()), FormatRestRecord("pad", again)) << "the file was not tried again";
  EXPECT_EQ(complaints.size(), 1u);
}

// Children that change the record over and over, each its own field: the
// first counts `used` up and keeps `last_seen` at seven times it, the second
// counts `rest_until` up. One that is given `changes` makes sure its last
// change reached the file before it ends. Returns their PIDs.
std::vector<pid_t> StartWriters(const fs::path& folder, int count, int changes) {
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // A held lock is expected when writers compete; another complaint ends the child with status
      // 2, which the parent sees. _exit leaves at once, so the child does not run on into the
      // parent's test or its cleanup.
      FileRestStore store(folder.string(), [](const std::string& line) {
        if (line.find("another program holds its lock") == std::string::npos) ::_exit(2);
      });
      // Each writer touches its own fields and leaves the other's alone. The first ties two fields
      // together, such as 3 and 21, so that a record mixed from two writes can be recognised.
      auto change = [i](RestRecord& record) {
        if (i == 0) {
          ++record.used_seconds;
          record.last_seen = Moment{record.used_seconds * 7, 0, ""};
        } else {
          record.rest_until = Moment{record.rest_until.value_or(Moment{}).wall + 1, 0, ""};
        }
      };
      // With `changes` at 0 this loop has no end, and the child runs until it is killed.
      for (int n = 0; changes == 0 || n < changes; ++n) (void)store.Update("pad", change);
      // An Update that met a held lock kept its change in memory. The child therefore looks at the
      // file itself, and while its count is short it calls Update without a change to have the
      // rest written. Status 3 means that it gave up.
      for (int tries = 0; tries < 100000; ++tries) {
        std::string why;
        auto kept = ParseRestRecord(FileText(folder / StateFileName("pad")), "pad", why);
        if (kept &&
            (i == 0 ? kept->used_seconds : kept->rest_until.value_or(Moment{}).wall) >= changes)
          ::_exit(0);
        (void)store.Update("pad", [](RestRecord&) {});
        ::usleep(100);
      }
      ::_exit(3);
    }
    pids.push_back(pid);
  }
  return pids;
}

TEST_F(RestFileStoreTest, AWriterKilledAtAnyMomentLeavesAWholeRecord) {
  fs::create_directories(Folder());
  fs::permissions(Folder(), fs::perms(0700));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::int64_t before = 0;
    {
      FileRestStore store = MakeStore();
      // The file stays from round to round, so each round counts on from where the last was
      // killed.
      before = Get(store).used_seconds;
    }
    pid_t writer = StartWriters(Folder(), 1, 0)[0];
    // Until it has written a few times, then at whatever point it is.
    for (int polls = 0; polls < 10000; ++polls) {
      std::string why;
      auto record = ParseRestRecord(FileText(File()), "pad", why);
      // The writer must get 20, 27, 34, 41 and 48 changes further in the five rounds, so the kill
      // does not always fall after the same number of writes.
      if (record && record->used_seconds >= before + 20 + round * 7) break;
      ::usleep(1000);
    }
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    // Makes sure the kill ended the writer, and not an exit of its own after a complaint.
    ASSERT_TRUE(WIFSIGNALED(status));

    std::string why;
    auto record = ParseRestRecord(FileText(File()), "pad", why);
    ASSERT_TRUE(record) << why << ": " << FileText(File());
    // Each write sets both fields together, so a file holding parts of two writes would break the
    // factor of seven.
    EXPECT_EQ(record->last_seen->wall, record->used_seconds * 7) << "a mix of two records";
    EXPECT_GE(record->used_seconds, before);
  }
  FileRestStore store = MakeStore();
  (void)Get(store);
  // Whatever the killed writers left in the folder must not lead to a complaint in any store
  // opened here afterwards.
  EXPECT_TRUE(complaints.empty());
}

TEST_F(RestFileStoreTest, TwoWatchersOfOneTextLoseNoChangeOfEachOther) {
  // The folder does not exist yet, so both children may try to make it at the same time.
  std::vector<pid_t> writers = StartWriters(Folder(), 2, 100);
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  FileRestStore store = MakeStore();
  RestRecord kept = Get(store);
  // Each child made 100 changes, so the counts are 100, 7 * 100 = 700 and 100. A store that wrote
  // back its own older copy of the record would undo some of the other's changes and end lower.
  EXPECT_EQ(kept.used_seconds, 100);
  EXPECT_EQ(kept.last_seen, (Moment{700, 0, ""}));
  EXPECT_EQ(kept.rest_until, (Moment{100, 0, ""}));
}

TEST_F(RestFileStoreTest, AHeldLockIsNotWaitedForAndTheChangeReachesTheFileOnceFreed) {
  {
    FileRestStore store = MakeStore();
    (void)Set(store, kRecord);
  }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    int fd = ::open(Folder().c_str(), O_RDONLY | O_DIRECTORY);
    // The lock is on the folder, not on the record's file. The byte is sent after the lock is
    // taken, so the parent cannot run ahead of it.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  FileRestStore store = MakeStore();
  // The holder never lets go: a call that waited for the lock would not
  // return at all.
  EXPECT_EQ(Get(store), kRecord) << "the kept record was not read";
  // The change is made in memory and reported by Unwritten, while the file keeps 754 seconds.
  RestRecord record = store.Update("pad", [](RestRecord& kept) { ++kept.used_seconds; });
  EXPECT_EQ(record.used_seconds, kRecord.used_seconds + 1);
  EXPECT_EQ(FileText(File()), FormatRestRecord("pad", kRecord));
  EXPECT_TRUE(store.Unwritten("pad"));
  EXPECT_TRUE(complaints.empty()) << "a lock held for a moment is worth no word";
  // A second call that finds the lock still held is when the complaint comes.
  EXPECT_EQ(Get(store).used_seconds, kRecord.used_seconds + 1);
  ASSERT_EQ(complaints.size(), 1u);
  EXPECT_EQ(complaints[0], "tarvok: cannot write the state file " + File().string() +
                               " now: another program holds its lock; the watch goes on and "
                               "writes it at the next change");
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);

  // The holder has ended by now and its lock went with it. This change is written together with
  // the one held back, 754 + 2 = 756.
  record = store.Update("pad", [](RestRecord& kept) { ++kept.used_seconds; });
  EXPECT_EQ(record.used_seconds, kRecord.used_seconds + 2);
  RestRecord expected = kRecord;
  expected.used_seconds += 2;
  EXPECT_EQ(FileText(File()), FormatRestRecord("pad", expected)) << "the change was not written";
  EXPECT_FALSE(store.Unwritten("pad"));
  EXPECT_EQ(complaints.size(), 1u);
}

TEST_F(RestFileStoreTest, AFileThatCannotBeSetAsideIsToldSoOnce) {
  // A folder that is not empty sits where the bad file would be moved to, so the rename fails with
  // "Is a directory".
  fs::create_directories(File().string() + ".bad/inside");
  ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
  ::chmod(Folder().c_str(), 0700);
  FileRestStore store = MakeStore();
  EXPECT_EQ(Get(store), RestRecord());
  // The FIFO is still in place and is met again, but the complaint is not repeated.
  EXPECT_EQ(Get(store), RestRecord());
  ASSERT_EQ(complaints.size(), 1u);
  EXPECT_EQ(complaints[0], "tarvok: cannot use the state file " + File().string() +
                               ": it is not a regular file; it cannot be set aside as " +
                               File().string() +
                               ".bad (Is a directory), and the watch starts "
                               "afresh");
  // Writing does not depend on the bad file having been moved: the new record takes the FIFO's
  // place.
  EXPECT_EQ(Set(store, kRecord), kRecord);
  EXPECT_EQ(FileText(File()), FormatRestRecord("pad", kRecord));
  EXPECT_TRUE(fs::exists(File().string() + ".bad/inside"));
}

}  // namespace
