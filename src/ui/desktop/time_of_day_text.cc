#include "ui/desktop/time_of_day_text.h"

#include <QDateTime>
#include <QLocale>

QString ShortTimeOfDay(std::int64_t wall_seconds) {
  // Some locales' short form (C's among them) carries seconds, which a time
  // to wait for does not need.
  QString format = QLocale().timeFormat(QLocale::ShortFormat);
  format.remove(":ss").remove(".ss");
  return QLocale().toString(QDateTime::fromSecsSinceEpoch(wall_seconds).time(), format);
}
