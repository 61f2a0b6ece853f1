#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "ui/desktop/gnome_shell_extensions.h"

/// The chooser's line that offers to enable Tarvok's GNOME Shell extension,
/// by which the shell asks a target's Wayland windows to close. Hidden,
/// unless the shell says the extension is installed, not enabled, and may
/// be enabled; with no shell, no answer or an error it stays hidden.
class GnomeCloseOffer final : public QWidget {
 public:
  /// The extension's uuid, as the package installs it.
  static constexpr const char* kUuid = "tarvok-close@tarvok";

  explicit GnomeCloseOffer(QWidget* parent = nullptr);

  /// Asks `shell` about the extension, and keeps it for the button. An
  /// offer shown before is taken back until the shell answers.
  void Ask(std::unique_ptr<GnomeShellExtensions> shell);

  /// The session is Wayland's, where GNOME Shell cannot be restarted under
  /// a running session. From Qt's platform unless replaced (tests set it).
  bool Wayland;

  QLabel* lblGnomeClose;
  QPushButton* cmdGnomeClose;

 private:
  void ShowInfo(const std::optional<ShellExtensionInfo>& info);
  void EnableClick();
  void ShowEnabled(const std::optional<ShellExtensionInfo>& info);
  void ShowFailure(const QString& failure);

  // Dropped with the offer, and with it any answer still to come.
  std::unique_ptr<GnomeShellExtensions> shell_;
};
