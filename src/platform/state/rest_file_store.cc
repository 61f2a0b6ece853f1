/*
 * Keeps one small text file per target, in a folder that other programs may use too. Update()
 * reads the file, lays changes still waiting in pending_ over it, applies the caller's change and
 * replaces the file under the folder's lock. Where the lock, the read or the write fails, Delay()
 * stores the record with the base it grew from, and a later Update() for that target merges it
 * with what the file holds by then. If the folder cannot be opened, records stay in memory_ for
 * the whole run.
 */
#include "platform/state/rest_file_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/errno_error.h"
#include "platform/state/state_text.h"
#include "text/ascii.h"
#include "watch/clock.h"

namespace {

constexpr std::string_view kHeader = "tarvok rest ";
// Version 1 held wall-clock times alone and no day; its files read as
// moments of no known boot and no day.
constexpr int kVersion = 2;
constexpr std::size_t kLongestFile = 4096;
// File names may hold 255 bytes; this leaves room for the suffixes.
constexpr std::size_t kLongestName = 200;
constexpr std::string_view kSuffix = ".rest";

// The target's text in a file name and in the file: letters, digits, "-"
// and "_" as they are, all else as %XX.
std::string Encode(std::string_view text) { return PercentEncoded(text, "-_"); }

// 64-bit FNV-1a; the product wraps by design. The result becomes part of file names, so another
// hash would no longer find the files of long targets. The cast keeps bytes above 127 from being
// sign-extended where char is signed.
std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// "key value"; the value, or nothing when the line holds another key.
std::optional<std::string_view> Field(std::string_view line, std::string_view key) {
  // The space must follow the key at once, so "used 90" gives "90" for the key "used", while a
  // longer key that merely starts the same is no match. "used " gives an empty value, left for the
  // caller to judge.
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ')
    return std::nullopt;
  return line.substr(key.size() + 1);
}

std::string Date(const std::optional<std::chrono::local_days>& day) {
  if (!day) return "-";
  std::chrono::year_month_day date(*day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

bool ReadDate(std::string_view value, std::optional<std::chrono::local_days>& day) {
  day.reset();
  if (value == "-") return true;
  // The fixed length and dashes make the cuts below valid: "2024-05-01" splits into "2024", "05"
  // and "01".
  if (value.size() != 10 || value[4] != '-' || value[7] != '-') return false;
  auto year = ParseSeconds(value.substr(0, 4));
  auto month = ParseSeconds(value.substr(5, 2));
  auto of_month = ParseSeconds(value.substr(8, 2));
  if (!year || !month || !of_month || *year < 1970) return false;
  std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                   std::chrono::month(static_cast<unsigned>(*month)),
                                   std::chrono::day(static_cast<unsigned>(*of_month))};
  // Refuses days the calendar lacks: 2023-02-30 would otherwise convert to 2 March without any
  // error.
  if (!date.ok()) return false;
  day = std::chrono::local_days(date);
  return true;
}

}  // namespace

std::string StateFileName(std::string_view target) {
  std::string name = Encode(target);
  if (name.size() > kLongestName) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(target)));
    // 183 characters, "~" and 16 hash digits make exactly 200. Encode() leaves no "~", so a
    // shortened name cannot equal a full one. The cut may split a %XX, which does no harm, as
    // names are never decoded.
    name = name.substr(0, kLongestName - 17) + "~" + hash;
  }
  return name + std::string(kSuffix);
}

std::string FormatRestRecord(std::string_view target, const RestRecord& record) {
  return std::string(kHeader) + std::to_string(kVersion) + "\n" + "target " + Encode(target) +
         "\n" + "used " + std::to_string(record.used_seconds) + "\n" + "timing-since " +
         FormatMoment(record.timing_since) + "\n" + "last-seen " + FormatMoment(record.last_seen) +
         "\n" + "rest-until " + FormatMoment(record.rest_until) + "\n" + "renewed " +
         Date(record.renewed) + "\n" + "day-clock " + FormatMoment(record.day_clock) + "\n";
}

