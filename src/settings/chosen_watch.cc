/*
 * Turns parameters into the chooser's field texts and the edited fields back into parameters.
 * CommandLineOf has no number rules of its own: it writes a trial command line from the fields,
 * lets ParseCommandLine read it into scratch settings, and rebuilds the parameters from the values
 * read. The result therefore follows the same ranges and cuts as a line the user typed.
 */
#include "settings/chosen_watch.h"

#include <array>
#include <string_view>

#include "settings/autostart_entry.h"
#include "settings/command_line.h"
#include "settings/str_to_int.h"
#include "watch/watch_state.h"

namespace {

// The options the fields stand for; any other parameter is kept.
constexpr std::array<std::string_view, 8> kFieldOptions = {"/c", "/f", "/t", "/i",
                                                           "/r", "/n", "/a", "/p"};

// The codes 1 to 32 are those at which SplitParameters cuts, so a target "My Game" would come back
// as the two parameters "/f:My" and "Game".
void RefuseBlanks(const std::string& text) {
  for (char c : text) {
    auto code = static_cast<unsigned char>(c);
    if (code >= 1 && code <= 32) throw ConvertError("'" + text + "' cannot hold spaces");
  }
}

}  // namespace

ChooserFields FieldsFromCommandLine(std::span<const std::string> params, ChooserFields last) {
  if (auto value = LastValueOf(params, "/f")) last.target = *value;
  if (auto value = LastValueOf(params, "/t")) last.limit = *value;
  if (auto value = LastValueOf(params, "/i")) last.poll = *value;
  if (auto value = LastValueOf(params, "/r")) last.rest = *value;
  if (auto value = LastValueOf(params, "/n"))
    last.day_start = value->empty() ? TimeOfDayText(kDefaultDayStart) : *value;
  if (auto value = LastValueOf(params, "/a")) last.hours = *value;
  // Parameters can only switch pausing on; without a /p the value in `last` stands.
  if (LastValueOf(params, "/p")) last.pause = true;
  return last;
}

std::vector<std::string> KeptParameters(std::span<const std::string> params) {
  std::vector<std::string> kept;
  for (const std::string& param : params) {
    // Only the first two characters count, as in ParseCommandLine, so "/target" is taken for /t
    // and left out. Words without a leading "/" are dropped as well.
    std::string_view option = std::string_view(param).substr(0, 2);
    bool field = false;
    for (std::string_view name : kFieldOptions) field = field || option == name;
    if (param.starts_with('/') && !field) kept.push_back(param);
  }
  return kept;
}

std::vector<std::string> CommandLineOf(const ChooserFields& fields,
                                       std::span<const std::string> kept) {
  for (const std::string* text : {&fields.target, &fields.limit, &fields.poll, &fields.rest,
                                  &fields.day_start, &fields.hours})
    RefuseBlanks(*text);
  std::vector<std::string> params(kept.begin(), kept.end());
  params.push_back("/f:" + fields.target);
  params.push_back("/t:" + fields.limit);
  params.push_back("/i:" + fields.poll);
  params.push_back("/r:" + fields.rest);
  // An empty day start must leave the option out: "/n:" has no value and would switch on the
  // default day start. Likewise "/a:" would be refused as a bad range.
  if (!fields.day_start.empty()) params.push_back("/n:" + fields.day_start);
  if (!fields.hours.empty()) params.push_back("/a:" + fields.hours);

  WatchSettings settings;
  WatchState state;
  InitWatchSettings(settings, state);
  // The parser reports to these outputs instead of a real window. The kept parameters are read
  // along with the fields, so a bad value in one of them throws here too.
  SilentOutputs outputs;
  // The parse returns false only for an empty target, which gives the empty result.
  if (!ParseCommandLine(params, settings, outputs)) return {};

  // Drops the trial texts and leaves the kept parameters in front, ready for the options written
  // from the parsed values.
  params.resize(kept.size());
  // The command line cuts a long text at a byte; a text cut inside a
  // character is not text to a launcher or a window.
  params.push_back("/f:" + std::string(WholeCharacters(settings.TargetName)));
  params.push_back("/t:" + std::to_string(settings.LimitMinutes));
  params.push_back("/i:" + std::to_string(settings.PollSeconds));
  // A command line without a rest stays as it was before there was one.
  if (settings.RestMinutes != 0) params.push_back("/r:" + std::to_string(settings.RestMinutes));
  if (settings.DayStart) params.push_back("/n:" + TimeOfDayText(*settings.DayStart));
  if (!settings.AllowedHours.empty())
    params.push_back("/a:" + HourRangesText(settings.AllowedHours));
  if (fields.pause) params.push_back("/p");
  return params;
}
