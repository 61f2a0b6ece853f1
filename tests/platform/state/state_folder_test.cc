/*
 * Tests the folder that holds the state files, first through the rest store and then directly. A
 * table of hostile setups, each planted by its own function, runs through one shared test: the
 * store must tell at most one line, keep the record and leave a file outside the folder alone. The
 * remaining tests cover how the folder's path follows from the environment, whole-file
 * replacement, the read limit and the lock.
 */
#include "platform/state/state_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/state/rest_file_store.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

// A second user of the machine, made when the test runs as root; nothing
// when it cannot be had.
std::optional<uid_t> OtherUser() {
  // useradd needs root, so for other users the answer is nothing and the cases that need a second
  // user are skipped. The account is left in place and found again by later runs.
  constexpr const char* kName = "tarvok-test-other";
  if (::geteuid() != 0) return std::nullopt;
  if (::getpwnam(kName) == nullptr) {
    // Another test may make it at the same moment; either way it is there.
    [[maybe_unused]] int made = std::system(
        "useradd --system --no-create-home --shell /usr/sbin/nologin tarvok-test-other "
        ">/dev/null 2>&1");
  }
  // Looked up anew, whoever made the account. The result lies in storage that getpwnam reuses, so
  // just the number is passed on.
  const passwd* user = ::getpwnam(kName);
  if (user == nullptr || user->pw_uid == ::geteuid()) return std::nullopt;
  return user->pw_uid;
}

const RestRecord kRecord{754, std::nullopt, Moment{1798113000, 3000, "ab-12"}, std::nullopt};

// What is planted in or around the state folder before the watch uses it.
struct Attack {
  const char* name;
  bool needs_root;
  // Plants it: `folder` is the state folder (made, mode 0700), `care` a file
  // of the user's own outside it that must never change.
  std::function<void(const fs::path& folder, const fs::path& care, uid_t other)> plant;
  // The one line told, in part; empty when the attack needs no word.
  std::string told;
  // The records then live in memory for the run, with no file written.
  bool in_memory;
};

const fs::path kFile = StateFileName("pad");
const std::string kCare = "the user's own notes\n";

// Where `told` is empty the store must get by without a word. Where `in_memory` is set the folder
// itself is refused, so no record may be written there; in the other cases the record must end up
// in a proper file.
const Attack kAttacks[] = {
    {"a FIFO at the real name", false,
     [](const fs::path& f, const fs::path&, uid_t) {
       ASSERT_EQ(::mkfifo((f / kFile).c_str(), 0600), 0);
     },
     "it is not a regular file; it is set aside", false},
    {"a hard link at the real name", false,
     [](const fs::path& f, const fs::path& care, uid_t) { fs::create_hard_link(care, f / kFile); },
     "it has 2 hard links; it is set aside", false},
    {"a symbolic link at the real name", false,
     [](const fs::path& f, const fs::path& care, uid_t) { fs::create_symlink(care, f / kFile); },
     "it is a symbolic link; it is set aside", false},
    {"a dangling symbolic link at the real name", false,
     [](const fs::path& f, const fs::path& care, uid_t) {
       // The link points to a file that does not exist. Opening it with leave to create would make
       // that file outside the folder, which the count of entries there would show.
       fs::create_symlink(care.parent_path() / "made", f / kFile);
     },
     "it is a symbolic link; it is set aside", false},
    {"a FIFO at the old temporary name", false,
     [](const fs::path& f, const fs::path&, uid_t) {
       ASSERT_EQ(::mkfifo((f / (kFile.string() + ".tmp")).c_str(), 0600), 0);
     },
     "", false},
    {"a hard link at the old temporary name", false,
     [](const fs::path& f, const fs::path& care, uid_t) {
       fs::create_hard_link(care, f / (kFile.string() + ".tmp"));
     },
     "", false},
    {"a symbolic link at the old temporary name", false,
     [](const fs::path& f, const fs::path& care, uid_t) {
       // Writing to this name as it stands would go through the link into the user's file.
       fs::create_symlink(care, f / (kFile.string() + ".tmp"));
     },
     "", false},
    {"a folder of mode 0777", false,
     [](const fs::path& f, const fs::path&, uid_t) { fs::permissions(f, fs::perms(0777)); },
     "others may write to it (mode 0777)", true},
    {"a folder of mode 0770", false,
     [](const fs::path& f, const fs::path&, uid_t) { fs::permissions(f, fs::perms(0770)); },
     "others may write to it (mode 0770)", true},
    {"a folder of another owner", true,
     [](const fs::path& f, const fs::path&, uid_t other) {
       // A group of -1 leaves the group unchanged.
       ASSERT_EQ(::chown(f.c_str(), other, static_cast<gid_t>(-1)), 0);
     },
     "it belongs to another user", true},
    {"another user's file at the real name", true,
     [](const fs::path& f, const fs::path&, uid_t other) {
       // A valid record that differs from an empty one: a store that accepted it would fail the
       // first check, which expects an empty record.
       PutFile(f / kFile,
               FormatRestRecord("pad", {0, std::nullopt, std::nullopt, Moment{1899999999, 0, ""}}));
       ASSERT_EQ(::chown((f / kFile).c_str(), other, static_cast<gid_t>(-1)), 0);
     },
     "it belongs to another user; it is set aside", false},
};

