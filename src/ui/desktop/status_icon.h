#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "ui/desktop/bus_connector.h"
#include "watch/clock.h"

class QAction;
class QDBusPendingCallWatcher;
class DBusMenuExporter;
class StatusNotifierItem;
class TfrmMain;

/// The program's icon in the desktop's tray: while the target is timed it
/// carries the minutes left in all, during a rest a moon, and its menu
/// offers what the window and the warnings offer.
///
/// It is a StatusNotifierItem of its own on the session bus, with its menu
/// beside it, registered with the panel's StatusNotifierWatcher each time
/// one takes the name, whatever came before (a watcher that failed, one
/// that went): with none, nothing is shown and nothing said. The session
/// bus is connected off the window's thread, and the icon is offered once
/// it is. Every call it
/// makes is asynchronous with a deadline, and what the icon shows goes out
/// as D-Bus signals, which wait for nobody: a watcher or panel that is slow,
/// stops answering or answers with errors holds up no tick and no end.
///
/// It redraws only when what it shows changes: when the watch's status
/// does, and at each change of the whole minutes left or the rest's end, by
/// a timer that runs only while a target is timed or rests and the icon is
/// shown.
class StatusIcon final : public QObject {
  Q_OBJECT

 public:
  /// Shows `window`'s watch, reading the time from `clock`; both must
  /// outlive it. `call_timeout_ms` is the deadline of each call to a
  /// watcher.
  StatusIcon(TfrmMain& window, Clock& clock, int call_timeout_ms = 10000);
  ~StatusIcon() override;

  /// True once a watcher has taken the icon.
  [[nodiscard]] bool Shown() const { return shown_; }

  /// The activation token the panel gave with its last click, until the
  /// window is shown with it: what a Wayland compositor asks of a window
  /// that is to be raised.
  [[nodiscard]] const QString& ActivationToken() const { return token_; }

 protected:
  /// Redraws the minutes when the window's palette, which follows the
  /// desktop's, changes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void Register();
  void WatcherChanged(const QString& name, const QString& old_owner, const QString& new_owner);

 private:
  /// Once the session bus is connected: exports the icon and its menu, and
  /// offers them to each watcher.
  void WatchForHost(const QDBusConnection& bus);
  void BuildMenu();
  void Refresh();
  void ToggleWindow();

  TfrmMain& window_;
  Clock& clock_;
  int call_timeout_ms_;
  std::optional<QDBusConnection> bus_;  // once connected
  StatusNotifierItem* item_ = nullptr;
  DBusMenuExporter* menu_ = nullptr;
  QDBusPendingCallWatcher* registering_ = nullptr;
  bool shown_ = false;
  QString token_;
  std::vector<std::unique_ptr<QAction>> actions_;
  QAction* tarvok_now_ = nullptr;
  QAction* more_time_ = nullptr;  // only with an allowance of extra time
  QTimer minute_;
  bool drawn_ = false;
  QString label_;
  QString tooltip_;
  std::unique_ptr<BusConnector> connector_;
};
