#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "ui/message_boxes.h"

/// Records the boxes a window would show, and closes them at once.
/// `while_open` runs while a box would be open, standing in for what
/// arrives during its modal loop.
class RecordingBoxes final : public Boxes {
 public:
  QStringList messages;
  QStringList errors;
  std::function<void()> while_open;

  void ShowMessage(const QString& text) override {
    messages << text;
    if (while_open) while_open();
  }
  void ShowError(const QString& message) override {
    errors << message;
    if (while_open) while_open();
  }
};
