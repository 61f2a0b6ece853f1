/*
 * Counts the running tasks by module name and hands back the counts as sorted rows. One walk
 * through the task services fills an ordered map, whose entries are then copied to a vector and
 * sorted without regard to case.
 */
#include "programs/program_rows.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "text/ascii.h"

namespace {

// Compares in upper case both ways first; only names equal in both directions reach the byte
// comparison, so "Foo" comes before "foo" ('F' is 0x46, 'f' 0x66).
bool LessIgnoringCase(std::string_view a, std::string_view b) {
  auto upper_less = [](char x, char y) {
    return static_cast<unsigned char>(AsciiUpper(x)) < static_cast<unsigned char>(AsciiUpper(y));
  };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), upper_less)) {
    return true;
  }
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), upper_less)) {
    return false;
  }
  return a < b;
}

}  // namespace

std::optional<std::vector<ProgramRow>> ReadProgramRows(TaskServices& tasks) {
  TASKENTRY entry;
  entry.dwSize = sizeof(TASKENTRY);
  bool any = tasks.TaskFirst(entry);
  // A list read that holds nothing is no failure: alone in a PID namespace,
  // or a user who runs nothing else.
  if (!any && !tasks.TaskListRead()) return std::nullopt;
  std::map<std::string, int, std::less<>> counts;
  for (; any; any = tasks.TaskNext(entry)) {
    // The length is bounded by the field, so a name that fills it without a zero byte is not read
    // past its end.
    std::string_view module(entry.szModule, strnlen(entry.szModule, sizeof entry.szModule));
    ++counts[std::string(module)];
  }

  std::vector<ProgramRow> rows;
  rows.reserve(counts.size());
  for (auto& [name, count] : counts) rows.push_back({name, count});
  std::sort(rows.begin(), rows.end(), [](const ProgramRow& a, const ProgramRow& b) {
    return LessIgnoringCase(a.name, b.name);
  });
  return rows;
}
