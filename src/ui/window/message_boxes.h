#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

/// The message box or the error box.
enum class BoxKind { kMessage, kError };

/// The program's two kinds of box. Abstract so that window tests can answer
/// them without a modal loop.
class Boxes {
 public:
  virtual ~Boxes() = default;
  /// The program's own message; returns once the user has closed it.
  virtual void ShowMessage(const QString& text) = 0;
  /// An error raised inside an event handler; returns once closed.
  virtual void ShowError(const QString& message) = 0;
  /// Opens a box of `kind` for `text` and returns at once, the box still
  /// open and holding up no other window. `closed` runs once the user has
  /// closed it, unless `context` has gone by then.
  virtual void OpenModeless(BoxKind kind, const QString& text, QObject& context,
                            std::function<void()> closed) = 0;
};

/// Boxes shown on the screen: ShowMessage's and ShowError's are modal,
/// OpenModeless's are not.
/// Boxes opened and still open when it goes are closed with it.
class ScreenBoxes final : public Boxes {
 public:
  ScreenBoxes() = default;
  ~ScreenBoxes() override;
  ScreenBoxes(const ScreenBoxes&) = delete;
  ScreenBoxes& operator=(const ScreenBoxes&) = delete;

  void ShowMessage(const QString& text) override;
  void ShowError(const QString& message) override;
  void OpenModeless(BoxKind kind, const QString& text, QObject& context,
                    std::function<void()> closed) override;

 private:
  std::vector<QPointer<QDialog>> open_;
};

/// The message box: captioned with the executable's file name, no icon, the
/// text wrapped at half the screen's width, one "&OK" button that Enter and
/// Esc press too, centred on the screen.
[[nodiscard]] std::unique_ptr<QDialog> MakeMessageBox(const QString& text);

/// The text the error box shows for `message`: the message and a full stop.
[[nodiscard]] QString ErrorBoxText(const QString& message);

/// The error box: the critical icon, the application title as its caption
/// (63 characters at most), and the message with a full stop after it;
/// centred on the screen once it has taken its size, as it is shown.
[[nodiscard]] std::unique_ptr<QMessageBox> MakeErrorBox(const QString& message);
