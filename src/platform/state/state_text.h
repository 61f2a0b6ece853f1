#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "watch/clock.h"

// The pieces of the state files' text, for every file of the state folder.

/// A moment as a state file holds it: "WALL BOOT BOOT-ID" (the wall clock,
/// the boot-time clock and the boot it was read in, "-" where the boot is
/// not known); "-" for none. "WALL" alone, as the first version wrote it,
/// reads as a moment of no known boot.
[[nodiscard]] std::string FormatMoment(const std::optional<Moment>& moment);
/// Reads what FormatMoment() writes into `moment`. False for anything else,
/// and for a reading outside 0 to kLatestKeptSeconds: a damaged file.
[[nodiscard]] bool ParseMoment(std::string_view text, std::optional<Moment>& moment);

/// A count of seconds from 0 to kLatestKeptSeconds; nothing for anything
/// else (a sign, a space, another character, a number out of that range).
[[nodiscard]] std::optional<std::int64_t> ParseSeconds(std::string_view text);

/// The lines of `text`, each of which must end in a newline; nothing when
/// the last one does not.
[[nodiscard]] std::optional<std::vector<std::string_view>> SplitLines(std::string_view text);
