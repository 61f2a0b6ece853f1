#pragma once

#include <QString>
#include <string_view>

/// `text`, in UTF-8 as the core keeps its texts, as a QString.
[[nodiscard]] inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
