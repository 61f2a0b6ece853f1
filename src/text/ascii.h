#pragma once

#include <string>
#include <string_view>

// The plain ASCII of file names, options and escapes. Only the 26 ASCII
// letters have a case here: any other byte, an accented letter's included,
// is only ever itself.

/// `c`, upper-cased if it is an ASCII letter.
[[nodiscard]] constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// `c`, lower-cased if it is an ASCII letter.
[[nodiscard]] constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Whether `a` and `b` are the same text once ASCII letters are folded.
[[nodiscard]] bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

/// Whether `c` is an ASCII letter or digit.
[[nodiscard]] constexpr bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

/// The value of the hex digit `c`, in either case; -1 for any other byte.
[[nodiscard]] constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// `text` with each byte but the ASCII letters and digits and those in
/// `kept` written as "%XX", in upper-case hex.
[[nodiscard]] std::string PercentEncoded(std::string_view text, std::string_view kept);
