/*
 * Shows the recorded usage in a window, from the command line to the finished controls. The
 * command line becomes a query, OpenUsageWindow reads the history and works out which day is
 * today, and the window's constructor filters the lines once. Summary, chart and table all take
 * that same filtered list, and chart and table share one sorted list of texts, so their numbers
 * and colours agree. The chart has to exist before the table is filled, since the table asks it
 * for the colours.
 */
#include "ui/usage/usage_window.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/session/local_time_zone.h"
#include "platform/session/system_clock.h"
#include "platform/state/history_file_store.h"
#include "platform/state/state_folder.h"
#include "settings/command_line.h"
#include "ui/to_qstring.h"
#include "watch/day.h"
#include "watch/watch_state.h"

namespace {

using std::chrono::days;
using std::chrono::local_days;

// Tabs and newlines in a text shown on one line of a table or label.
QString OneLine(const std::string& text) { return ToQString(EscapeField(text)); }

// Dividing by 60.0 keeps the fraction: 90 seconds show as "1.5".
QString Minutes(std::int64_t seconds) { return QString::number(seconds / 60.0, 'f', 1); }

// The item has no owner until setItem hands it to the table.
QTableWidgetItem* Cell(const QString& text, bool number) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

}  // namespace

QString UsageSummary(const std::vector<UsageLine>& lines, local_days today) {
  std::vector<std::string> texts;
  std::map<std::string, std::int64_t> today_seconds, week_seconds;
  for (const UsageLine& line : lines) {
    // Seven days with today as the last: on the 20th, the 14th to the 20th count.
    if (line.day > today || line.day <= today - days(7)) continue;
    if (std::find(texts.begin(), texts.end(), line.text) == texts.end()) texts.push_back(line.text);
    week_seconds[line.text] += line.seconds;
    if (line.day == today) today_seconds[line.text] += line.seconds;
  }
  std::sort(texts.begin(), texts.end());
  // Nothing in the week: an older line that the chart still shows changes the wording, so that the
  // top line does not contradict the bars.
  if (texts.empty()) {
    for (const UsageLine& line : lines) {
      if (line.day <= today && line.day > today - days(kChartDays))
        return QStringLiteral("Nothing recorded in the last 7 days");
    }
    return QStringLiteral("No usage recorded yet");
  }
  QStringList parts;
  for (const std::string& text : texts) {
    // Rounds to the nearest minute, halves up: 29 seconds give 0 and 30 give 1.
    auto minutes = [](double seconds) { return std::llround(seconds / 60); };
    // A text used this week but not today has no entry yet; the lookup adds one with 0 seconds.
    long long now = minutes(static_cast<double>(today_seconds[text]));
    // The average divides by seven however many days have lines: 8400 seconds in the week make 20
    // minutes a day.
    parts << QStringLiteral("%1: %2 %3 today, %4 a day on average this week")
                 .arg(OneLine(text))
                 .arg(now)
                 .arg(now == 1 ? QStringLiteral("minute") : QStringLiteral("minutes"))
                 .arg(minutes(week_seconds[text] / 7.0));
  }
  return parts.join(QStringLiteral("; "));
}

