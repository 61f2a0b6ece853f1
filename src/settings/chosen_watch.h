#pragma once

#include <span>
#include <string>
#include <vector>

/// What the chooser's fields hold: the texts of the options it sets, as
/// the user may edit them.
struct ChooserFields {
  std::string target;        ///< the text to look for, as /f gives it
  std::string limit = "15";  ///< as /t gives it
  std::string poll = "15";   ///< as /i gives it
  std::string rest = "0";    ///< as /r gives it
  std::string day_start{};   ///< as /n gives it ("03:00" for /n alone); empty for none
  std::string hours{};       ///< as /a gives it; empty for all hours
  bool pause = false;        ///< /p: the limit stands still while the screen is locked

  friend bool operator==(const ChooserFields&, const ChooserFields&) = default;
};

/// The fields as `params` give them: the last /f, /t, /i, /r, /n and /a
/// value each, pause where any /p is given, and the field of `last` where
/// `params` give none.
[[nodiscard]] ChooserFields FieldsFromCommandLine(std::span<const std::string> params,
                                                  ChooserFields last);

/// The parameters of `params` that a watch started from the chooser keeps:
/// the options other than /c and those of the fields, such as /d.
[[nodiscard]] std::vector<std::string> KeptParameters(std::span<const std::string> params);

/// The command line of the watch that `fields` describe: `kept`, then /f,
/// /t and /i with the numbers in decimal, and /r likewise unless the rest is
/// 0, which is the same as none; then /n and /a as HH:MM unless their field
/// is empty, and /p when pausing. The fields are read as
/// ParseCommandLine reads that command line, so a bad number throws its
/// ConvertError; a field holding a blank, which no parameter can, throws a
/// ConvertError that quotes it. A target longer than the command line takes
/// is cut there, and further back to the last whole UTF-8 character. Empty
/// when the target is empty.
[[nodiscard]] std::vector<std::string> CommandLineOf(const ChooserFields& fields,
                                                     std::span<const std::string> kept);
