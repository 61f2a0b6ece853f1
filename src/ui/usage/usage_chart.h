#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>
#include <vector>

#include "watch/usage_history.h"

/// How many days the chart shows, today the last.
inline constexpr int kChartDays = 14;

/// The usage of the last kChartDays days as a bar chart: one bar a day,
/// stacked by text, minutes on the axis, the limit as a line where it is
/// known and today's column highlighted. Drawn with QPainter in the
/// palette's colours and sized by the font, so that it reads in light and
/// dark themes and at any scale.
class UsageChart final : public QWidget {
  Q_OBJECT

 public:
  /// `lines` of the days shown, `texts` in the order they are stacked,
  /// bottom first.
  UsageChart(std::vector<UsageLine> lines, std::vector<std::string> texts,
             std::chrono::local_days today, std::optional<int> limit_minutes,
             QWidget* parent = nullptr);

  /// Where the bars stand: the bottom is 0 minutes.
  [[nodiscard]] QRectF PlotArea() const;
  /// The largest number of minutes on the axis.
  [[nodiscard]] double AxisMinutes() const { return axis_minutes_; }
  /// The middle of the column of day `index` (0 the oldest, today the last).
  [[nodiscard]] double ColumnCentre(int index) const;
  /// The colour of the bars of `texts[index]`.
  [[nodiscard]] QColor TextColour(std::size_t index) const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<UsageLine> lines_;
  std::vector<std::string> texts_;
  std::chrono::local_days today_;
  std::optional<int> limit_minutes_;
  double axis_minutes_ = 60;
  double step_minutes_ = 10;
};
