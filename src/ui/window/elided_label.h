#pragma once

#include <QLabel>
#include <QString>

/// A one-line label that keeps its whole text, for its tooltip and for
/// assistive technology, but draws it cut short with "…" where the text is
/// wider than the label.
class ElidedLabel final : public QLabel {
 public:
  using QLabel::QLabel;

  /// The text as drawn at the label's present width and font.
  [[nodiscard]] QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
