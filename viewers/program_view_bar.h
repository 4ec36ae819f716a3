#pragma once

// The bar under a ProgramView's text for Find (Ctrl+F) and Go to Line
// (Ctrl+G): one field, Next and Previous for Find, and a line that says
// what happened (not found, went on from the top, still counting).

#include <QWidget>

#include <cstdint>

class QLabel;
class QLineEdit;
class QToolButton;

namespace trelvane {

class ProgramViewBar : public QWidget {
  Q_OBJECT

 public:
  explicit ProgramViewBar(QWidget* parent);

  // Opens the bar for Find, with `text` in its field when not empty.
  void OpenFind(const QString& text);
  // Opens the bar for Go to Line, offering line `current` of `count`.
  void OpenGoTo(std::uint64_t current, std::uint64_t count, bool counted);
  // Hides the bar; Closed follows.
  void Close();

  // The text last asked for, for F3.
  QString FindText() const;

  // What the bar says after a Find, while one runs, and as the count grows.
  void ShowFindResult(bool found, bool wrapped, bool backward);
  void ShowSearching(bool searching);
  void UpdateLineCount(std::uint64_t count, bool counted);
  // Says `text`, opening the bar for it alone when it is closed.
  void ShowMessage(const QString& text);
  void ClearMessage();

  QLineEdit* field() const { return field_; }
  QLabel* status() const { return status_; }

 signals:
  void FindRequested(const QString& text, bool backward);
  void GoToRequested(std::uint64_t number);
  void Closed();
  // The bar showed or hid: the view makes room for it or takes it back.
  void VisibilityChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Submit(bool backward);

  QLabel* prompt_;
  QLineEdit* field_;
  QToolButton* previous_;
  QToolButton* next_;
  QLabel* status_;
  QToolButton* close_;
  bool findMode_ = true;
  QString findText_;
  QString goToText_;
};

}  // namespace trelvane
