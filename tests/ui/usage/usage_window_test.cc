/*
 * Checks the usage window against a recorded history and a fixed date, so the expected rows,
 * averages and bar heights do not move with the calendar. The history file is parsed once for each
 * window built, and the window fills its table, summary and chart from it in the constructor.
 * Table and summary are compared as text. The chart is grabbed as an image, and its bars are
 * measured pixel by pixel against the geometry that the chart itself reports, under a light and a
 * dark palette.
 */
#include "ui/usage/usage_window.h"

#include <QtTest>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono;

// The last of the fourteen days shown, which run from 11 to 24 December.
constexpr local_days kToday = local_days(year_month_day(year(2026), month(12), day(24)));

// Without a readable history no expectation here means anything, so a parse error ends the whole
// test program through qFatal, with the parser's reason.
std::vector<UsageLine> Fixture() {
  std::ifstream in(HISTORY_FIXTURE, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string why;
  auto lines = ParseHistory(text.str(), why);
  if (!lines) qFatal("the fixture cannot be read: %s", why.c_str());
  return *lines;
}

// Gives the same colours for the same argument, so a test can set the palette on the window and
// call this again for the colours to expect.
QPalette Themed(bool dark) {
  QPalette palette;
  palette.setColor(QPalette::Base, dark ? QColor(0x20, 0x20, 0x20) : Qt::white);
  palette.setColor(QPalette::Window, dark ? QColor(0x2b, 0x2b, 0x2b) : QColor(0xef, 0xef, 0xef));
  palette.setColor(QPalette::Text, dark ? QColor(0xee, 0xee, 0xee) : Qt::black);
  palette.setColor(QPalette::WindowText, dark ? QColor(0xee, 0xee, 0xee) : Qt::black);
  palette.setColor(QPalette::Highlight, dark ? QColor(0x3d, 0xae, 0xe9) : QColor(0x30, 0x8c, 0xc6));
  palette.setColor(QPalette::Mid, dark ? QColor(0x50, 0x50, 0x50) : QColor(0xb0, 0xb0, 0xb0));
  return palette;
}

// Weighted brightness from 0 for black to 255 for white; green counts most, as it does to the eye.
double Lightness(QColor c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); }

// The chart as painted, read in the widget's own coordinates at any scale.
struct Painted {
  explicit Painted(UsageChart& chart)
      : image(chart.grab().toImage()), scale(image.devicePixelRatio()) {}
  QColor At(double x, double y) const {
    return image.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
  }
  // The height of the bar in column `x`, in widget units: how far up from
  // the plot's bottom the bar's colour reaches.
  double BarHeight(double x, double bottom, QColor bar) const {
    // Starts on the last pixel row above the bottom and climbs while the colour matches exactly.
    // At scale 1 with the bottom at 300 it starts at 299; a bar filling rows 250 to 299 stops it
    // at 249, and 300 - 1 - 249 gives 50. With no bar it does not move and gives 0.
    int column = static_cast<int>(x * scale);
    int y = static_cast<int>(bottom * scale) - 1;
    while (y > 0 && image.pixel(column, y) == bar.rgb()) --y;
    return (bottom * scale - 1 - y) / scale;
  }
  // Must stay declared before scale, which is initialized from it.
  QImage image;
  double scale;
};

}  // namespace

class UsageWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void TheTableHoldsTheLastTwoWeeksOfTheFixture_data() {
    QTest::addColumn<QString>("only");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("summary");
    // The week's average is the minutes of the last seven days divided by seven: supertux2 has 60
    // + 55 = 115, which gives 16. Its 30 minutes on the 11th are in the table but too old for the
    // average.
    QTest::newRow("all texts") << QString()
                               << QStringList{"2026-12-11|supertux2|30.0|0",
                                              "2026-12-20|my\\tgame|15.0|1",
                                              "2026-12-23|supertux2|60.0|1",
                                              "2026-12-24|calc|10.0|0",
                                              "2026-12-24|supertux2|55.0|1"}
                               << "calc: 10 minutes today, 1 a day on average this week; "
                                  "my\\tgame: 0 minutes today, 2 a day on average this week; "
                                  "supertux2: 55 minutes today, 16 a day on average this week";
    QTest::newRow("one text") << "supertux2"
                              << QStringList{"2026-12-11|supertux2|30.0|0",
                                             "2026-12-23|supertux2|60.0|1",
                                             "2026-12-24|supertux2|55.0|1"}
                              << "supertux2: 55 minutes today, 16 a day on average this week";
    QTest::newRow("a text never watched")
        << "nothing-of-the-kind" << QStringList{} << "No usage recorded yet";
  }
  void TheTableHoldsTheLastTwoWeeksOfTheFixture() {
    QFETCH(QString, only);
    QFETCH(QStringList, rows);
    QFETCH(QString, summary);
    std::optional<std::string> text;
    // The empty string in the row means no filter, which the window takes as an empty optional.
    if (!only.isEmpty()) text = only.toStdString();
    TfrmUsage window(Fixture(), kToday, text, 60, "/tmp");
    QCOMPARE(window.windowTitle(), QStringLiteral("Tarvok — usage"));
    QStringList shown;
    for (int row = 0; row < window.tblUsage->rowCount(); ++row) {
      QStringList cells;
      for (int column = 0; column < 4; ++column)
        cells << window.tblUsage->item(row, column)->text();
      shown << cells.join('|');
    }
    // Order counts too: by date, and within a date by text, so calc comes before supertux2 on the
    // 24th.
    QCOMPARE(shown, rows);
    QCOMPARE(window.lblSummary->text(), summary);
    QCOMPARE(window.chartUsage->accessibleDescription(), summary);
  }

  void TheBarsStandInProportionInEveryTheme_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void TheBarsStandInProportionInEveryTheme() {
    QFETCH(bool, dark);
    TfrmUsage window(Fixture(), kToday, std::string("supertux2"), 60, "/tmp");
    window.setPalette(Themed(dark));
    window.resize(900, 420);
    UsageChart& chart = *window.chartUsage;
    chart.resize(560, 320);
    Painted painted(chart);
    if (qEnvironmentVariableIsSet("USAGE_DUMP"))
      painted.image.save(qEnvironmentVariable("USAGE_DUMP"));
    // Asked for after the grab, so that it goes with the chart as painted.
    QRectF plot = chart.PlotArea();
    QColor bar = chart.TextColour(0);
    QColor base = Themed(dark).color(QPalette::Base);
    // If the plot is 240 units high, a minute is 4 units, and the 55 minutes of today should reach
    // 220.
    double per_minute = plot.height() / chart.AxisMinutes();
    QCOMPARE(chart.AxisMinutes(), 60.0);

    // The 11th is the first day shown, the 23rd and today the last two.
    const std::pair<int, double> days[] = {{0, 30}, {12, 60}, {13, 55}, {5, 0}};
    for (auto [index, minutes] : days) {
      double height = painted.BarHeight(chart.ColumnCentre(index), plot.bottom(), bar);
      // Two units are allowed for rounding to whole pixels.
      QVERIFY2(std::abs(height - minutes * per_minute) <= 2,
               qPrintable(QStringLiteral("day %1: %2 px for %3 minutes, %4 a minute")
                              .arg(index)
                              .arg(height)
                              .arg(minutes)
                              .arg(per_minute)));
    }
    // The bars stand out from the ground, today's column is set apart and
    // the ground of a day without use is the palette's.
    QVERIFY(std::abs(Lightness(bar) - Lightness(base)) >= 60);
    // Today's 55 minutes leave the top twelfth of the 60-minute axis free, so a point just under
    // the top shows the column's ground and not its bar.
    QColor today = painted.At(chart.ColumnCentre(13), plot.top() + 2);
    QColor other = painted.At(chart.ColumnCentre(5), plot.top() + 2);
    QVERIFY(today.rgb() != other.rgb());
    QCOMPARE(painted.At(chart.ColumnCentre(5), plot.center().y() + 3).rgb(), base.rgb());
    // Some of the axis's writing is in the palette's text colour.
    QColor text = Themed(dark).color(QPalette::Text);
    // Looks only left of the plot. The edges of letters are blended, so one pixel in the pure text
    // colour is enough.
    bool written = false;
    for (int y = 0; y < painted.image.height() && !written; ++y)
      for (int x = 0; x < static_cast<int>(plot.left() * painted.scale) && !written; ++x)
        written = painted.image.pixel(x, y) == text.rgb();
    QVERIFY(written);
  }

  // No history, no filter: the window must still open, say that there is nothing, and close from
  // its button.
  void AnEmptyHistorySaysSo() {
    TfrmUsage window({}, kToday, std::nullopt, std::nullopt, "/tmp");
    QCOMPARE(window.lblSummary->text(), QStringLiteral("No usage recorded yet"));
    QCOMPARE(window.tblUsage->rowCount(), 0);
    QCOMPARE(window.chartUsage->accessibleDescription(), QStringLiteral("No usage recorded yet"));
    QVERIFY(window.cmdOpenFolder->isEnabled());
    window.show();
    window.cmdClose->click();
    QVERIFY(!window.isVisible());
  }
};

QTEST_MAIN(UsageWindowTest)
#include "usage_window_test.moc"
