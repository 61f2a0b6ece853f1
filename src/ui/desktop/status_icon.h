#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "watch/clock.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class TfrmMain;

/// The program's icon in the desktop's tray: while the target is timed it
/// carries the minutes left in all, during a rest a moon, and its menu
/// offers what the window and the warnings offer.
///
/// It appears only once a StatusNotifierItem host is there, however late
/// that is, and Qt's own check (QSystemTrayIcon::isSystemTrayAvailable())
/// agrees; with none, nothing is shown and nothing said. Whether a host is
/// there is asked without waiting: Qt's check asks the host synchronously,
/// so it is made only once the host has just answered. What the icon shows
/// goes out as D-Bus signals, which wait for nobody: a host that stops
/// answering holds up no tick and no end.
///
/// It redraws only when what it shows changes: when the watch's status
/// does, and at each change of the whole minutes left or the rest's end, by
/// a timer that runs only while a target is timed or rests and the icon is
/// shown.
class StatusIcon final : public QObject {
  Q_OBJECT

 public:
  /// Shows `window`'s watch, reading the time from `clock`; both must
  /// outlive it.
  StatusIcon(TfrmMain& window, Clock& clock, int call_timeout_ms = 10000);
  ~StatusIcon() override;

  /// True once the icon is in the tray.
  [[nodiscard]] bool Shown() const { return tray_ != nullptr; }

 protected:
  /// Redraws the minutes when the window's palette, which follows the
  /// desktop's, changes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void AskHost();

 private:
  void WatchForHost();
  void ShowInTray();
  void BuildMenu();
  void Refresh();
  void ToggleWindow();

  TfrmMain& window_;
  Clock& clock_;
  int call_timeout_ms_;
  bool asking_ = false;
  bool ask_again_ = false;
  std::unique_ptr<QMenu> menu_;
  QAction* tarvok_now_ = nullptr;
  QAction* more_time_ = nullptr;  // only with an allowance of extra time
  std::unique_ptr<QSystemTrayIcon> tray_;
  QTimer minute_;
  bool drawn_ = false;
  QString label_;
  QString tooltip_;
};