// googletest finds this by its name and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const Attack& attack, std::ostream* out) { *out << attack.name; }

class StateFolderAttackTest : public ::testing::TestWithParam<Attack> {
 protected:
  TempDir dir;
};

TEST_P(StateFolderAttackTest, IsRefusedWithOneLineAndTheWatchGoesOn) {
  const Attack& attack = GetParam();
  std::optional<uid_t> other = OtherUser();
  if (attack.needs_root && !other)
    GTEST_SKIP() << "needs root, to make a second user and give it a file";
  const fs::path folder = dir.path() / "tarvok";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms(0700));
  fs::create_directories(outside);
  const fs::path care = outside / "care.txt";
  PutFile(care, kCare);
  attack.plant(folder, care, other.value_or(0));
  // An ASSERT inside `plant` returns from that function alone, so the test has to ask whether it
  // failed.
  if (HasFatalFailure()) return;

  std::vector<std::string> told;
  {
    FileRestStore store(folder.string(), [&](const std::string& line) { told.push_back(line); });
    // Never waits on a FIFO: a hang here is the fault.
    EXPECT_EQ(store.Update("pad", [](RestRecord&) {}), RestRecord());
    EXPECT_EQ(store.Update("pad", [](RestRecord& kept) { kept = kRecord; }), kRecord);
    EXPECT_EQ(store.Update("pad", [](RestRecord&) {}), kRecord) << "the record was lost";
  }
  if (attack.told.empty()) {
    EXPECT_TRUE(told.empty()) << told.front();
  } else {
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(attack.told), std::string::npos) << told[0];
  }
  EXPECT_EQ(FileText(care), kCare) << "a file outside was changed";
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1)
      << "a file was made outside";
  // Judges the name itself, so a link left in place is not taken for the file it points to.
  fs::file_status kept = fs::symlink_status(folder / kFile);
  if (attack.in_memory) {
    EXPECT_FALSE(fs::exists(kept) && fs::is_regular_file(kept) &&
                 FileText(folder / kFile) == FormatRestRecord("pad", kRecord))
        << "written into a folder others control";
  } else {
    ASSERT_TRUE(fs::is_regular_file(kept));
    EXPECT_EQ(FileText(folder / kFile), FormatRestRecord("pad", kRecord));
    struct stat info {};
    ASSERT_EQ(::lstat((folder / kFile).c_str(), &info), 0);
    // One link and the right owner show a newly made file, not the planted one written over.
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(info.st_uid, ::geteuid());
  }
}

