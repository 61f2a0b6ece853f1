#include "platform/state/rest_file_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::string_view kHeader = "tarvok rest ";
constexpr int kVersion = 1;
constexpr std::size_t kLongestFile = 4096;
// File names may hold 255 bytes; this leaves room for the suffixes.
constexpr std::size_t kLongestName = 200;
constexpr std::string_view kSuffix = ".rest";

std::string Encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '_') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string Errno(int error) { return std::strerror(error); }

// The lines of `text`, each of which must end in a newline.
std::optional<std::vector<std::string_view>> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::int64_t> Number(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "key value" with the key expected; the value, or nothing.
std::optional<std::string_view> Field(std::string_view line, std::string_view key) {
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ')
    return std::nullopt;
  return line.substr(key.size() + 1);
}

std::string Time(const std::optional<std::int64_t>& time) {
  return time ? std::to_string(*time) : "-";
}

// Seconds, as times since 1970 or as spans: none before 1970 and none past
// some 34000 years, so that the watch's sums of them cannot overflow.
constexpr std::int64_t kLatestSeconds = std::int64_t{1} << 40;

bool Plausible(const std::optional<std::int64_t>& seconds) {
  return seconds && *seconds >= 0 && *seconds <= kLatestSeconds;
}

bool ReadTime(std::string_view value, std::optional<std::int64_t>& time) {
  if (value == "-") {
    time.reset();
    return true;
  }
  time = Number(value);
  return Plausible(time);
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Holds an flock(2) on an open file for its lifetime, if it could be taken
// within about two seconds: a peer that holds it longer (stopped, or stuck
// on a dead disk) must not stall the watch.
class FileLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      ::usleep(10000);
    }
    errno = EWOULDBLOCK;
  }
  ~FileLock() {
    if (held_) ::flock(fd_, LOCK_UN);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  [[nodiscard]] bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

}  // namespace

std::string StateFolderFromEnvironment() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/tarvok";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/tarvok";
  return {};
}

std::string StateFileName(std::string_view target) {
  std::string name = Encode(target);
  if (name.size() > kLongestName) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(target)));
    name = name.substr(0, kLongestName - 17) + "~" + hash;
  }
  return name + std::string(kSuffix);
}

std::string FormatRestRecord(std::string_view target, const RestRecord& record) {
  return std::string(kHeader) + std::to_string(kVersion) + "\n" + "target " + Encode(target) +
         "\n" + "used " + std::to_string(record.used_seconds) + "\n" + "timing-since " +
         Time(record.timing_since) + "\n" + "last-seen " + Time(record.last_seen) + "\n" +
         "rest-until " + Time(record.rest_until) + "\n";
}

std::optional<RestRecord> ParseRestRecord(std::string_view text, std::string_view target,
                                          std::string& why) {
  auto lines = Lines(text);
  if (!lines || lines->empty()) {
    why = text.empty() ? "it is empty" : "it is cut short";
    return std::nullopt;
  }
  auto version = Field((*lines)[0], kHeader.substr(0, kHeader.size() - 1));
  std::optional<std::int64_t> number = version ? Number(*version) : std::nullopt;
  if (!number || *number < 1) {
    why = "it is not a state file of this program";
    return std::nullopt;
  }
  if (*number > kVersion) {
    why = "it was written by a newer version";
    return std::nullopt;
  }
  RestRecord record;
  std::optional<std::int64_t> used;
  bool ok = lines->size() == 6;
  if (ok) {
    auto name = Field((*lines)[1], "target");
    auto used_text = Field((*lines)[2], "used");
    auto since = Field((*lines)[3], "timing-since");
    auto seen = Field((*lines)[4], "last-seen");
    auto rest = Field((*lines)[5], "rest-until");
    if (name && *name != Encode(target)) {
      why = "it belongs to another text";
      return std::nullopt;
    }
    used = used_text ? Number(*used_text) : std::nullopt;
    ok = name && Plausible(used) && since && ReadTime(*since, record.timing_since) && seen &&
         ReadTime(*seen, record.last_seen) && rest && ReadTime(*rest, record.rest_until);
  }
  if (!ok) {
    why = "it is damaged";
    return std::nullopt;
  }
  record.used_seconds = *used;
  return record;
}

FileRestStore::FileRestStore(std::string folder, std::function<void(const std::string&)> complain)
    : folder_(std::move(folder)), complain_(std::move(complain)) {
  if (!complain_) {
    complain_ = [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    };
  }
}

