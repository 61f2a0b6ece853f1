#include "ui/desktop/status_icon_painter.h"

#include <QtTest>
#include <algorithm>
#include <cmath>

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// The WCAG contrast ratio of two colours, from 1 to 21.
double Contrast(QColor a, QColor b) {
  auto luminance = [](QColor c) {
    auto linear = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
  dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
  return dark;
}

QPalette LightPalette() {
  QPalette light;
  light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
  light.setColor(QPalette::WindowText, Qt::black);
  return light;
}

TargetStatus Left(std::chrono::seconds left) { return {TargetStatus::Kind::TimeLeft, left}; }
TargetStatus Resting() { return {TargetStatus::Kind::Resting, minutes(30), 1'798'113'600}; }

// How far `c` lies from `from` towards `to`: 0 at `from`, 1 at `to`.
double Towards(QColor c, QColor from, QColor to) {
  double span = std::abs(to.lightnessF() - from.lightnessF());
  return std::abs(c.lightnessF() - from.lightnessF()) / span;
}

}  // namespace

class StatusIconPainterTest : public QObject {
  Q_OBJECT

 private slots:
  void labelsStayShort_data();
  void labelsStayShort();
  void notTimedHasNoLabel();
  void restingLooksUnlikeAnyNumber();
  void digitsFitAndStandOut_data();
  void digitsFitAndStandOut();
  void everySizeIsInTheIcon();
};

void StatusIconPainterTest::labelsStayShort_data() {
  QTest::addColumn<qint64>("left_seconds");
  QTest::addColumn<QString>("label");
  QTest::newRow("0 s") << qint64(0) << "<1";
  QTest::newRow("30 s") << qint64(30) << "<1";
  QTest::newRow("59 s") << qint64(59) << "<1";
  QTest::newRow("1 min") << qint64(60) << "1";
  QTest::newRow("1 min 59 s") << qint64(119) << "2";
  QTest::newRow("9 min") << qint64(9 * 60) << "9";
  QTest::newRow("10 min") << qint64(10 * 60) << "10";
  QTest::newRow("99 min") << qint64(99 * 60) << "99";
  QTest::newRow("100 min") << qint64(100 * 60) << "100";
  QTest::newRow("999 min") << qint64(999 * 60) << "999";
  QTest::newRow("1000 min") << qint64(1000 * 60) << "16h";
  QTest::newRow("99 h 59 min") << qint64(5999 * 60) << "99h";
  QTest::newRow("100 h") << qint64(6000 * 60) << "4d";
  QTest::newRow("32767 min") << qint64(32767 * 60) << "22d";
  QTest::newRow("32767 min and a longest poll") << qint64(32767 * 60 + 65535) << "23d";
}

void StatusIconPainterTest::labelsStayShort() {
  QFETCH(qint64, left_seconds);
  QFETCH(QString, label);
  QCOMPARE(StatusIconLabel(Left(seconds(left_seconds))), label);
}

void StatusIconPainterTest::notTimedHasNoLabel() { QCOMPARE(StatusIconLabel({}), QString()); }

// A rest looks like no count of minutes, at any size: a crescent whose ink
// lies to one side of the plate, where every label's is centred.
void StatusIconPainterTest::restingLooksUnlikeAnyNumber() {
  QCOMPARE(StatusIconLabel(Resting()), kRestingLabel);
  for (int size : {16, 22, 24, 32}) {
    QImage rest = PaintStatusIcon(kRestingLabel, size, LightPalette());
    for (const char* label : {"<1", "1", "11", "0", "6", "9", "99"})
      QVERIFY2(rest != PaintStatusIcon(label, size, LightPalette()), label);
    // The bite leaves the right half with less ink than the left.
    QColor plate = LightPalette().color(QPalette::WindowText);
    QColor ink = LightPalette().color(QPalette::Window);
    int left = 0, right = 0;
    QImage image = rest.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        if (image.pixelColor(x, y).alpha() == 255 &&
            Towards(image.pixelColor(x, y), plate, ink) >= 0.5)
          ++(x < size / 2 ? left : right);
    QVERIFY2(left > 2 * right, qPrintable(QString("%1 left, %2 right").arg(left).arg(right)));
  }
}

void StatusIconPainterTest::digitsFitAndStandOut_data() {
  QTest::addColumn<QString>("label");
  QTest::addColumn<int>("size");
  QTest::addColumn<bool>("dark");
  const struct {
    const char* name;
    TargetStatus status;
  } rows[] = {{"0 s", Left(seconds(0))},       {"30 s", Left(seconds(30))},
              {"59 s", Left(seconds(59))},     {"1 min", Left(minutes(1))},
              {"9 min", Left(minutes(9))},     {"10 min", Left(minutes(10))},
              {"99 min", Left(minutes(99))},   {"100 min", Left(minutes(100))},
              {"999 min", Left(minutes(999))}, {"32767 min", Left(minutes(32767))},
              {"resting", Resting()}};
  for (const auto& row : rows)
    for (int size : {16, 22, 24, 32})
      for (bool dark : {false, true})
        QTest::addRow("%s at %d px, %s", row.name, size, dark ? "dark" : "light")
            << StatusIconLabel(row.status) << size << dark;
}

// The characters lie inside the plate with a margin all round, are as large
// as the room allows, and differ enough from the plate to be read.
void StatusIconPainterTest::digitsFitAndStandOut() {
  QFETCH(QString, label);
  QFETCH(int, size);
  QFETCH(bool, dark);
  QPalette palette = dark ? DarkPalette() : LightPalette();
  QColor plate = palette.color(QPalette::WindowText);
  QColor ink = palette.color(QPalette::Window);
  QImage image = PaintStatusIcon(label, size, palette).convertToFormat(QImage::Format_ARGB32);
  QCOMPARE(image.size(), QSize(size, size));

  QRect inked;
  int solid = 0;
  double most = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      QColor c = image.pixelColor(x, y);
      if (c.alpha() < 255) continue;  // the plate's rounded corners
      double towards = Towards(c, plate, ink);
      most = std::max(most, towards);
      if (towards < 0.25) continue;
      inked |= QRect(x, y, 1, 1);
      if (towards >= 0.75) ++solid;
    }
  QVERIFY2(!inked.isEmpty(), "nothing drawn");
  // A pixel of plate all round: nothing was cut off at an edge.
  QVERIFY2(QRect(1, 1, size - 2, size - 2).contains(inked), qPrintable(QString("ink at %1,%2 %3x%4")
                                                                           .arg(inked.x())
                                                                           .arg(inked.y())
                                                                           .arg(inked.width())
                                                                           .arg(inked.height())));
  // Large: the label fills most of the room one way or the other.
  QVERIFY2(inked.height() >= size * 0.45 || inked.width() >= size * 0.75,
           qPrintable(QString("only %1x%2").arg(inked.width()).arg(inked.height())));
  // Legible: strokes that reach the ink's full colour, not only a blur.
  QVERIFY2(solid >= size / 2, qPrintable(QString("%1 solid pixels").arg(solid)));
  QVERIFY(most > 0.95);
  QVERIFY2(Contrast(plate, ink) >= 7, qPrintable(QString::number(Contrast(plate, ink))));
}

void StatusIconPainterTest::everySizeIsInTheIcon() {
  QIcon icon = StatusIconFor("12", LightPalette());
  QList<QSize> sizes = icon.availableSizes();
  for (int size : kStatusIconSizes) QVERIFY(sizes.contains(QSize(size, size)));
  // Each size is drawn for itself, not scaled from another.
  QCOMPARE(icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32),
           PaintStatusIcon("12", 16, LightPalette()).convertToFormat(QImage::Format_ARGB32));
  // The labels differ as drawn.
  QVERIFY(PaintStatusIcon("1", 22, LightPalette()) != PaintStatusIcon("<1", 22, LightPalette()));
}

QTEST_MAIN(StatusIconPainterTest)
#include "status_icon_painter_test.moc"
