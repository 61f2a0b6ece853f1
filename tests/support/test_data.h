#pragma once

#include <string>
#include <string_view>

/// The text of the data fixture at `path`, relative to the tests' folder in
/// the source tree ("programs/data/firefox-esr.desktop"). Throws where it
/// cannot be read.
[[nodiscard]] std::string TestData(std::string_view path);