bool FileRestStore::OpenFolder() {
  auto fail = [&](const std::string& why) {
    in_memory_ = true;
    complain_("tarvok: cannot keep the watch's state in " +
              (folder_.empty() ? std::string("a folder") : folder_) + ": " + why +
              "; it is kept for this run only");
    return false;
  };
  if (folder_.empty()) return fail("neither XDG_STATE_HOME nor HOME is set");
  // The folder and the parents it lacks are made for this user alone.
  for (std::size_t slash = folder_.find('/', 1); slash != std::string::npos;
       slash = folder_.find('/', slash + 1)) {
    std::string parent = folder_.substr(0, slash);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return fail(Errno(errno));
  }
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return fail(Errno(errno));
  UniqueFd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!dir.valid()) {
    int error = errno;
    bool link = ::lstat(folder_.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    return fail(link ? "it is a symbolic link" : Errno(error));
  }
  if (::fstat(dir.get(), &info) != 0) return fail(Errno(errno));
  if (info.st_uid != ::geteuid()) return fail("it belongs to another user");
  dir_ = std::move(dir);
  return true;
}

bool FileRestStore::Read(const std::string& name, std::string_view target, RestRecord& record) {
  record = RestRecord();
  std::string why;
  // Not blocking: a FIFO in the file's place must not hold up the watch.
  UniqueFd fd(::openat(dir_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT) return true;
    why = Errno(errno);
  } else {
    struct stat info {};
    std::string text;
    if (::fstat(fd.get(), &info) != 0) {
      why = Errno(errno);
    } else if (!S_ISREG(info.st_mode)) {
      why = "it is not a regular file";
    } else {
      char buffer[kLongestFile + 1];
      ssize_t n = 0;
      while (text.size() <= kLongestFile &&
             ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))) {
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
      }
      if (n < 0) {
        why = Errno(errno);
      } else if (text.size() > kLongestFile) {
        why = "it is too long";
      } else if (auto parsed = ParseRestRecord(text, target, why)) {
        record = *parsed;
        return true;
      }
    }
  }
  std::string path = folder_ + "/" + name;
  complain_("tarvok: cannot use the state file " + path + ": " + why + "; it is set aside as " +
            path + ".bad and the watch starts afresh");
  return ::renameat(dir_.get(), name.c_str(), dir_.get(), (name + ".bad").c_str()) == 0;
}

bool FileRestStore::Write(const std::string& name, std::string_view target,
                          const RestRecord& record) {
  std::string temporary = name + ".tmp";
  UniqueFd fd(::openat(dir_.get(), temporary.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  bool ok =
      fd.valid() && WriteAll(fd.get(), FormatRestRecord(target, record)) && ::fsync(fd.get()) == 0;
  int error = errno;
  fd.Reset();
  ok = ok && ::renameat(dir_.get(), temporary.c_str(), dir_.get(), name.c_str()) == 0;
  if (!ok) {
    error = errno;
    ::unlinkat(dir_.get(), temporary.c_str(), 0);
    errno = error;
    return false;
  }
  // The rename itself is made lasting by flushing the folder.
  ::fsync(dir_.get());
  return true;
}

RestRecord FileRestStore::GiveUp(std::string_view target, const RestRecord& record,
                                 const std::string& why) {
  in_memory_ = true;
  dir_.Reset();
  complain_("tarvok: cannot keep the watch's state in " + folder_ + ": " + why +
            "; it is kept for this run only");
  return memory_.Update(target, [&](RestRecord& kept) { kept = record; });
}

RestRecord FileRestStore::Update(std::string_view target,
                                 const std::function<void(RestRecord&)>& change) {
  if (!in_memory_ && !dir_.valid()) (void)OpenFolder();
  if (in_memory_) return memory_.Update(target, change);

  std::string name = StateFileName(target);
  RestRecord record;
  {
    FileLock lock(dir_.get());
    if (!lock.held()) {
      // Files are replaced whole, so one can still be read without the lock.
      (void)Read(name, target, record);
      change(record);
      return GiveUp(target, record, "another program holds its lock");
    }
    bool readable = Read(name, target, record);
    RestRecord before = record;
    change(record);
    if (readable && (record == before || Write(name, target, record))) return record;
  }
  return GiveUp(target, record, Errno(errno));
}
