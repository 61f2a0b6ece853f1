/*
 * Checks on real files how a file is replaced, looked for and read where links, refusals or
 * special files are in the way. Each test gets a new temporary folder with an autostart subfolder,
 * plants what it needs there, makes the call and then compares contents and names. Entries() lists
 * that subfolder in sorted order, so a temporary file left behind shows up as one name too many.
 */
#include "platform/files/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tarvok-files-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    fs::create_directory(dir_ / "autostart");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The entries of the autostart folder.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "autostart"))
      names.push_back(entry.path().filename());
    // The folder gives its entries in no set order.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(RegularFileTest, ReplacesWhateverIsThereAndNeverWritesThroughALink) {
  const fs::path folder = dir_ / "autostart";
  const fs::path path = folder / "tarvok-x.desktop";
  auto accept = [](const std::string&) { return true; };
  const struct {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"nothing", [] {}},
      {"a file", [&] { PutFile(path, "old"); }},
      {"a link to the user's file",
       [&] {
         PutFile(dir_ / "care.txt", "mine");
         fs::create_symlink(dir_ / "care.txt", path);
       }},
      {"a dangling link", [&] { fs::create_symlink(dir_ / "outside.desktop", path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This removes a planted link and not what it points to, which is why care.txt goes
    // separately.
    fs::remove_all(folder);
    fs::create_directory(folder);
    fs::remove(dir_ / "care.txt");
    c.plant();
    EXPECT_TRUE(ReplaceFile(folder, "tarvok-x.desktop", "new\n", accept));
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(FileText(path), "new\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"tarvok-x.desktop"});
    if (fs::exists(dir_ / "care.txt")) {
      EXPECT_EQ(FileText(dir_ / "care.txt"), "mine");
    }
    // Writing through the dangling link would have made this file.
    EXPECT_FALSE(fs::exists(dir_ / "outside.desktop"));
  }
}

TEST_F(RegularFileTest, ARefusedFileLeavesTheOldOneAndNothingElse) {
  const fs::path folder = dir_ / "autostart";
  PutFile(folder / "tarvok-x.desktop", "old");
  std::string seen;
  // The check is run on the new text already written to a file, while the old one still stands;
  // false gives the new one up.
  EXPECT_FALSE(ReplaceFile(folder, "tarvok-x.desktop", "new", [&](const std::string& written) {
    seen = FileText(written);
    return false;
  }));
  EXPECT_EQ(seen, "new");
  EXPECT_EQ(FileText(folder / "tarvok-x.desktop"), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"tarvok-x.desktop"});
  // A folder in the way: an error that quotes the path, and nothing left.
  fs::create_directories(folder / "tarvok-d.desktop" / "in");
  try {
    (void)ReplaceFile(folder, "tarvok-d.desktop", "new", [](const std::string&) { return true; });
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    // rfind() from position 0 tests only the start, since the system's reason follows and may
    // vary.
    EXPECT_EQ(std::string(error.what())
                  .rfind("Cannot write '" + (folder / "tarvok-d.desktop").string() + "': ", 0),
              0u)
        << error.what();
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"tarvok-d.desktop", "tarvok-x.desktop"}));
}

TEST_F(RegularFileTest, EntryExistsSeesALinkItself) {
  EXPECT_FALSE(EntryExists(dir_ / "none"));
  // A missing parent folder is a plain no as well, not an error.
  EXPECT_FALSE(EntryExists(dir_ / "none" / "deeper"));
  // fs::exists() would follow the link and say no.
  fs::create_symlink(dir_ / "none", dir_ / "dangling");
  EXPECT_TRUE(EntryExists(dir_ / "dangling"));
  EXPECT_TRUE(EntryExists(dir_ / "autostart"));
}

TEST_F(RegularFileTest, ReadsOnlyARegularFileWithinItsSizeAndNeverWaits) {
  PutFile(dir_ / "icon.png", "0123456789");
  ASSERT_EQ(mkfifo((dir_ / "fifo.png").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "icon.png", dir_ / "link.png");
  EXPECT_EQ(ReadRegularFile(dir_ / "icon.png", 10), "0123456789");
  EXPECT_EQ(ReadRegularFile(dir_ / "link.png", 10), "0123456789");
  // Ten bytes fit a limit of 10; past the limit nothing is returned, not the first nine bytes.
  EXPECT_EQ(ReadRegularFile(dir_ / "icon.png", 9), std::nullopt);
  // No writer ever comes: an open that waited would never return.
  EXPECT_EQ(ReadRegularFile(dir_ / "fifo.png", 10), std::nullopt);
  EXPECT_EQ(ReadRegularFile(dir_ / "autostart", 10), std::nullopt);
  // Reading this would never reach an end, and it is no regular file.
  EXPECT_EQ(ReadRegularFile("/dev/zero", 10), std::nullopt);
  EXPECT_EQ(ReadRegularFile(dir_ / "none.png", 10), std::nullopt);
}

}  // namespace
