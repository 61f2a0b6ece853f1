#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "ui/window/message_boxes.h"

/// Records the boxes a window would show. Those that return once closed
/// are closed at once: `while_open` runs while one would be open, standing
/// in for what arrives during its modal loop. Those opened stay open until
/// the test closes them.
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
  void OpenModeless(BoxKind kind, const QString& text, QObject& context,
                    std::function<void()> closed) override {
    (kind == BoxKind::kError ? errors : messages) << text;
    open_.push_back({&context, std::move(closed)});
  }

  /// How many opened boxes are open.
  [[nodiscard]] int OpenCount() const { return static_cast<int>(open_.size()); }
  /// Closes the opened boxes, as the user would.
  void CloseOpen() {
    std::vector<Opened> open = std::move(open_);
    open_.clear();
    for (Opened& box : open) {
      if (box.context) box.closed();
    }
  }

 private:
  struct Opened {
    QPointer<QObject> context;
    std::function<void()> closed;
  };
  std::vector<Opened> open_;
};
