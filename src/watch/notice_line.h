#pragma once

#include <string>
#include <string_view>

#include "watch/target_status.h"

/// The window's notice line when nothing more pressing is to be said.
inline constexpr std::string_view kTagline = "Ends a program once its time is up";

/// What the window's notice line may tell of the watch. A new state that
/// the user should see at a glance gets a field here and a place in
/// NoticeLineText()'s order.
struct NoticeFacts {
  /// Start-up stopped at a bad number on the command line: nothing is
  /// watched, whatever else holds.
  bool bad_number = false;
  /// Where the target stands, from CurrentTargetStatus().
  TargetStatus status;
  /// For a rest or outside the allowed hours: when the target may run
  /// again, as the user reads a local time ("14:30").
  std::string_view rest_ends;
};

/// The notice line's text, the first that holds of: "Not watching: the
/// command line has a bad number"; the time left of a timed target ("12
/// minutes left", by TimedStatusText(); "12 minutes left today" with the
/// day's allowance, "12 minutes left, paused while the screen is locked"
/// while paused); when a resting target may run again ("can be started
/// again at 14:30"); when the allowed hours begin ("can be started at
/// 08:00"); otherwise the tagline.
[[nodiscard]] std::string NoticeLineText(const NoticeFacts& facts);
