/*
 * Reads the text in one pass with a single index: spaces, a sign, then a hexadecimal or a decimal
 * branch. Rejections go through Fail, which throws, so a returned value means that the whole text
 * was consumed.
 */
#include "settings/str_to_int.h"

#include "text/ascii.h"

namespace {

[[noreturn]] void Fail(std::string_view text) {
  throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  if (i < text.size() && text[i] == '$') {
    ++i;
    if (i == text.size()) Fail(text);
    std::uint32_t pattern = 0;
    int significant = 0;
    for (; i < text.size(); ++i) {
      int digit = HexDigit(text[i]);
      if (digit < 0) Fail(text);
      // Leading zeros are not counted: "$000000001" is 1, while a ninth significant digit fails
      // before the shift can push bits out.
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) Fail(text);
      pattern = pattern << 4 | static_cast<std::uint32_t>(digit);
    }
    // The sign applies to the 32-bit pattern and wraps like the pattern does,
    // so "-$80000000" stays -2147483648.
    if (negative) pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
  }

  if (i == text.size()) Fail(text);
  const std::int64_t bound = negative ? 2147483648LL : 2147483647LL;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') Fail(text);
    magnitude = magnitude * 10 + (c - '0');
    // Checked after each digit, so magnitude stays far below the 64-bit limit however long the
    // text is.
    if (magnitude > bound) Fail(text);
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}
