#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "settings/command_line.h"
#include "ui/window/elided_label.h"
#include "ui/window/message_boxes.h"
#include "ui/window/poll_timer.h"
#include "watch/clock.h"
#include "watch/rest_store.h"
#include "watch/session_lock.h"
#include "watch/task_services.h"
#include "watch/warnings.h"
#include "watch/watch_cycle.h"
#include "watch/watch_state.h"
#include "watch/window_outputs.h"

/// The program's one window: it shows the target, runs the watch from its
/// poll timer and offers Minimize, Exit and the button that ends the target
/// at once. Creating it runs the start-up sequence.
class TfrmMain : public QWidget, private WindowOutputs {
  Q_OBJECT

 public:
  /// `params` are the program's parameters. The services must outlive the
  /// window. `rests` keeps the time in all of a watch with a rest or a
  /// day's allowance; `zone` tells its local times; `lock` tells a watch
  /// with /p when the session is locked; `usage` keeps the daily usage
  /// history.
  TfrmMain(std::vector<std::string> params, TaskServices& tasks, Clock& clock, Boxes& boxes,
           WarningOutputs& warnings = NoWarnings(), RestStore& rests = MemoryRests(),
           TimeZone& zone = Utc(), SessionLock& lock = NeverLocked(),
           UsageStore& usage = NoUsageStore(), QWidget* parent = nullptr);

  /// True when start-up found no target: the usage text has been shown and
  /// the program should end without showing the window.
  [[nodiscard]] bool ProgramEnded() const { return program_ended_; }
  [[nodiscard]] const WatchSettings& Settings() const { return settings_; }
  [[nodiscard]] const WatchState& State() const { return state_; }
  /// True when start-up stopped at a bad number: nothing is watched.
  [[nodiscard]] bool StoppedAtABadNumber() const { return bad_number_; }

  // The window's components; it owns them.
  QPushButton* cmdMinimize;
  QPushButton* cmdExit;
  QFrame* Bevel1;
  QLabel* Label1;
  ElidedLabel* lblAppToKill;
  QPushButton* cmdTarvokNow;
  ElidedLabel* Label5;
  PollTimer* Timer1;
  QLabel* lblDebugLiveTime;
  QLabel* lblDebugInterval;
  QLabel* lblAppActive;
  QLabel* Label2;

  // The handlers. Each catches what its work raises and shows it in the
  // error box, so that no exception reaches Qt's event loop.
  void cmdMinimizeClick(QObject* Sender);
  void cmdExitClick(QObject* Sender);
  void FormCreate(QObject* Sender);
  void Timer1Timer(QObject* Sender);
  void cmdTarvokNowClick(QObject* Sender);

  /// The user asks for more time, from a warning or a menu: adds the extra
  /// time on offer to the timing under way, if there is any.
  void AddExtraTime();
  /// The minutes AddExtraTime() would add now; 0 when none is on offer.
  [[nodiscard]] std::int16_t ExtraTimeOffered() const { return watch_.ExtraTimeOffered(state_); }
  /// What a display of the time left needs beyond State().
  [[nodiscard]] WatchTiming Timing() const { return watch_.Timing(settings_); }
  /// The clock Timing() is read on.
  [[nodiscard]] Clock& TimingClock() { return watch_.TimingClock(); }

 signals:
  /// The watch's status, the kill-now button or the extra time on offer has
  /// changed; what shows them outside the window reads them again.
  void WatchShown();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void ShowTargetName(std::string_view name) override;
  void ShowDebugLabels() override;
  void SetStatusText(std::string_view text) override;
  void SetKillNowEnabled(bool enabled) override;
  void ShowMessage(std::string_view text) override;

  void BuildLayout();
  /// Colours the tagline and the version from the window's palette.
  void ApplyQuietColours();
  void SetDebugLabelsVisible(bool visible);
  /// Says in the notice line how the watch stands (NoticeLineText()), and
  /// sets the notice timer for the next change that time alone brings.
  void ShowNotice();
  template <typename Work>
  void Guarded(Work&& work);
  // Opens a box that holds up nothing, unless one is open already.
  void OpenBox(BoxKind kind, std::string_view text);

  std::vector<std::string> params_;
  Clock& clock_;
  Boxes& boxes_;
  WatchSettings settings_;
  WatchState state_;
  WatchCycle watch_;
  bool program_ended_ = false;
  // Start-up stopped at a bad number: nothing is watched.
  bool bad_number_ = false;
  // Runs only while the notice line counts down to something.
  QTimer* notice_timer_;
  // The command line is being read: its usage text is the one box that
  // waits, as the program ends once it is closed.
  bool reading_command_line_ = false;
  // A box that a tick or click opened is open. The watch runs on meanwhile,
  // and each tick retries; a tick that fails again, as a failure tends to,
  // shows no second box over the first.
  bool box_open_ = false;
};
