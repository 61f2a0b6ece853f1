/*
 * Draws minutes per day as stacked bars over a scale that is fixed once, when the chart is made.
 * The constructor adds up each day, takes the limit into account and derives the axis's step and
 * top from the larger. Painting, the column centres and the day labels then share PlotArea, which
 * is worked out anew from the font, the widget's size and the widest axis number, so it needs the
 * axis to be set first. A text's position in texts_ decides both its place in the stack and its
 * colour.
 */
#include "ui/usage/usage_chart.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

using std::chrono::days;

// A step of the axis that gives four to eight lines: 1, 2 or 5 times a power of ten.
// Never below a minute, the smallest unit the axis names.
double NiceStep(double largest) {
  // A fifth of the largest value is the least step allowed. For 130 minutes that is 26, the power
  // is 10, and 10 and 20 are too small, so the step is 50.
  double rough = std::max(1.0, largest / 5);
  double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (factor * power >= rough) return factor * power;
  }
  // Not reached in practice: rough is less than ten times its power, so the factor 10 has already
  // returned.
  return 10 * power;
}

// Perceived brightness, 0 to 255.
double Lightness(const QColor& colour) {
  // The weights add up to 1, so white gives 255 and black 0.
  return 0.299 * colour.red() + 0.587 * colour.green() + 0.114 * colour.blue();
}

}  // namespace

// `lines` must already be limited to the days shown: a line of another day would raise the scale
// without getting a bar.
UsageChart::UsageChart(std::vector<UsageLine> lines, std::vector<std::string> texts,
                       std::chrono::local_days today, std::optional<int> limit_minutes,
                       QWidget* parent)
    : QWidget(parent),
      lines_(std::move(lines)),
      texts_(std::move(texts)),
      today_(today),
      limit_minutes_(limit_minutes) {
  setObjectName("chartUsage");
  setAccessibleName("Usage chart of the last 14 days");
  std::map<std::chrono::local_days, double> per_day;
  for (const UsageLine& line : lines_) per_day[line.day] += line.seconds / 60.0;
  double largest = 0;
  for (const auto& [day, minutes] : per_day) largest = std::max(largest, minutes);
  // Counting the limit keeps its line inside the plot even when no day came near it. Zero or less
  // counts as no limit, here and in paintEvent.
  if (limit_minutes_ && *limit_minutes_ > 0)
    largest = std::max(largest, static_cast<double>(*limit_minutes_));
  // With no usage the axis still reaches 1 minute, so paintEvent never divides by zero.
  largest = std::max(largest, 1.0);
  step_minutes_ = NiceStep(largest);
  // Rounded up to a whole step, so that the top line carries a number: 130 with a step of 50 gives
  // 150.
  axis_minutes_ = std::ceil(largest / step_minutes_) * step_minutes_;
  setAutoFillBackground(false);
}

QSize UsageChart::minimumSizeHint() const {
  int em = fontMetrics().height();
  return {em * 24, em * 10};
}

QSize UsageChart::sizeHint() const {
  int em = fontMetrics().height();
  return {em * 36, em * 16};
}

QRectF UsageChart::PlotArea() const {
  QFontMetricsF metrics(font());
  double em = metrics.height();
  // The widest of the axis's numbers, which are whole minutes.
  double left = metrics.horizontalAdvance(QString::number(axis_minutes_, 'f', 0)) + em;
  // The space above holds the word "minutes"; the two lines below hold the day numbers and
  // "today".
  return QRectF(QPointF(left, 1.5 * em), QPointF(width() - em, height() - 2 * em));
}

double UsageChart::ColumnCentre(int index) const {
  QRectF plot = PlotArea();
  return plot.left() + plot.width() * (index + 0.5) / kChartDays;
}