// A three-way merge, field by field: what differs between `base` and `mine` was changed here and
// wins, the rest comes from `theirs`. With 100 used seconds in the base and 150 in theirs, 130 in
// mine gives 130, and 100 in mine gives 150. Changes on both sides are not added up.
RestRecord MergeRestRecords(const RestRecord& base, const RestRecord& mine,
                            const RestRecord& theirs) {
  RestRecord merged = theirs;
  if (mine.used_seconds != base.used_seconds) merged.used_seconds = mine.used_seconds;
  if (mine.timing_since != base.timing_since) merged.timing_since = mine.timing_since;
  if (mine.last_seen != base.last_seen) merged.last_seen = mine.last_seen;
  if (mine.rest_until != base.rest_until) merged.rest_until = mine.rest_until;
  if (mine.renewed != base.renewed) merged.renewed = mine.renewed;
  if (mine.day_clock != base.day_clock) merged.day_clock = mine.day_clock;
  return merged;
}

std::optional<RestRecord> ParseRestRecord(std::string_view text, std::string_view target,
                                          std::string& why) {
  auto lines = SplitLines(text);
  if (!lines || lines->empty()) {
    why = text.empty() ? "it is empty" : "it is cut short";
    return std::nullopt;
  }
  // Field() looks for the space itself, so the header goes in without its last one: "tarvok rest
  // 2" yields "2".
  auto version = Field((*lines)[0], kHeader.substr(0, kHeader.size() - 1));
  std::optional<std::int64_t> number = version ? ParseSeconds(*version) : std::nullopt;
  if (!number || *number < 1) {
    why = "it is not a state file of this program";
    return std::nullopt;
  }
  if (*number > kVersion) {
    why = "it was written by a newer version";
    return std::nullopt;
  }
  // Each line "key value", each key once; the times may be left out (the
  // first version held wall-clock times alone, which read as moments of an
  // unknown boot).
  RestRecord record;
  std::optional<std::string_view> name;
  std::optional<std::int64_t> used;
  bool since = false, seen = false, rest = false, renewed = false, day_clock = false;
  bool ok = true;
  for (std::size_t i = 1; i < lines->size() && ok; ++i) {
    std::string_view line = (*lines)[i];
    // Returns whether the line holds this key, even when its value is bad or repeated; the verdict
    // goes into `ok`. That way a bad time ends the chain of keys below instead of being tried as
    // another key.
    auto time = [&](std::string_view key, bool& had, std::optional<Moment>& moment) {
      auto value = Field(line, key);
      if (!value) return false;
      ok = !had && ParseMoment(*value, moment);
      had = true;
      return true;
    };
    if (auto value = Field(line, "target")) {
      ok = !name;
      name = *value;
    } else if (auto count = Field(line, "used")) {
      ok = !used;
      used = ParseSeconds(*count);
      ok = ok && used;
    } else if (!time("timing-since", since, record.timing_since) &&
               !time("last-seen", seen, record.last_seen) &&
               !time("rest-until", rest, record.rest_until) &&
               !time("day-clock", day_clock, record.day_clock)) {
      if (auto date = Field(line, "renewed")) {
        ok = !renewed && ReadDate(*date, record.renewed);
        renewed = true;
      } else {
        ok = false;
      }
    }
  }
  // Two long targets can share a file name if their shortened text and hash agree; this line in
  // the file tells them apart. Checked ahead of the general damage test, so that the reason given
  // is the precise one.
  if (ok && name && *name != Encode(target)) {
    why = "it belongs to another text";
    return std::nullopt;
  }
  if (!ok || !name || !used) {
    why = "it is damaged";
    return std::nullopt;
  }
  record.used_seconds = *used;
  return record;
}

FileRestStore::FileRestStore(std::string folder, StateComplaint complain)
    : path_(std::move(folder)), complain_(ComplaintOrStandardError(std::move(complain))) {}

// Keeps the record for a later Update() and hands it back, so the caller goes on as if it had been
// written. The first delay passes in silence, the second is told, and further ones are silent
// until delays_ returns to 0. The count is shared by all targets. Needs folder_ to be open.
RestRecord FileRestStore::Delay(const std::string& name, std::string_view target,
                                const RestRecord& base, const RestRecord& record,
                                const std::string& why) {
  if (++delays_ == 2) {
    complain_("tarvok: cannot write the state file " + folder_->PathOf(name) + " now: " + why +
              "; the watch goes on and writes it at the next change");
  }
  pending_[name] = {std::string(target), base, record};
  return record;
}

