#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "ui/message_boxes.h"

/// Records the boxes a window would show, and closes them at once.
class RecordingBoxes final : public Boxes {
 public:
  QStringList messages;
  QStringList errors;

  void ShowMessage(const QString& text) override { messages << text; }
  void ShowError(const QString& message) override { errors << message; }
};
