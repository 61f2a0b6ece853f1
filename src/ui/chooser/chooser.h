#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTimeEdit>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "programs/program_rows.h"
#include "settings/chosen_watch.h"
#include "ui/chooser/gnome_close_offer.h"
#include "ui/chooser/installed_apps.h"
#include "ui/chooser/slow_reader.h"
#include "ui/window/message_boxes.h"
#include "watch/task_services.h"

/// The dialog that sets up a watch when Tarvok is started with /c: it lists
/// the running programs the watch could end, named as the watch names them,
/// and fills the fields of a command line from the one it was given, else
/// from the last choice. Start watching checks the fields as the command
/// line is checked and closes it accepted, with the command line to run;
/// Cancel closes it rejected.
///
/// The task list is read on a thread of the chooser's own, so that a slow
/// walk never stops the window; the chooser joins it before it goes. The
/// installed applications and their icons, files that may never answer,
/// are read on slow readers (SlowReader) of their own, which nothing waits
/// for: the running programs are shown as soon as they are read, each
/// application's name and icon once they come.
class TfrmChooser : public QDialog {
  Q_OBJECT

 public:
  /// `params` are the program's parameters. `tasks` is walked from the
  /// chooser's thread, and by nothing else while the chooser lives; it and
  /// `boxes` and `store` (where the last choice is kept) must outlive it.
  TfrmChooser(std::vector<std::string> params, TaskServices& tasks, Boxes& boxes, QSettings& store,
              QWidget* parent = nullptr);
  /// Waits for the task list's reading under way, and for no other.
  ~TfrmChooser() override;

  /// The command line of the watch that Start watching chose; empty before.
  [[nodiscard]] const std::vector<std::string>& ChosenCommandLine() const { return chosen_; }
  /// Waits for the readings under way, if any, and shows what they read;
  /// for tests, whose files always answer.
  void FinishReading();

  /// Asked before an autostart file of the same name is replaced; true
  /// replaces it. Shows a question box unless replaced (tests answer it).
  std::function<bool(const QString& path)> ConfirmReplace;
  /// The folder that "Start at every login" writes to: autostart under
  /// $XDG_CONFIG_HOME, or under ~/.config.
  QString AutostartFolder;
  /// The program that the autostart file runs: this executable.
  QString ProgramPath;
  /// The names of the processes Tarvok runs under (the shell and the
  /// terminal it was started from): listed with the desktop's own programs.
  std::vector<std::string> Ancestors;
  /// Asked, with "Ending Xorg ends your desktop session", before a watch
  /// whose target would end one of the desktop's own programs starts; true
  /// starts it. Shows a question box unless replaced (tests answer it).
  std::function<bool(const QString& warning)> ConfirmDesktopProgram;

  // The dialog's controls; it owns them.
  QLabel* lblFilter;
  QLineEdit* edtFilter;
  QLabel* lblPrograms;
  QTreeWidget* lstPrograms;
  QLabel* lblListState;
  QPushButton* cmdRefresh;
  QLabel* lblTarget;
  QLineEdit* edtTarget;
  QLabel* lblTargetHint;
  QLabel* lblLimit;
  QLineEdit* edtLimit;
  QLabel* lblPoll;
  QLineEdit* edtPoll;
  QLabel* lblRest;
  QLineEdit* edtRest;
  QCheckBox* chkDayStart;  ///< the limit is the day's allowance, renewed at edtDayStart
  QTimeEdit* edtDayStart;
  QLabel* lblHours;
  QLineEdit* edtHours;
  QLabel* lblHoursHint;
  QCheckBox* chkPause;
  QCheckBox* chkAtLogin;
  /// Offers to enable Tarvok's GNOME Shell extension where it is off;
  /// hidden until asked (RunChooser asks the session's shell).
  GnomeCloseOffer* wgtGnomeClose;
  QPushButton* cmdUsage;  ///< the usage history of the text to look for
  QPushButton* cmdStart;
  QPushButton* cmdCancel;

  // The handlers; each shows what its work raises in the error box.
  void cmdRefreshClick(QObject* Sender);
  void cmdStartClick(QObject* Sender);
  void cmdCancelClick(QObject* Sender);
  void cmdUsageClick(QObject* Sender);
  void edtFilterChange(QObject* Sender);
  void lstProgramsPick(QObject* Sender);

 private:
  struct Reading {
    std::optional<std::vector<ProgramRow>> rows;
    std::string error;
  };
  // What the slow readers hand over: set on their threads, taken on the
  // window thread. `chooser` is cleared, under the lock, as the chooser goes.
  struct SlowMail {
    std::mutex mutex;
    TfrmChooser* chooser = nullptr;
    std::optional<std::vector<InstalledApp>> apps;
    std::optional<QHash<QString, QImage>> icons;
  };

  // The widgets, named as the tests find them, their places and their order.
  void BuildLayout();
  void MakeProgramList();
  void MakeFields();
  void ArrangeWidgets();
  void SetTabOrder();
  void ConnectHandlers();
  void StartReading();
  void ShowReading();
  void StartReadingApps();
  template <typename Read, typename Take>
  static std::unique_ptr<SlowReader> StartSlowReader(std::shared_ptr<SlowMail> mail, Read read,
                                                     Take take);
  void ShowSlowReading();
  void AskIcons();
  void ShowRows(const std::vector<ProgramRow>& rows);
  void AddRow(const ProgramRow& row, bool desktop);
  /// "Ending Xorg ends your desktop session" when `target` would end one of
  /// the desktop's own programs listed; empty otherwise.
  [[nodiscard]] QString DesktopProgramEnded(const QString& target) const;
  void ApplyFilter();
  void FocusBadField();
  [[nodiscard]] bool WriteAutostartFile(const std::vector<std::string>& params,
                                        const std::string& target);
  [[nodiscard]] ChooserFields Fields() const;
  [[nodiscard]] QIcon IconOf(const std::string& icon) const;

  TaskServices& tasks_;
  Boxes& boxes_;
  QSettings& store_;
  std::vector<std::string> kept_;
  std::vector<std::string> chosen_;
  std::vector<ProgramRow> rows_;
  std::vector<InstalledApp> apps_;
  QHash<QString, QIcon> icons_;
  QSet<QString> icons_asked_;
  bool icons_reading_ = false;
  std::shared_ptr<SlowMail> mail_ = std::make_shared<SlowMail>();
  std::unique_ptr<SlowReader> apps_reader_;
  std::unique_ptr<SlowReader> icons_reader_;

  std::thread reader_;
  std::mutex pending_mutex_;
  std::optional<Reading> pending_;  // guarded by pending_mutex_
};

/// Shows the chooser for `params` until it is closed. Returns true when
/// Start watching closed it, with `params` replaced by the chosen command
/// line; false when it was cancelled.
[[nodiscard]] bool RunChooser(std::vector<std::string>& params, TaskServices& tasks, Boxes& boxes);
