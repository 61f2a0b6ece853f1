/*
 * Builds the name and text of a desktop entry that starts a watch at login, and checks words for
 * what a launcher could read otherwise. Text passes through up to two layers of escaping: ExecWord
 * quotes each argument for the Exec line, then Escaped protects the whole line as a string value
 * of the file. The UTF-8 helpers serve LauncherMisreads, which decodes a word character by
 * character, and WholeCharacters, which looks only at the end of a text.
 */
#include "settings/autostart_entry.h"

#include <cstdio>

#include "text/ascii.h"

namespace {

constexpr std::size_t kMaxNameBytes = 200;

bool IsSafe(char c) { return IsAsciiAlnum(c) || c == '.' || c == '_' || c == '+' || c == '-'; }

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
  // The size check comes before each append and each append is one byte, so NAME stops at exactly
  // 200. "My  Game (2)" becomes "My_Game_2_": a replaced character adds nothing when the name
  // already ends in "_".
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
  // An empty word is quoted too, since without the quotes the argument would vanish from the line.
  bool quote = word.empty() || word.find_first_of(kReserved) != std::string_view::npos;
  if (quote) text += '"';
  for (char c : word) {
    // Inside double quotes these four take a backslash, while "%" is doubled whether quoted or
    // not. The word 50% $x comes out as "50%% \$x", with its quotes.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) text += '\\';
    text += c;
    if (c == '%') text += '%';
  }
  if (quote) text += '"';
  return text;
}

std::string AutostartEntryText(std::string_view program, std::span<const std::string> params,
                               std::string_view target) {
  // Quoting each word comes first and Escaped runs over the finished line, so the backslash
  // ExecWord puts before a "$" stands doubled in the file. In the other order a reader undoing the
  // string escapes first would lose it.
  std::string exec = ExecWord(program);
  for (const std::string& param : params) exec += ' ' + ExecWord(param);
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  // Escaped keeps a line break in the target from starting a new line, and so a new key, in the
  // file.
  text += "Name=Tarvok: " + Escaped(target) + "\n";
  text += "Comment=Ends " + Escaped(target) + " once its time is up\n";
  text += "Exec=" + Escaped(exec) + "\n";
  // TryExec holds a plain path, not a command line, so it takes the string escapes but no quoting.
  text += "TryExec=" + Escaped(program) + "\n";
  text += "Icon=tarvok\n";
  text += "Terminal=false\n";
  return text;
}

namespace {

// The length of the UTF-8 character that starts with `lead`, 0 if none can.
std::size_t CharacterLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xc0 and 0xc1 could only start overlong forms, and leads above 0xf4 only code points beyond
  // U+10FFFF.
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// The code point of the character of `length` bytes at `text`, or -1 when
// it is not well formed (a continuation missing, an overlong form, a
// surrogate, beyond U+10FFFF).
long CodePoint(std::string_view text, std::size_t length) {
  // Both tables are indexed by length: the bits of the lead byte that carry data, and the least
  // code point that needs that many bytes. For C3 A9, 0xc3 & 0x1f is 3, and (3 << 6) | 0x29 is
  // 0xe9.
  static constexpr long kLeadMask[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  static constexpr long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (length == 0 || text.size() < length) return -1;
  long code = static_cast<unsigned char>(text[0]) & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xc0) != 0x80) return -1;
    code = (code << 6) | (byte & 0x3f);
  }
  if (code < kLeast[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return -1;
  return code;
}

std::string Refused(std::string_view word, const std::string& why) {
  return "'" + std::string(word) + "' cannot start a watch at login: " + why;
}

}  // namespace

std::optional<std::string> LauncherMisreads(std::string_view word) {
  constexpr std::string_view kMisread = "\\\"'%$`";
  for (std::size_t i = 0; i < word.size();) {
    std::size_t length = CharacterLength(static_cast<unsigned char>(word[i]));
    long code = CodePoint(word.substr(i), length);
    if (code < 0) return Refused(word, "it is not UTF-8 text");
    if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
      return Refused(word, std::string("it holds the control character ") + name);
    }
    // The test for code < 0x80 matters because the cast keeps only the low byte: U+0124 would
    // otherwise pass for "$" (0x24).
    if (kMisread.find(static_cast<char>(code)) != std::string_view::npos && code < 0x80)
      return Refused(word, "a launcher may read its \"" + std::string(1, word[i]) + "\" otherwise");
    i += length;
  }
  return std::nullopt;
}

std::string_view WholeCharacters(std::string_view text) {
  // A character is at most four bytes: the cut one starts among the last three.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xc0) == 0x80) continue;  // a continuation: look further back
    std::size_t length = CharacterLength(byte);
    // A lead that promises more bytes than remain is dropped with what follows it. An invalid lead
    // has length 0 and leaves the text as it is.
    return length > back ? text.substr(0, text.size() - back) : text;
  }
  return text;
}
