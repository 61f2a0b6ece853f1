/*
 * Works on single bytes without a locale: one function compares folded bytes, the other escapes
 * them.
 */
#include "text/ascii.h"

#include <algorithm>

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::string PercentEncoded(std::string_view text, std::string_view kept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (IsAsciiAlnum(c) || kept.find(c) != std::string_view::npos) {
      out += c;
      continue;
    }
    // Where char is signed, a byte above 127 would give a negative index; unsigned, 0xE9 becomes
    // "%E9".
    auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}
