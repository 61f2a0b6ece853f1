#include "settings/autostart_entry.h"

namespace {

constexpr std::size_t kMaxNameBytes = 200;

bool IsSafe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '+' || c == '-';
}

// A string value of a desktop entry: a backslash and the characters a line
// cannot hold written as escapes.
std::string Escaped(std::string_view value) {
  std::string text;
  for (char c : value) {
    switch (c) {
      case '\\':
        text += "\\\\";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\r':
        text += "\\r";
        break;
      default:
        text += c;
    }
  }
  return text;
}

}  // namespace

std::string AutostartFileName(std::string_view target) {
  std::string name;
  for (char c : target) {
    if (name.size() >= kMaxNameBytes) break;
    if (IsSafe(c)) {
      name += c;
    } else if (name.empty() || name.back() != '_') {
      name += '_';
    }
  }
  return "tarvok-" + name + ".desktop";
}

std::string ExecWord(std::string_view word) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string text;
  bool quote = word.empty() || word.find_first_of(kReserved) != std::string_view::npos;
  if (quote) text += '"';
  for (char c : word) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) text += '\\';
    text += c;
    if (c == '%') text += '%';
  }
  if (quote) text += '"';
  return text;
}

std::string AutostartEntryText(std::string_view program, std::span<const std::string> params,
                               std::string_view target) {
  std::string exec = ExecWord(program);
  for (const std::string& param : params) exec += ' ' + ExecWord(param);
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Tarvok: " + Escaped(target) + "\n";
  text += "Comment=Ends " + Escaped(target) + " once its time is up\n";
  text += "Exec=" + Escaped(exec) + "\n";
  text += "TryExec=" + Escaped(program) + "\n";
  text += "Icon=tarvok\n";
  text += "Terminal=false\n";
  return text;
}