QColor UsageChart::TextColour(std::size_t index) const {
  QColor base = palette().color(QPalette::Highlight);
  bool dark = Lightness(palette().color(QPalette::Base)) < 128;
  // A grey highlight has no hue and Qt reports -1; a fixed hue stands in for it. From 210 the
  // first three texts get 210, 347 and 124.
  int hue = base.hsvHue() < 0 ? 210 : base.hsvHue();
  // The golden angle keeps neighbouring texts far apart on the wheel.
  hue = (hue + static_cast<int>(index) * 137) % 360;
  int saturation = std::clamp(base.hsvSaturation(), 120, 220);
  // Brighter on a dark background and darker on a light one, so that the bars stand out from the
  // Base colour that paintEvent fills in.
  return QColor::fromHsv(hue, saturation, dark ? 230 : 175);
}

void UsageChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QPalette& colours = palette();
  painter.fillRect(rect(), colours.color(QPalette::Base));
  QRectF plot = PlotArea();
  QFontMetricsF metrics(font());
  double column = plot.width() / kChartDays;
  double per_minute = plot.height() / axis_minutes_;

  // Today's column, behind the bars.
  QColor today = colours.color(QPalette::Highlight);
  today.setAlpha(48);
  painter.fillRect(
      QRectF(plot.left() + column * (kChartDays - 1), plot.top(), column, plot.height()), today);

  // The axis: a line and its minutes every step.
  painter.setPen(QPen(colours.color(QPalette::Mid), 0));
  // The tolerance keeps the top line should rounding leave the sum of the steps a hair above
  // axis_minutes_.
  for (double minutes = 0; minutes <= axis_minutes_ + 1e-9; minutes += step_minutes_) {
    double y = plot.bottom() - minutes * per_minute;
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }
  painter.setPen(colours.color(QPalette::Text));
  for (double minutes = 0; minutes <= axis_minutes_ + 1e-9; minutes += step_minutes_) {
    double y = plot.bottom() - minutes * per_minute;
    painter.drawText(
        QRectF(0, y - metrics.height() / 2, plot.left() - metrics.height() / 3, metrics.height()),
        Qt::AlignRight | Qt::AlignVCenter, QString::number(minutes));
  }
  painter.drawText(QRectF(0, 0, width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("minutes"));

  // The bars, each text's part stacked on the one below.
  for (int index = 0; index < kChartDays; ++index) {
    // Index 13 is today and index 0 is thirteen days earlier.
    std::chrono::local_days day = today_ - days(kChartDays - 1 - index);
    double bottom = plot.bottom();
    double x = plot.left() + column * index + column * 0.15;
    for (std::size_t text = 0; text < texts_.size(); ++text) {
      for (const UsageLine& line : lines_) {
        // Scans all lines for each text, so that the stacking follows texts_ and not the order of
        // the lines.
        if (line.day != day || line.text != texts_[text] || line.seconds <= 0) continue;
        double height = line.seconds / 60.0 * per_minute;
        painter.fillRect(QRectF(x, bottom - height, column * 0.7, height), TextColour(text));
        // y grows downwards, so the next text's part starts at the top of this one.
        bottom -= height;
      }
    }
    QFont label = font();
    label.setBold(index == kChartDays - 1);
    painter.setFont(label);
    std::chrono::year_month_day date(day);
    painter.drawText(QRectF(plot.left() + column * index, plot.bottom(), column, metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop,
                     QString::number(static_cast<unsigned>(date.day())));
    // Only today's number is bold; the texts drawn after the loop need the plain font back.
    painter.setFont(font());
  }
  painter.drawText(
      QRectF(plot.left(), plot.bottom() + metrics.height(), plot.width(), metrics.height()),
      Qt::AlignRight | Qt::AlignTop, QStringLiteral("today"));

  // Drawn last, so that the bars do not cover it.
  if (limit_minutes_ && *limit_minutes_ > 0) {
    double y = plot.bottom() - *limit_minutes_ * per_minute;
    QPen pen(colours.color(QPalette::Text), std::max(1.0, metrics.height() / 8));
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.drawText(QRectF(plot.left(), y - metrics.height(), plot.width(), metrics.height()),
                     Qt::AlignRight | Qt::AlignBottom,
                     QStringLiteral("limit %1 min").arg(*limit_minutes_));
  }
}
