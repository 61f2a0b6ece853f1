#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "ui/desktop/bus_connector.h"

/// What GNOME Shell tells of one extension.
struct ShellExtensionInfo {
  /// The shell's numbers for it.
  enum State : int {
    kUnknown = 0,  ///< not installed where the shell looked at its start
    kEnabled = 1,
    kDisabled = 2,
    kError = 3,
    kOutOfDate = 4,
    kInitialized = 6,  ///< loaded, never enabled
  };
  int state = kUnknown;
  bool can_change = false;  ///< the user's settings may switch it on and off
  QString error;            ///< why it failed, in kError
};

/// GNOME Shell's extensions as the shell itself manages them
/// (org.gnome.Shell.Extensions): whether one is installed and enabled, and
/// enabling one. Abstract so that the chooser can be tested without a shell.
///
/// Each call returns at once; its answer is handed, later, to the callback
/// on the thread the object lives on, never after the object has gone.
class GnomeShellExtensions {
 public:
  virtual ~GnomeShellExtensions() = default;

  /// What the shell tells of `uuid`, or nullopt where no shell answered in
  /// time or it answered with an error: not GNOME, as far as anyone can
  /// tell.
  virtual void AskInfo(const QString& uuid,
                       std::function<void(std::optional<ShellExtensionInfo>)> answered) = 0;
  /// Asks the shell to enable `uuid`: `answered` gets an empty text when it
  /// did, else what failed.
  virtual void Enable(const QString& uuid, std::function<void(QString failure)> answered) = 0;
};

/// The shell's extensions over the session bus. Nothing is asked before the
/// first call.
class GnomeShellExtensionsOnBus final : public QObject, public GnomeShellExtensions {
 public:
  /// A call unanswered for `call_timeout_ms` counts as failed.
  explicit GnomeShellExtensionsOnBus(int call_timeout_ms = 5000, QObject* parent = nullptr);

  void AskInfo(const QString& uuid,
               std::function<void(std::optional<ShellExtensionInfo>)> answered) override;
  void Enable(const QString& uuid, std::function<void(QString failure)> answered) override;

 private:
  // Calls `method` with `uuid`; `answered` gets the reply's arguments, or
  // nullopt and what failed.
  // The session bus is connected off the window's thread, at the first
  // call; the calls made meanwhile are sent once it is.
  void Call(const QString& method, const QString& uuid,
            std::function<void(std::optional<QVariantList>, QString failure)> answered);
  void Send(const QString& method, const QString& uuid,
            std::function<void(std::optional<QVariantList>, QString failure)> answered);

  int call_timeout_ms_;
  std::unique_ptr<BusConnector> connector_;
};