TfrmUsage::TfrmUsage(const std::vector<UsageLine>& history, local_days today,
                     std::optional<std::string> only_text, std::optional<int> limit_minutes,
                     QString folder, QWidget* parent)
    : QDialog(parent), folder_(std::move(folder)) {
  setObjectName("frmUsage");
  setWindowTitle(QStringLiteral("Tarvok — usage"));
  std::vector<UsageLine> shown;
  std::vector<std::string> texts;
  for (const UsageLine& line : history) {
    if (only_text && line.text != *only_text) continue;
    // The same fourteen days that the chart has columns for; its scale relies on this filter.
    if (line.day > today || line.day <= today - days(kChartDays)) continue;
    shown.push_back(line);
    if (std::find(texts.begin(), texts.end(), line.text) == texts.end()) texts.push_back(line.text);
  }
  // Sorting makes stacking order and colours independent of the order in which the history names
  // the texts.
  std::sort(texts.begin(), texts.end());

  lblSummary = new QLabel(UsageSummary(shown, today), this);
  lblSummary->setObjectName("lblSummary");
  lblSummary->setWordWrap(true);
  lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblProblem = new QLabel(this);
  lblProblem->setObjectName("lblProblem");
  lblProblem->setWordWrap(true);
  lblProblem->hide();

  // The chart takes its own copies; `shown` and `texts` are still needed for the table below.
  chartUsage = new UsageChart(shown, texts, today, limit_minutes, this);
  // The bars are only painted, so a screen reader gets the summary in their place.
  chartUsage->setAccessibleDescription(lblSummary->text());

  tblUsage = new QTableWidget(static_cast<int>(shown.size()), 4, this);
  tblUsage->setObjectName("tblUsage");
  tblUsage->setAccessibleName("Usage by day");
  tblUsage->setHorizontalHeaderLabels({"Date", "Text", "Minutes", "Ends"});
  tblUsage->verticalHeader()->hide();
  tblUsage->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblUsage->setSelectionBehavior(QAbstractItemView::SelectRows);
  int row = 0;
  for (const UsageLine& line : shown) {
    tblUsage->setItem(row, 0, Cell(ToQString(DateText(line.day)), false));
    auto* text = Cell(OneLine(line.text), false);
    // The stacking colour, so that the table also reads as the chart's key.
    auto place = std::find(texts.begin(), texts.end(), line.text) - texts.begin();
    // `place` is a valid index, because `texts` was gathered from these very lines.
    QPixmap swatch(12, 12);
    swatch.fill(chartUsage->TextColour(static_cast<std::size_t>(place)));
    text->setIcon(QIcon(swatch));
    tblUsage->setItem(row, 1, text);
    tblUsage->setItem(row, 2, Cell(Minutes(line.seconds), true));
    tblUsage->setItem(row, 3, Cell(QString::number(line.ends), true));
    ++row;
  }
  // Only now that the cells are filled do the columns get their final widths, which the minimum
  // width below adds up.
  tblUsage->resizeColumnsToContents();
  tblUsage->horizontalHeader()->setStretchLastSection(true);
  // Every column in view, with room for the scroll bar.
  tblUsage->setMinimumWidth(tblUsage->horizontalHeader()->length() + 2 * tblUsage->frameWidth() +
                            tblUsage->verticalScrollBar()->sizeHint().width());
  tblUsage->scrollToBottom();

  cmdOpenFolder = new QPushButton(QStringLiteral("Open folder"), this);
  cmdOpenFolder->setObjectName("cmdOpenFolder");
  // Without a state folder there is nothing to open.
  cmdOpenFolder->setEnabled(!folder_.isEmpty());
  cmdClose = new QPushButton(QStringLiteral("Close"), this);
  cmdClose->setObjectName("cmdClose");
  cmdClose->setDefault(true);
  connect(cmdOpenFolder, &QPushButton::clicked, this,
          [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder_)); });
  // accept() also deletes the window when it has WA_DeleteOnClose, as OpenUsageWindow sets it.
  connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);

  auto* views = new QHBoxLayout;
  views->addWidget(chartUsage, 3);
  views->addWidget(tblUsage, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdOpenFolder);
  buttons->addStretch(1);
  buttons->addWidget(cmdClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblSummary);
  layout->addWidget(lblProblem);
  // The stretch gives spare height to the chart and table, not to the labels or buttons.
  layout->addLayout(views, 1);
  layout->addLayout(buttons);
}

void TfrmUsage::ShowProblem(const QString& problem) {
  lblProblem->setText(problem);
  // An empty problem hides the label, so a caller can pass on the result of a read without
  // checking it first.
  lblProblem->setVisible(!problem.isEmpty());
}

UsageQuery UsageQueryFromCommandLine(std::span<const std::string> params) {
  WatchSettings settings;
  WatchState state;
  InitWatchSettings(settings, state);
  SilentOutputs silent;
  bool read = true;
  try {
    (void)ParseCommandLine(params, settings, silent);
  } catch (const std::exception&) {
    // The window shows what it can; the watch itself would refuse the line.
    read = false;
  }
  UsageQuery query;
  // Taken even from a line that failed to parse, if the name was set before the error; limit and
  // day's start are dropped then.
  if (!settings.TargetName.empty()) query.only_text = settings.TargetName;
  // Asks for "/t" itself, so that a limit the user did not give is not drawn as one.
  if (read && LastValueOf(params, "/t")) query.limit_minutes = settings.LimitMinutes;
  if (read) query.day_start = settings.DayStart;
  return query;
}

TfrmUsage* OpenUsageWindow(const UsageQuery& query, QWidget* parent) {
  std::string folder = StateFolderFromEnvironment();
  HistoryRead history = ReadHistoryFile(folder);
  SystemClock clock;
  LocalTimeZone zone;
  // Without a day's start of its own the day begins at minute 0. The start matters after midnight:
  // with a later one, the early hours can still belong to the day before.
  local_days today = DayOf(clock.WallSeconds(), query.day_start.value_or(0), zone);
  auto* window = new TfrmUsage(history.lines, today, query.only_text, query.limit_minutes,
                               ToQString(folder), parent);
  window->ShowProblem(ToQString(history.problem));
  // The window deletes itself on closing, so a caller that keeps the pointer needs a guarded one,
  // such as the QPointer in QuitOnSignals.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}
