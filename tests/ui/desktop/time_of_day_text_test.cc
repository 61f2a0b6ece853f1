/*
 * Checks that ShortTimeAhead gives a bare clock time up to a day ahead and puts the weekday before
 * it beyond that, in the default locale's language and hour format, with the time zone fixed so
 * that the texts hold on any machine.
 */
#include "ui/desktop/time_of_day_text.h"

#include <QtTest>

#include "fakes/manual_clock.h"

class TimeOfDayTextTest : public QObject {
  Q_OBJECT

 private slots:
  void aTimeMoreThanADayAheadNamesTheDay_data();
  void aTimeMoreThanADayAheadNamesTheDay();
};

void TimeOfDayTextTest::aTimeMoreThanADayAheadNamesTheDay_data() {
  QTest::addColumn<QLocale>("locale");
  QTest::addColumn<qint64>("ahead");
  QTest::addColumn<QString>("text");
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const QLocale de(QLocale::German, QLocale::Germany);
  // Now is Thursday 2026-12-24, 13:00 in Berlin.
  QTest::newRow("within the hour") << de << qint64{5400} << "14:30";
  // The limit itself: 86400 seconds ahead still gives a bare time, 60 seconds more bring the
  // weekday.
  QTest::newRow("exactly a day") << de << qint64{86400} << "13:00";
  QTest::newRow("a day and a minute") << de << qint64{86460} << "Freitag 13:01";
  // Monday 2027-01-04, 20:10 in Berlin.
  const qint64 monday = 1'799'089'800 - ManualClock::kWallStart;
  QTest::newRow("Monday, 12-hour") << us << monday << "Monday 8:10 PM";
  QTest::newRow("Monday, 24-hour") << de << monday << "Montag 20:10";
  QTest::newRow("Monday, C") << QLocale::c() << monday << "Monday 20:10";
}

void TimeOfDayTextTest::aTimeMoreThanADayAheadNamesTheDay() {
  QFETCH(QLocale, locale);
  QFETCH(qint64, ahead);
  qputenv("TZ", "Europe/Berlin");
  QLocale::setDefault(locale);
  // The text is made first and compared last, because a failed QTEST returns and would leave the
  // locale and time zone set.
  QString text = ShortTimeAhead(ManualClock::kWallStart + ahead, ManualClock::kWallStart);
  QLocale::setDefault(QLocale::system());
  qunsetenv("TZ");
  QTEST(text, "text");
}

QTEST_GUILESS_MAIN(TimeOfDayTextTest)
#include "time_of_day_text_test.moc"
