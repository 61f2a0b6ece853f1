#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTableWidget>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/hours.h"
#include "ui/usage/usage_chart.h"
#include "watch/usage_history.h"

/// The summary of `lines` for a screen reader and the window's top line:
/// for each text its minutes today and its average a day over the last
/// seven days, "supertux2: 55 minutes today, 40 a day on average this
/// week"; "No usage recorded yet" when there is none.
[[nodiscard]] QString UsageSummary(const std::vector<UsageLine>& lines,
                                   std::chrono::local_days today);

/// The window "Tarvok — usage": the last two weeks of the usage history as a
/// chart and as a table of the same numbers, with "Open folder" for the
/// file and Close.
class TfrmUsage final : public QDialog {
  Q_OBJECT

 public:
  /// Shows the days of `history` up to `today`, only `only_text`'s when it
  /// is given; `limit_minutes` is drawn where known. `folder` is the one
  /// that "Open folder" opens.
  TfrmUsage(const std::vector<UsageLine>& history, std::chrono::local_days today,
            std::optional<std::string> only_text, std::optional<int> limit_minutes, QString folder,
            QWidget* parent = nullptr);

  // The window's controls; it owns them.
  QLabel* lblSummary;
  QLabel* lblProblem;
  UsageChart* chartUsage;
  QTableWidget* tblUsage;
  QPushButton* cmdOpenFolder;
  QPushButton* cmdClose;

  /// Shows why the history could not be read, above the chart.
  void ShowProblem(const QString& problem);

 private:
  QString folder_;
};

/// What to show in the usage window.
struct UsageQuery {
  std::optional<std::string> only_text;
  std::optional<int> limit_minutes;
  /// With a day's allowance: when its day begins, so that "today" is its day.
  std::optional<MinuteOfDay> day_start;
};

/// The query of a command line: the text of its last "/f" (all texts when
/// there is none), the limit of its last "/t" and the day's start of "/n";
/// a value that cannot be read is left out.
[[nodiscard]] UsageQuery UsageQueryFromCommandLine(std::span<const std::string> params);

/// Opens the usage window for `query` over the history in the state folder,
/// with the days by the local time zone; it goes when it is closed.
TfrmUsage* OpenUsageWindow(const UsageQuery& query, QWidget* parent = nullptr);