FileRestStore::~FileRestStore() {
  // One last try for what could not be written, without waiting either.
  std::vector<std::string> targets;
  // Copied out first, because Update() erases from pending_ and would upset a loop running over
  // it.
  for (const auto& [name, pending] : pending_) targets.push_back(pending.target);
  for (const std::string& target : targets) {
    // The change is empty, but a waiting record counts as a change in Update(), so it is written
    // all the same. Catching inside the loop lets the other targets have their try, and no
    // exception leaves the destructor.
    try {
      (void)Update(target, [](RestRecord&) {});
    } catch (...) {
    }
  }
}

bool FileRestStore::Unwritten(std::string_view target) const {
  return pending_.find(StateFileName(target)) != pending_.end();
}

// True means that `record` can be built on: the parsed file, or an empty record where the file is
// absent or was found damaged under the lock. False means that the content is unknown, and
// Update() must then not write over it.
bool FileRestStore::Read(const std::string& name, std::string_view target, bool locked,
                         RestRecord& record) {
  record = RestRecord();
  StateFileRead read = folder_->Read(name, kLongestFile);
  std::string why = read.why;
  switch (read.outcome) {
    case StateFileRead::Outcome::kAbsent:
      return true;
    case StateFileRead::Outcome::kFailed:
      return false;
    case StateFileRead::Outcome::kText:
      if (auto parsed = ParseRestRecord(read.text, target, why)) {
        record = *parsed;
        return true;
      }
      break;
    case StateFileRead::Outcome::kUnusable:
      break;
  }
  // Only under the lock: another program may be replacing it just now.
  if (!locked) return false;
  std::string path = folder_->PathOf(name);
  std::string failure = folder_->SetAside(name);
  if (failure.empty()) {
    told_stuck_.erase(name);
    complain_("tarvok: cannot use the state file " + path + ": " + why + "; it is set aside as " +
              path + ".bad and the watch starts afresh");
  } else if (told_stuck_.insert(name).second) {
    // insert() reports true only for a name not yet in the set, so a file that stays stuck is told
    // once.
    complain_("tarvok: cannot use the state file " + path + ": " + why +
              "; it cannot be set aside as " + path + ".bad (" + failure +
              "), and the watch starts afresh");
  }
  return true;
}

RestRecord FileRestStore::Update(std::string_view target,
                                 const std::function<void(RestRecord&)>& change) {
  if (!in_memory_ && !folder_) {
    std::string why;
    folder_ = StateFolder::Open(path_, why);
    if (!folder_) {
      in_memory_ = true;
      complain_("tarvok: cannot keep the watch's state in " +
                (path_.empty() ? std::string("a folder") : path_) + ": " + why +
                "; it is kept for this run only");
    }
  }
  if (in_memory_) return memory_.Update(target, change);

  std::string name = StateFileName(target);
  StateFolder::Lock lock = folder_->TryLock();
  RestRecord file;
  // Files are replaced whole, so one can be read without the lock too.
  bool read = Read(name, target, lock.held(), file);
  // Four cases follow. Read and nothing waiting: start from the file. Read and something waiting:
  // merge the two. Not read but something waiting: go on from our own record. Neither: start from
  // the empty record that Read() left.
  auto pending = pending_.find(name);
  RestRecord record = file;
  RestRecord base = file;
  if (pending != pending_.end()) {
    record = read ? MergeRestRecords(pending->second.base, pending->second.mine, file)
                  : pending->second.mine;
    // The waiting changes still count from their old base, since no newer file content is known.
    // After a successful read the base is the file instead, as the merge has already taken it in.
    if (!read) base = pending->second.base;
  }
  RestRecord before = record;
  // Runs once per call, before it is known whether the write will succeed; a delayed record
  // already includes the change, so it is not applied again later.
  change(record);
  bool changed = pending != pending_.end() || record != before;
  // Nothing to write, so the call succeeds even while another program holds the lock.
  if (read && !changed) return record;
  if (!read && pending == pending_.end()) base = before;
  if (!lock.held()) {
    return Delay(
        name, target, base, record,
        lock.error() == EWOULDBLOCK ? "another program holds its lock" : ErrnoText(lock.error()));
  }
  if (!read) return Delay(name, target, base, record, "it cannot be read now");
  if (!folder_->Replace(name, FormatRestRecord(target, record)))
    return Delay(name, target, base, record, ErrnoText(errno));
  // Dropped only once the file holds it. The count of delays starts over when no other target is
  // waiting, so a later run of failures is told anew.
  pending_.erase(name);
  if (pending_.empty()) delays_ = 0;
  return record;
}
