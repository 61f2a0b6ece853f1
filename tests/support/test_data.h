#pragma once

#include <string>
#include <string_view>

/// The text of the data fixture at `path`, relative to the tests' folder in
/// the source tree ("platform/state/data/pad.rest"). Throws where it
/// cannot be read.
[[nodiscard]] std::string TestData(std::string_view path);
