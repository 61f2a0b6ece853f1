#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "watch/window_outputs.h"

/// Records what the core tells the window. `on_message` runs while a box
/// would be open, to stand in for what arrives during its modal loop.
class RecordingWindow final : public WindowOutputs {
 public:
  std::vector<std::string> target_names;
  int debug_shown = 0;
  std::string status = "unknown";
  std::optional<bool> kill_now_enabled;
  std::vector<std::string> messages;
  std::function<void()> on_message;

  void ShowTargetName(std::string_view name) override { target_names.emplace_back(name); }
  void ShowDebugLabels() override { ++debug_shown; }
  void SetStatusText(std::string_view text) override { status = text; }
  void SetKillNowEnabled(bool enabled) override { kill_now_enabled = enabled; }
  void ShowMessage(std::string_view text) override {
    messages.emplace_back(text);
    if (on_message) on_message();
  }
};
