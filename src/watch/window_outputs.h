#pragma once

#include <cstdio>
#include <string_view>

/// What the watch core tells the program's one window. The core holds no
/// widgets; the window implements this, and tests record what was said.
class WindowOutputs {
 public:
  virtual ~WindowOutputs() = default;

  /// Shows `name` as the target in the window.
  virtual void ShowTargetName(std::string_view name) = 0;
  /// Makes the limit, interval and status labels visible.
  virtual void ShowDebugLabels() = 0;
  /// Sets the watch status text ("Active" or "Inactive").
  virtual void SetStatusText(std::string_view text) = 0;
  /// Enables or disables the button that ends the target at once.
  virtual void SetKillNowEnabled(bool enabled) = 0;
  /// Shows `text` in a modal message box and returns once it is closed.
  virtual void ShowMessage(std::string_view text) = 0;
};

/// The outputs of a caller that has no window and hears only the messages:
/// each is written to stderr, a line of its own; the rest are let go.
class MessagesOnlyOutputs : public WindowOutputs {
 public:
  void ShowTargetName(std::string_view) override {}
  void ShowDebugLabels() override {}
  void SetStatusText(std::string_view) override {}
  void SetKillNowEnabled(bool) override {}
  void ShowMessage(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
};

/// Outputs that let everything go: for reading parameters only to see what
/// they give, or which one fails.
class SilentOutputs final : public WindowOutputs {
 public:
  void ShowTargetName(std::string_view) override {}
  void ShowDebugLabels() override {}
  void SetStatusText(std::string_view) override {}
  void SetKillNowEnabled(bool) override {}
  void ShowMessage(std::string_view) override {}
};
