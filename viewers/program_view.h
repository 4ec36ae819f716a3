#pragma once

// The read-only view the viewers show a program or template in. It holds
// only the lines on the screen: the file stays on disk behind a ProgramText,
// so a gigabyte program opens as fast as a page of one. A short file looks
// as the plain text boxes showed it (same font, places, wrapping); a longer
// one gains a margin of line numbers. The view selects and copies text,
// finds text (Ctrl+F, F3, Shift+F3), goes to a line (Ctrl+G), marks lines
// for the user's attention, and tells a screen reader what it shows.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QList>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "line_index/program_text.h"
#include "line_index/text_search.h"

class QMenu;
class QTextLayout;

#include "files/line_position.h"

namespace trelvane {

class ProgramViewBar;
class ProgramViewMargin;

class ProgramView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // A place between two characters: a line (from 0) and a character of its
  // shown text (from 0).
  struct Place {
    std::uint64_t line = 0;
    int column = 0;

    friend bool operator==(const Place& a, const Place& b) { return a.line == b.line && a.column == b.column; }
    friend bool operator!=(const Place& a, const Place& b) { return !(a == b); }
    friend bool operator<(const Place& a, const Place& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    }
  };

  explicit ProgramView(QWidget* parent = nullptr);
  ~ProgramView() override;

  // Shows the file at `path` from its first line. Throws FileError when it
  // cannot be opened; the view is then empty.
  void ShowFile(const std::filesystem::path& path);
  // Shows nothing.
  void Clear();
  // The program shown, or null.
  const ProgramText* program() const { return text_.get(); }

  // The lines counted so far; all once the count is over.
  std::uint64_t LineCount() const;
  // Line `line` as it is shown (empty past the end).
  QString LineText(std::uint64_t line) const;
  // The whole length in bytes of line `line` when it is too long to show
  // whole (it shows cut, with a note), else nullopt.
  std::optional<std::uint64_t> CutLength(std::uint64_t line) const;
  // Every line followed by a line break, as a plain text box gave its text.
  // Meant for short files: the whole program is read.
  QString Text() const;
  // The text selected, lines joined by line breaks.
  QString SelectedText() const;
  bool HasSelection() const { return anchor_ != caret_; }

  Place Caret() const { return caret_; }
  Place Anchor() const { return anchor_; }
  // Moves the caret to `place` (held to the text), selecting from the anchor
  // when `select`, and brings it into view.
  void SetCaret(Place place, bool select = false);
  void SelectAll();
  void Copy();

  // The first line in view, and the row of it at the top (a wrapped line has several).
  std::uint64_t TopLine() const { return topLine_; }
  // Rows of line text that fit in the view.
  int VisibleRows() const;
  // Scrolls so that `line` shows at `row` rows below the top (as far as the text allows).
  void ScrollLineToRow(std::uint64_t line, int row);
  // Where line `line` is drawn: its top, rows below the top of the view;
  // nullopt when it is not in view.
  std::optional<int> RowOfLine(std::uint64_t line) const;
  // The caret's rectangle, in viewport coordinates.
  QRect CaretRect() const;

  // Goes to line `number` as the user counts it: the caret moves to its
  // start (line 0, no line, goes to the first). A line not counted yet is
  // gone to as soon as it is.
  void GoToLine(LineNumber number);
  // Looks for `text` from the caret, forward or backward, passing the end
  // once to go on from the other end; a match is selected. Case counts.
  void Find(const QString& text, bool backward);
  // True while a Find is looking through the file.
  bool Searching() const { return search_ != nullptr; }
  // The bar under the text for Find (Ctrl+F) and Go to Line (Ctrl+G).
  void OpenFindBar();
  void OpenGoToBar();
  ProgramViewBar* bar() const { return bar_; }

  // Marks lines (numbered from 1, as the user counts them) for the user's
  // attention: a sign in the margin and a background of their own. Each
  // mark's text is what a screen reader says of the line. Replaces the marks.
  void SetMarkedLines(const std::map<std::uint64_t, QString>& marks);
  // The text of line `line`'s mark (from 0), or nullopt when it has none.
  std::optional<QString> MarkOf(std::uint64_t line) const;
  // True while the line-number margin shows.
  bool MarginShown() const { return marginWidth_ > 0; }

  // Labels each line (from 0) with `labels(line)` on rows of its own under
  // it, in grey, with the mark of a marked line after it; a screen reader
  // hears the label with the line. An empty function takes the labels away.
  // The compare view of the input and output viewer says this way where
  // each line came from.
  void SetLineLabels(std::function<QString(std::uint64_t)> labels);
  bool LabelsShown() const { return static_cast<bool>(labels_); }
  // Asks for every label again (the labels' source learnt more).
  void RefreshLabels();
  // What line `line`'s label rows say (the label, and the mark when it has
  // one); empty when no labels are shown.
  QString LabelText(std::uint64_t line) const;

  // What the view says, in grey, while it shows no program; a screen reader
  // hears it as the view's description. Empty says nothing. The compare view
  // says this way that a program has no partner to compare with.
  void SetEmptyNote(const QString& note);
  const QString& EmptyNote() const { return emptyNote_; }

  // Actions the window adds to the view's context menu.
  void AddMenuAction(QAction* action) { menuActions_.append(action); }

