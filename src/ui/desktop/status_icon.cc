#include "ui/desktop/status_icon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMenu>
#include <QSystemTrayIcon>
#include <algorithm>

#include "platform/session/session_bus_check.h"
#include "ui/desktop/status_icon_painter.h"
#include "ui/desktop/time_of_day_text.h"
#include "ui/window/Main.h"
#include "ui/window/start_minimized.h"
#include "watch/target_status.h"
#include "watch/warning_texts.h"

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

}  // namespace

StatusIcon::StatusIcon(TfrmMain& window, Clock& clock, int call_timeout_ms)
    : window_(window), clock_(clock), call_timeout_ms_(call_timeout_ms) {
  minute_.setSingleShot(true);
  // A coarse timer may fire a few seconds off in a minute.
  minute_.setTimerType(Qt::PreciseTimer);
  connect(&minute_, &QTimer::timeout, this, &StatusIcon::Refresh);
  // After the tick that changed the status has run to its end.
  connect(&window_, &TfrmMain::WatchShown, this, &StatusIcon::Refresh, Qt::QueuedConnection);
  WatchForHost();
}

StatusIcon::~StatusIcon() = default;

void StatusIcon::WatchForHost() {
  if (SessionBusAddress().empty()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // A panel that starts after us: its watcher takes the name, or a host
  // registers with a watcher already there.
  auto* names =
      new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForRegistration, this);
  connect(names, &QDBusServiceWatcher::serviceRegistered, this, &StatusIcon::AskHost);
  // No sender named: naming it would ask the bus for its owner, and wait.
  bus.connect(QString(), kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"),
              this, SLOT(AskHost()));
  AskHost();
}

void StatusIcon::AskHost() {
  if (tray_) return;
  // An answer on its way may have been given before the news that led here.
  if (asking_) {
    ask_again_ = true;
    return;
  }
  asking_ = true;
  ask_again_ = false;
  QDBusMessage get = QDBusMessage::createMethodCall(
                         kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                         QStringLiteral("Get"))
                     << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
  auto* call = new QDBusPendingCallWatcher(
      QDBusConnection::sessionBus().asyncCall(get, call_timeout_ms_), this);
  connect(call, &QDBusPendingCallWatcher::finished, this, [this, call] {
    call->deleteLater();
    asking_ = false;
    // No watcher, or one that did not answer: nothing to say; a watcher that
    // comes later is asked then.
    if (!call->isError() &&
        call->reply().arguments().value(0).value<QDBusVariant>().variant().toBool()) {
      ShowInTray();
    }
    if (ask_again_) AskHost();
  });
}

void StatusIcon::ShowInTray() {
  // Qt decides once per process whether it speaks to a tray over D-Bus, at
  // its first check: so this is first asked now that a host is there.
  if (tray_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = std::make_unique<QSystemTrayIcon>();
  BuildMenu();
  tray_->setContextMenu(menu_.get());
  connect(tray_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) ToggleWindow();
          });
  window_.installEventFilter(this);
  Refresh();
  tray_->show();
}

bool StatusIcon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::PaletteChange) {
    drawn_ = false;
    Refresh();
  }
  return false;
}

// The menu's items, in order; one more is one more line here.
void StatusIcon::BuildMenu() {
  menu_ = std::make_unique<QMenu>();
  menu_->addAction(QStringLiteral("Show Tarvok"), this, &StatusIcon::ToggleWindow);
  // Only a watch with an allowance ever offers extra time; the item shows
  // while some is on offer, labelled as the warnings label it.
  if (window_.Settings().ExtraMinutes > 0) {
    more_time_ = menu_->addAction(QString(), this, [this] { window_.AddExtraTime(); });
    more_time_->setVisible(false);
  }
  tarvok_now_ =
      menu_->addAction(QStringLiteral("Tarvok Now"), window_.cmdTarvokNow, &QPushButton::click);
  menu_->addAction(QStringLiteral("Exit"), window_.cmdExit, &QPushButton::click);
}

void StatusIcon::Refresh() {
  if (!tray_) return;
  TargetStatus status = CurrentTargetStatus(window_.Settings(), window_.State(), window_.Timing(),
                                            clock_.Steady(), clock_.WallSeconds());
  QString label = StatusIconLabel(status);
  if (!drawn_ || label != label_) {
    tray_->setIcon(label.isEmpty() ? QApplication::windowIcon()
                                   : StatusIconFor(label, QApplication::palette()));
    label_ = label;
    drawn_ = true;
  }
  std::string rest_ends;
  if (status.kind == TargetStatus::Kind::Resting)
    rest_ends = ShortTimeAhead(status.rest_ends, clock_.WallSeconds()).toStdString();
  QString tooltip =
      QString::fromStdString(TargetStatusText(window_.Settings().TargetName, status, rest_ends));
  if (tooltip != tooltip_) {
    tray_->setToolTip(tooltip);
    tooltip_ = tooltip;
  }
  tarvok_now_->setEnabled(window_.cmdTarvokNow->isEnabled());
  if (more_time_) {
    std::int16_t offered = window_.ExtraTimeOffered();
    QString text = offered > 0 ? QString::fromStdString(MoreTimeText(offered)) : QString();
    if (more_time_->text() != text) more_time_->setText(text);
    more_time_->setVisible(offered > 0);
  }

  auto wait = std::chrono::ceil<std::chrono::milliseconds>(UntilShownMinutesChange(status));
  // A timer takes at most an int of milliseconds; a rest may end later than
  // that, and then it is looked at again in a day.
  wait = std::min(wait, std::chrono::milliseconds(std::chrono::hours(24)));
  if (wait.count() > 0) {
    minute_.start(wait);
  } else {
    minute_.stop();
  }
}

void StatusIcon::ToggleWindow() {
  if (window_.isVisible() && !window_.isMinimized()) {
    MinimizeWindow(window_);
    return;
  }
  window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
  window_.show();
  window_.raise();
  window_.activateWindow();
}
