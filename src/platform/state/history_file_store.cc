/*
 * Keeps the usage history in one text file, which ReadHistoryFile() loads and FileUsageStore
 * extends. Add() opens the folder on first use, gathers new lines in pending_ and calls
 * WritePending(), which takes the lock, reads the file again, merges pending_ into it and replaces
 * it. A failed write leaves pending_ as it was, so the next Add() or the destructor can try again.
 */
#include "platform/state/history_file_store.h"

#include <errno.h>

#include <algorithm>

#include "platform/errno_error.h"

namespace {

// Some hundred texts a day for the days kept.
constexpr std::size_t kLongestHistory = 16 * 1024 * 1024;

}  // namespace

// Takes no lock: the file is replaced whole, so a read meets the old text or the new one. A
// damaged file is reported here and left in place; WritePending() is what sets it aside.
HistoryRead ReadHistoryFile(const std::string& folder) {
  HistoryRead history;
  std::string why;
  std::optional<StateFolder> state = StateFolder::Open(folder, why);
  if (!state) {
    history.problem =
        "cannot open " + (folder.empty() ? std::string("the state folder") : folder) + ": " + why;
    return history;
  }
  StateFileRead read = state->Read(kHistoryFile, kLongestHistory);
  switch (read.outcome) {
    case StateFileRead::Outcome::kAbsent:
      return history;
    case StateFileRead::Outcome::kText:
      if (auto lines = ParseHistory(read.text, why)) {
        history.lines = std::move(*lines);
        return history;
      }
      break;
    case StateFileRead::Outcome::kUnusable:
    case StateFileRead::Outcome::kFailed:
      why = read.why;
      break;
  }
  history.problem = "cannot use " + state->PathOf(kHistoryFile) + ": " + why;
  return history;
}

FileUsageStore::FileUsageStore(std::string folder, StateComplaint complain)
    : path_(std::move(folder)), complain_(ComplaintOrStandardError(std::move(complain))) {}

FileUsageStore::~FileUsageStore() {
  // Without an open folder there is nothing to write to, and WritePending() uses folder_
  // unchecked.
  if (pending_.empty() || !folder_) return;
  try {
    std::string why;
    (void)WritePending(why);
  } catch (...) {
  }
}

void FileUsageStore::Add(const std::vector<UsageLine>& added, std::chrono::local_days today) {
  if (!unusable_ && !folder_) {
    std::string why;
    folder_ = StateFolder::Open(path_, why);
    if (!folder_) {
      unusable_ = true;
      complain_("tarvok: cannot keep the usage history in " +
                (path_.empty() ? std::string("a folder") : path_) + ": " + why +
                "; it is not kept in this run");
    }
  }
  if (unusable_) return;
  pending_ = AddUsage(std::move(pending_), added, today);
  // The day never moves back: after a call for 10 May, one for 9 May still writes with 10 May.
  today_ = std::max(today_, today);
  std::string why;
  if (WritePending(why)) {
    told_pending_ = false;
  } else if (!told_pending_) {
    told_pending_ = true;
    complain_("tarvok: cannot write the usage history " + folder_->PathOf(kHistoryFile) +
              " now: " + why + "; it is written at the next change");
  }
}

bool FileUsageStore::WritePending(std::string& why) {
  StateFolder::Lock lock = folder_->TryLock();
  if (!lock.held()) {
    why = lock.error() == EWOULDBLOCK ? "another program holds its lock" : ErrnoText(lock.error());
    return false;
  }
  std::vector<UsageLine> lines;
  StateFileRead read = folder_->Read(kHistoryFile, kLongestHistory);
  std::string damage = read.why;
  bool usable = read.outcome == StateFileRead::Outcome::kAbsent;
  // A failed read says nothing about the content, so the file stays where it is. Going on with
  // empty lines would replace a good history with pending_ alone.
  if (read.outcome == StateFileRead::Outcome::kFailed) {
    why = "it cannot be read now (" + read.why + ")";
    return false;
  }
  if (read.outcome == StateFileRead::Outcome::kText) {
    if (auto parsed = ParseHistory(read.text, damage)) {
      lines = std::move(*parsed);
      usable = true;
    }
  }
  if (!usable) {
    std::string path = folder_->PathOf(kHistoryFile);
    std::string failure = folder_->SetAside(kHistoryFile);
    if (failure.empty()) {
      told_stuck_ = false;
      complain_("tarvok: cannot use the usage history " + path + ": " + damage +
                "; it is set aside as " + path + ".bad and the history starts afresh");
    } else {
      // Told once per stuck file, as each later Add() comes through here again; setting a file
      // aside rearms the message.
      if (!told_stuck_)
        complain_("tarvok: cannot use the usage history " + path + ": " + damage +
                  "; it cannot be set aside as " + path + ".bad (" + failure + ")");
      told_stuck_ = true;
      why = "it cannot be set aside";
      return false;
    }
  }
  // The lines were read under this same lock, so additions another program made since our last
  // write are kept.
  if (!folder_->Replace(kHistoryFile,
                        FormatHistory(AddUsage(std::move(lines), pending_, today_)))) {
    why = ErrnoText(errno);
    return false;
  }
  // Only after the replacement succeeded: cleared earlier, a failed write would lose the lines;
  // kept longer, the next write would add them twice.
  pending_.clear();
  return true;
}