INSTANTIATE_TEST_SUITE_P(Attacks, StateFolderAttackTest, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<Attack>& info) {
                           // Test names may not hold spaces, so just letters and digits are kept:
                           // "a folder of mode 0777" becomes "afolderofmode0777". Names in the
                           // table must still differ after that.
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

TEST(StateFolderFromEnvironment, FollowsXdgStateHomeThenHome) {
  struct Case {
    const char* state;  // nullptr: unset
    const char* home;
    std::string folder;
  };
  // An empty or relative XDG_STATE_HOME counts as unset and HOME is used. With neither there is no
  // folder, told by an empty path.
  const Case cases[] = {
      {"/s", "/h", "/s/tarvok"},
      {nullptr, "/h", "/h/.local/state/tarvok"},
      {"", "/h", "/h/.local/state/tarvok"},
      {"relative", "/h", "/h/.local/state/tarvok"},
      {nullptr, nullptr, ""},
  };
  // Copies are kept, because the pointers from getenv may not outlast the setenv calls below. The
  // old values are put back for the tests that follow.
  std::optional<std::string> state, home;
  if (const char* v = std::getenv("XDG_STATE_HOME")) state = v;
  if (const char* v = std::getenv("HOME")) home = v;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    c.state ? ::setenv("XDG_STATE_HOME", c.state, 1) : ::unsetenv("XDG_STATE_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    EXPECT_EQ(StateFolderFromEnvironment(), c.folder);
  }
  state ? ::setenv("XDG_STATE_HOME", state->c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
  home ? ::setenv("HOME", home->c_str(), 1) : ::unsetenv("HOME");
}

class StateFolderTest : public ::testing::Test {
 protected:
  // Neither "a" nor "b" exists yet, so opening has to make both levels. A failure is recorded
  // here, but callers must still check the result before using it.
  std::optional<StateFolder> Open() {
    std::string why;
    auto folder = StateFolder::Open((dir.path() / "a" / "b").string(), why);
    EXPECT_TRUE(folder) << why;
    return folder;
  }
  TempDir dir;
};

TEST_F(StateFolderTest, ReplacesWholeAndLeavesNoTemporaryFile) {
  auto folder = Open();
  ASSERT_TRUE(folder);
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "a" / "b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A short text, a longer one and then nothing: no rest of the longer text may remain. An empty
  // file reads as text, not as absent.
  for (const char* text : {"one\n", "two, longer\n", ""}) {
    ASSERT_TRUE(folder->Replace("f", text)) << std::strerror(errno);
    StateFileRead read = folder->Read("f", 100);
    EXPECT_EQ(read.outcome, StateFileRead::Outcome::kText);
    EXPECT_EQ(read.text, text);
  }
  ASSERT_EQ(::stat(folder->PathOf("f").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder->path()), fs::directory_iterator()), 1);
  EXPECT_EQ(folder->Read("absent", 100).outcome, StateFileRead::Outcome::kAbsent);
  // One byte over the limit given to Read. Replace accepts it; the limit belongs to the reader.
  ASSERT_TRUE(folder->Replace("big", std::string(101, 'x')));
  StateFileRead big = folder->Read("big", 100);
  EXPECT_EQ(big.outcome, StateFileRead::Outcome::kUnusable);
  EXPECT_EQ(big.why, "it is too long");
}

TEST_F(StateFolderTest, TheLockIsTakenWithoutWaitingAndFreedWithItsHolder) {
  auto folder = Open();
  ASSERT_TRUE(folder);
  {
    StateFolder::Lock first = folder->TryLock();
    ASSERT_TRUE(first.held()) << std::strerror(first.error());
    // Asked for through the same object in the same process, and still refused at once with
    // EWOULDBLOCK instead of waiting.
    StateFolder::Lock second = folder->TryLock();
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.error(), EWOULDBLOCK);
  }
  // The first lock ended with its scope, and that alone must have freed it.
  EXPECT_TRUE(folder->TryLock().held());
}

}  // namespace