  // What a screen reader is given as the view's text: a run of lines, each
  // followed by a line break. The whole text for a short file; around the
  // view for a long one.
  QString ReaderText() const;
  // Line `line` as a screen reader is given it: its text, and its label when
  // labels are shown.
  QString ReaderLineText(std::uint64_t line) const;
  // Offsets in ReaderText() and places, both ways.
  int ReaderOffset(Place place) const;
  Place ReaderPlace(int offset) const;
  // The rectangle of the character at `place`, in viewport coordinates.
  QRect CharacterRect(Place place) const;
  // The place nearest to `point`, in viewport coordinates.
  Place PlaceAt(const QPoint& point) const;

 signals:
  // The caret moved to another line, by the user or by a call.
  void CaretLineChanged(std::uint64_t line);
  // The view scrolled: another line or row is at the top.
  void Scrolled();
  // More lines were counted (`count` so far), while a large file is counted.
  void LinesCounted(std::uint64_t count);
  // A Find ended: found or not; `wrapped` when it went on from the other end.
  void FindFinished(bool found, bool wrapped);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  friend class ProgramViewMargin;

  // A line read and laid out for the screen.
  struct Shown {
    QString text;
    bool cut = false;
    std::uint64_t length = 0;  // bytes in the file
    bool utf8 = true;          // shown as UTF-8 (else one character per byte)
    std::shared_ptr<QTextLayout> layout;  // made when first drawn or measured
    QString label;                              // the label rows' text, when labels are shown
    std::shared_ptr<QTextLayout> labelLayout;   // made with the layout, when there is a label
  };

  // A line read and laid out; a copy, as the cache may drop its lines at
  // any later call.
  Shown ShownLine(std::uint64_t line) const;
  // The same, its layout perhaps not made: for the text alone.
  Shown ShownText(std::uint64_t line) const;
  Shown& Cached(std::uint64_t line) const;
  // The rows line `line` takes: those of its text, then those of its label.
  int RowsOf(std::uint64_t line) const;
  int TextRowsOf(std::uint64_t line) const;
  int RowHeight() const;
  int TopPad() const;  // the text box's margin above the first line
  qreal TextWidth() const;
  void ForgetLayouts();
  // The caret's row within its line.
  int CaretRow() const;
  int RowOfColumn(std::uint64_t line, int column) const;
  int ColumnAtX(std::uint64_t line, int row, qreal x) const;
  qreal XOfColumn(std::uint64_t line, int column) const;

  void SetTop(std::uint64_t line, int row);
  void ScrollRows(std::int64_t rows);
  void EnsureCaretVisible();
  void MoveCaret(Place place, bool select, bool keepX = false);
  void MoveRows(int rows, bool select);
  Place Clamp(Place place) const;
  Place EndPlace() const;
  Place NextPlace(Place place, bool word) const;
  Place PreviousPlace(Place place, bool word) const;

  void UpdateRange();
  // The lowest line the top may take: the last rows then fill the view.
  std::uint64_t MaxTop();
  // Shows the file that took the name of the one shown, from the same line.
  void ShowReplacedFile();
  void UpdateMargin();
  void CountProgress();
  void StepSearch();
  // Ends the Find; the bar says what came of it, or `failure`, the reason the
  // file could not be read, when there is one.
  void FinishSearch(bool found, const QString& failure = QString());
  void UpdateReaderWindow();
  void NotifyReader(int event);
  void ShowMenu(const QPoint& globalPos);
  void PlaceBar();
  std::string NeedleOf(const QString& text) const;

  std::unique_ptr<ProgramText> text_;
  std::uint64_t topLine_ = 0;
  int topRow_ = 0;
  Place caret_;
  Place anchor_;
  qreal wantedX_ = -1;  // the x Up and Down keep to
  bool settingScrollBar_ = false;
  int scrollScale_ = 1;  // lines per scroll bar step, beyond two thousand million lines
  std::uint64_t maxTop_ = 0;
  std::uint64_t rangeCount_ = 0;  // the line count maxTop_ was found for
  bool rangeCounted_ = true;

  mutable std::unordered_map<std::uint64_t, Shown> shown_;
  mutable qreal shownWidth_ = -1;

  std::map<std::uint64_t, QString> marks_;  // by line from 0
  std::function<QString(std::uint64_t)> labels_;
  QString emptyNote_;
  int marginWidth_ = 0;
  ProgramViewMargin* margin_ = nullptr;
  ProgramViewBar* bar_ = nullptr;
  QList<QAction*> menuActions_;

  QTimer countTimer_;
  QTimer diskCheck_;  // a large file read as shown, watched for changes in place and for a replace
  std::optional<std::uint64_t> pendingLine_;  // a Go to Line waiting for its line to be counted
  bool pendingEnd_ = false;                   // Ctrl+End waiting for the count

  std::unique_ptr<TextSearch> search_;
  QString searchText_;
  bool searchBackward_ = false;
  bool searchWrapped_ = false;
  Place searchFrom_;
  QTimer searchTimer_;

  QBasicTimer caretBlink_;
  bool caretOn_ = true;
  QBasicTimer dragScroll_;
  bool dragging_ = false;
  QPoint dragPoint_;

  std::uint64_t readerFirst_ = 0;
  std::uint64_t readerCount_ = 0;
};

}  // namespace trelvane
