#include "ui/desktop/time_of_day_text.h"

#include <QDateTime>
#include <QLocale>

QString ShortTimeAhead(std::int64_t wall_seconds, std::int64_t now_seconds) {
  // Some locales' short form (C's among them) carries seconds, which a time
  // to wait for does not need.
  QLocale locale;
  QString format = locale.timeFormat(QLocale::ShortFormat);
  format.remove(":ss").remove(".ss");
  QDateTime when = QDateTime::fromSecsSinceEpoch(wall_seconds);
  QString time = locale.toString(when.time(), format);
  constexpr std::int64_t kDay = 24 * 60 * 60;
  if (wall_seconds - now_seconds <= kDay) return time;
  return locale.dayName(when.date().dayOfWeek(), QLocale::LongFormat) + QLatin1Char(' ') + time;
}
