/*
 * Picks one text by precedence: a bad number wins before the status is looked at, then the status
 * kind decides, and a target not timed falls through to the tagline.
 */
#include "watch/notice_line.h"

std::string NoticeLineText(const NoticeFacts& facts) {
  if (facts.bad_number) return "Not watching: the command line has a bad number";
  const TargetStatus& status = facts.status;
  std::string when(facts.rest_ends);
  switch (status.kind) {
    case TargetStatus::Kind::TimeLeft:
      return TimedStatusText(status);
    case TargetStatus::Kind::Resting:
      return "can be started again at " + when;
    case TargetStatus::Kind::OutsideHours:
      return "can be started at " + when;
    case TargetStatus::Kind::NotTimed:
      break;
  }
  return std::string(kTagline);
}
