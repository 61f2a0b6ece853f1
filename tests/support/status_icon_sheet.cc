// Draws the status icon at each size it is made in, for a few times left,
// on a light and on a dark panel, into one picture for the documentation.
//   status_icon_sheet OUT.png
#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <cstdio>

#include "ui/desktop/status_icon_painter.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: status_icon_sheet OUT.png\n");
    return 2;
  }
  using std::chrono::minutes;
  const TargetStatus shown[] = {{TargetStatus::Kind::TimeLeft, minutes(12)},
                                {TargetStatus::Kind::TimeLeft, minutes(5)},
                                {TargetStatus::Kind::TimeLeft, std::chrono::seconds(40)},
                                {TargetStatus::Kind::TimeLeft, minutes(999)},
                                {TargetStatus::Kind::TimeLeft, minutes(1500)},
                                {TargetStatus::Kind::Resting, minutes(30)}};
  const int sizes[] = {16, 22, 24, 32};
  QPalette light;
  light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
  light.setColor(QPalette::WindowText, Qt::black);
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
  dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
  // Each palette's icons on a light panel and on a dark one.
  const struct {
    const QPalette* palette;
    QColor panel;
  } rows[] = {{&light, QColor(0xf5, 0xf5, 0xf5)},
              {&light, QColor(0x20, 0x20, 0x20)},
              {&dark, QColor(0xf5, 0xf5, 0xf5)},
              {&dark, QColor(0x20, 0x20, 0x20)}};
  const int cell = 40;
  const int width = cell * static_cast<int>(std::size(sizes)) * static_cast<int>(std::size(shown));
  QImage sheet(width, cell * static_cast<int>(std::size(rows)), QImage::Format_ARGB32);
  QPainter painter(&sheet);
  int y = 0;
  for (const auto& row : rows) {
    painter.fillRect(0, y, width, cell, row.panel);
    int x = 0;
    for (const TargetStatus& status : shown)
      for (int size : sizes) {
        QImage icon = PaintStatusIcon(StatusIconLabel(status), size, *row.palette);
        painter.drawImage(x + (cell - size) / 2, y + (cell - size) / 2, icon);
        x += cell;
      }
    y += cell;
  }
  painter.end();
  return sheet.save(argv[1]) ? 0 : 1;
}
