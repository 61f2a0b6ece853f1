#include "ui/desktop/status_icon.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QWindow>
#include <algorithm>

#include "platform/session/session_bus_check.h"
#include "ui/desktop/status_icon_painter.h"
#include "ui/desktop/status_notifier_item.h"
#include "ui/desktop/time_of_day_text.h"
#include "ui/usage/usage_window.h"
#include "ui/window/Main.h"
#include "ui/window/start_minimized.h"
#include "watch/target_status.h"
#include "watch/warning_texts.h"

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// The pictures of `icon` at the sizes it has.
SniPixmaps PixmapsOf(const QIcon& icon) {
  QList<QImage> images;
  for (QSize size : icon.availableSizes()) images.push_back(icon.pixmap(size).toImage());
  return SniPixmapsOf(images);
}

}  // namespace

StatusIcon::StatusIcon(TfrmMain& window, Clock& clock, int call_timeout_ms)
    : window_(window), clock_(clock), call_timeout_ms_(call_timeout_ms) {
  minute_.setSingleShot(true);
  // A coarse timer may fire a few seconds off in a minute.
  minute_.setTimerType(Qt::PreciseTimer);
  connect(&minute_, &QTimer::timeout, this, &StatusIcon::Refresh);
  // After the tick that changed the status has run to its end.
  connect(&window_, &TfrmMain::WatchShown, this, &StatusIcon::Refresh, Qt::QueuedConnection);
  // The D-Bus library would start a bus of its own, which would outlive us.
  if (SessionBusAddress().empty()) return;
  connector_ = std::make_unique<BusConnector>();
  connect(connector_.get(), &BusConnector::Done, this, [this] {
    if (connector_->Bus()->isConnected()) WatchForHost(*connector_->Bus());
  });
}

StatusIcon::~StatusIcon() {
  if (item_ == nullptr || !bus_) return;
  bus_->unregisterObject(QStringLiteral("/StatusNotifierItem"));
  bus_->unregisterObject(QStringLiteral("/MenuBar"));
}

void StatusIcon::WatchForHost(const QDBusConnection& bus) {
  bus_ = bus;
  RegisterStatusNotifierTypes();
  BuildMenu();
  item_ = new StatusNotifierItem(this);
  item_->activated = [this] { ToggleWindow(); };
  item_->token_given = [this](const QString& token) { token_ = token; };
  // Exporting is local to the connection: nothing is asked of anyone.
  if (!bus_->registerObject(QStringLiteral("/StatusNotifierItem"), item_,
                            QDBusConnection::ExportAllContents) ||
      !bus_->registerObject(QStringLiteral("/MenuBar"), menu_,
                            QDBusConnection::ExportAllContents)) {
    return;
  }
  // Each watcher that takes the name, however many came and went before:
  // the bus itself says so, and it does not keep anyone waiting.
  auto* names =
      new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(names, &QDBusServiceWatcher::serviceOwnerChanged, this, &StatusIcon::WatcherChanged);
  // A host that registers with a watcher already there. No sender named:
  // naming it would ask the bus for its owner, and wait.
  bus_->connect(QString(), kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"),
                this, SLOT(Register()));
  Register();
}

void StatusIcon::WatcherChanged(const QString& /*name*/, const QString& /*old_owner*/,
                                const QString& new_owner) {
  shown_ = false;
  if (!new_owner.isEmpty()) Register();
}

void StatusIcon::Register() {
  // Only the newest call counts: one to a watcher that has gone, or that
  // stopped answering, is left to its deadline.
  delete registering_;
  QDBusConnection& bus = *bus_;
  QDBusMessage call = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kWatcher,
                                                     QStringLiteral("RegisterStatusNotifierItem"))
                      << bus.baseService();
  registering_ = new QDBusPendingCallWatcher(bus.asyncCall(call, call_timeout_ms_), this);
  connect(registering_, &QDBusPendingCallWatcher::finished, this,
          [this](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            registering_ = nullptr;
            // No watcher, or one that refused or did not answer: nothing to
            // say; the next that takes the name is asked then.
            if (done->isError()) return;
            if (!shown_) window_.installEventFilter(this);
            shown_ = true;
            drawn_ = false;
            tooltip_.clear();
            Refresh();
          });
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
  auto add = [this](const QString& text, auto&& on_trigger) {
    auto action = std::make_unique<QAction>(text);
    connect(action.get(), &QAction::triggered, this, on_trigger);
    actions_.push_back(std::move(action));
    return actions_.back().get();
  };
  add(QStringLiteral("Show Tarvok"), [this] { ToggleWindow(); });
  // Only a watch with an allowance ever offers extra time; the item shows
  // while some is on offer, labelled as the warnings label it.
  if (window_.Settings().ExtraMinutes > 0) {
    more_time_ = add(QString(), [this] { window_.AddExtraTime(); });
    more_time_->setVisible(false);
  }
  tarvok_now_ = add(QStringLiteral("Tarvok Now"), [this] { window_.cmdTarvokNow->click(); });
  add(QStringLiteral("Usage…"), [this] {
    const WatchSettings& settings = window_.Settings();
    (void)OpenUsageWindow({settings.TargetName, settings.LimitMinutes, settings.DayStart});
  });
  add(QStringLiteral("Exit"), [this] { window_.cmdExit->click(); });
  std::vector<QAction*> shown;
  for (const auto& action : actions_) shown.push_back(action.get());
  menu_ = new DBusMenuExporter(std::move(shown), this);
}

void StatusIcon::Refresh() {
  if (!shown_) return;
  TargetStatus status = CurrentTargetStatus(window_.Settings(), window_.State(), window_.Timing(),
                                            clock_.Steady(), clock_.WallSeconds());
  QString label = StatusIconLabel(status);
  if (!drawn_ || label != label_) {
    item_->SetIcon(PixmapsOf(label.isEmpty() ? QApplication::windowIcon()
                                             : StatusIconFor(label, QApplication::palette())));
    label_ = label;
    drawn_ = true;
  }
  std::string rest_ends;
  if (status.kind == TargetStatus::Kind::Resting || status.kind == TargetStatus::Kind::OutsideHours)
    rest_ends = ShortTimeAhead(status.rest_ends, clock_.WallSeconds()).toStdString();
  QString tooltip =
      QString::fromStdString(TargetStatusText(window_.Settings().TargetName, status, rest_ends));
  if (tooltip != tooltip_) {
    item_->SetToolTip(tooltip);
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
  bool wayland = QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
  // Wayland tells a client nothing of its window being minimized, and Qt
  // forgets the state as soon as it has asked for it; there, a window
  // without the keyboard may be minimized, and is brought back.
  bool minimized = window_.isMinimized() || (wayland && !window_.isActiveWindow());
  if (window_.isVisible() && !minimized) {
    token_.clear();
    MinimizeWindow(window_);
    return;
  }
  // Tokens are good for one activation. Qt's Wayland plugin activates with
  // the token in XDG_ACTIVATION_TOKEN, and takes it out once used; the
  // compositor then restores and raises the window itself.
  bool token = wayland && !token_.isEmpty();
  if (token) qputenv("XDG_ACTIVATION_TOKEN", token_.toUtf8());
  token_.clear();
  window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
  // Without a token a Wayland client cannot take its window out of the
  // minimized state; shown again as a new toplevel, it is mapped in its
  // normal state.
  if (window_.isVisible() && minimized && wayland && !token) window_.hide();
  window_.show();
  window_.raise();
  window_.activateWindow();
}
