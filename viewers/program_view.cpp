/*
 * Shows a program held by a ProgramText without reading it whole: each line is read, laid out and
 * kept in `shown_` only when it is drawn, measured or copied, and that cache is emptied when the
 * text width changes or when it reaches its size limit. The top of the view is a line plus a row
 * within it (`topLine_`, `topRow_`), and SetTop is the one place that changes it, keeping the
 * scroll bar in step through `scrollScale_`. While a large file is still being counted, a timer
 * updates the range, the margin and the bar, and carries out a Go to Line or Ctrl+End that waited
 * for the count. Every caret change goes through MoveCaret, which holds the place to the text,
 * scrolls it into view, tells the screen reader and emits CaretLineChanged when the line changes.
 */
#include "viewers/program_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

#include "files/file_error.h"
#include "ui/qt_text.h"
#include "viewers/program_view_accessible.h"
#include "viewers/program_view_bar.h"
#include "viewers/program_view_margin.h"

namespace trelvane {
namespace {

// The text boxes' margin around the text, kept so a short file looks as it did.
constexpr int kPad = 4;
// Lines read and laid out at most before the oldest are dropped again.
constexpr std::size_t kShownLinesKept = 2000;
// The most a copy takes: a selection over a gigabyte program is no text to paste.
constexpr std::uint64_t kLongestCopy = 64 * 1024 * 1024;
// How far a line's label stands in from its text.
constexpr int kLabelIndent = 16;

// Decodes the whole line in one call and reports whether any byte sequence failed; Cached stores
// the answer in Shown::utf8.
bool ValidUtf8(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  (void)utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !utf8.hasError();
}

}  // namespace

// The bar's requests come in through signals. The count timer ticks CountProgress every 30 ms
// while lines are being counted, the disk check runs every two seconds, and the search timer, with
// an interval of 0, runs one StepSearch each time the event loop is free, so a Find goes on in
// steps without blocking the view.
ProgramView::ProgramView(QWidget* parent) : QAbstractScrollArea(parent) {
  InstallProgramViewAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  viewport()->setCursor(Qt::IBeamCursor);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  margin_ = new ProgramViewMargin(this);
  margin_->hide();
  bar_ = new ProgramViewBar(this);
  bar_->hide();
  connect(bar_, &ProgramViewBar::FindRequested, this, [this](const QString& t, bool back) { Find(t, back); });
  connect(bar_, &ProgramViewBar::GoToRequested, this, [this](std::uint64_t n) { GoToLine(LineNumber(n)); });
  // Closing the bar drops any Find still running, so no StepSearch runs after it.
  connect(bar_, &ProgramViewBar::Closed, this, [this] {
    search_.reset();
    searchTimer_.stop();
    setFocus();
  });
  connect(bar_, &ProgramViewBar::VisibilityChanged, this, &ProgramView::PlaceBar);
  countTimer_.setInterval(30);
  connect(&countTimer_, &QTimer::timeout, this, &ProgramView::CountProgress);
  diskCheck_.setInterval(2000);
  // A replaced file is checked first: ShowReplacedFile shows the new one and ShowFile starts the
  // check again.
  connect(&diskCheck_, &QTimer::timeout, this, [this] {
    if (!text_) return;
    if (text_->ReplacedOnDisk()) {
      ShowReplacedFile();
      return;
    }
    if (!text_->ChangedOnDisk()) return;
    // Stopped, so the message shows once and is not put up again every two seconds.
    diskCheck_.stop();
    bar_->ShowMessage(tr("The file changed on disk since it was opened; what shows may not match it."));
  });
  searchTimer_.setInterval(0);
  connect(&searchTimer_, &QTimer::timeout, this, &ProgramView::StepSearch);
}

ProgramView::~ProgramView() = default;

// Clear runs first, so when the ProgramText constructor throws, text_ is already null and the view
// is empty. UpdateMargin comes before UpdateRange because the margin's width sets the text width,
// and the row counts behind the range depend on it.
void ProgramView::ShowFile(const std::filesystem::path& path) {
  Clear();
  text_ = std::make_unique<ProgramText>(path);
  if (!text_->Counted()) countTimer_.start();
  if (text_->HeldOpen()) diskCheck_.start();
  UpdateMargin();
  UpdateRange();
  UpdateReaderWindow();
  viewport()->update();
  NotifyReader(QAccessible::TextUpdated);
}

void ProgramView::ShowReplacedFile() {
  // Another file took the name (a conversion wrote the program anew): the
  // new one shows from the same line, as far as it goes.
  const std::filesystem::path path = text_->path();
  // Kept before ShowFile, because the Clear inside it sets topLine_ back to 0.
  const std::uint64_t top = topLine_;
  try {
    ShowFile(path);
  } catch (const FileError& error) {
    bar_->ShowMessage(TextForDisplay(error.what()));
    return;
  }
  if (top > 0 && text_) ScrollLineToRow(std::min(top, std::max<std::uint64_t>(text_->LineCount(), 1) - 1), 0);
}

// The timers stop first, so no tick can reach a text_ that has been reset.
void ProgramView::Clear() {
  countTimer_.stop();
  diskCheck_.stop();
  searchTimer_.stop();
  search_.reset();
  // A waiting Go to Line or Ctrl+End is dropped here, so it never applies to the next file.
  pendingLine_.reset();
  pendingEnd_ = false;
  text_.reset();
  shown_.clear();
  topLine_ = 0;
  topRow_ = 0;
  caret_ = anchor_ = Place{};
  wantedX_ = -1;
  UpdateMargin();
  UpdateRange();
  UpdateReaderWindow();
  viewport()->update();
}

std::uint64_t ProgramView::LineCount() const { return text_ ? text_->LineCount() : 0; }

// --- Lines as shown -------------------------------------------------------------

qreal ProgramView::TextWidth() const { return std::max(1, viewport()->width() - 2 * kPad); }

int ProgramView::RowHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int ProgramView::TopPad() const { return topLine_ == 0 && topRow_ == 0 ? kPad : 0; }

void ProgramView::ForgetLayouts() { shown_.clear(); }

// Returns a reference into shown_. Any later call that clears the cache invalidates it, so the
// public helpers return copies. A change of text width empties the cache, because every wrap
// depends on the width. A line that cannot be read shows the error's text in its place, and a line
// past the end gives an empty entry.
ProgramView::Shown& ProgramView::Cached(std::uint64_t line) const {
  if (shownWidth_ != TextWidth()) {
    shown_.clear();
    shownWidth_ = TextWidth();
  }
  auto it = shown_.find(line);
  if (it != shown_.end()) return it->second;
  // At the limit the whole cache goes, not just the oldest entry: scrolling through 2001 distinct
  // lines starts it afresh.
  if (shown_.size() >= kShownLinesKept) shown_.clear();
  Shown shown;
  if (text_ && line < text_->LineCount()) {
    try {
      const trelvane::ShownLine read = text_->Line(line);
      shown.utf8 = ValidUtf8(read.bytes);
      shown.text = TextForDisplay(read.bytes);
      shown.cut = read.cut();
      shown.length = read.length;
    } catch (const FileError& error) {
      shown.text = TextForDisplay(error.what());
    }
  }
  return shown_.emplace(line, std::move(shown)).first->second;
}

ProgramView::Shown ProgramView::ShownText(std::uint64_t line) const { return Cached(line); }

// The layout is made once and stored in the cached entry. The copy returned shares it through the
// shared_ptr, so it stays usable after the cache drops the line.
ProgramView::Shown ProgramView::ShownLine(std::uint64_t line) const {
  Shown& shown = Cached(line);
  if (shown.layout) return shown;
  // Laid out as the plain text box laid out a paragraph: wrapped at the
  // width at a word or anywhere, every row one line spacing high.
  auto layout = std::make_shared<QTextLayout>(shown.text, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  const int rowHeight = RowHeight();
  layout->beginLayout();
  // Lines are created until the layout runs out of text, and row n is placed at n times the row
  // height.
  for (int row = 0;; ++row) {
    QTextLine textLine = layout->createLine();
    if (!textLine.isValid()) break;
    textLine.setLeadingIncluded(true);
    textLine.setLineWidth(TextWidth());
    textLine.setPosition(QPointF(0, row * rowHeight));
  }
  layout->endLayout();
  shown.layout = std::move(layout);
  // The label is worked out only for a line laid out to be drawn or
  // measured: reading a line's text (a copy, a Find) asks for none.
  shown.label = LabelText(line);
  if (!shown.label.isEmpty()) {
    // The label in the text's grey and in italics, indented, on rows of its
    // own under the line; a row as high as a text row.
    QFont italic = font();
    italic.setItalic(true);
    auto label = std::make_shared<QTextLayout>(shown.label, italic);
    label->setTextOption(option);
    label->beginLayout();
    for (int row = 0;; ++row) {
      QTextLine labelLine = label->createLine();
      if (!labelLine.isValid()) break;
      labelLine.setLeadingIncluded(true);
      // The label is laid out narrower by the indent it is drawn at, so its indented rows still
      // wrap within the text width.
      labelLine.setLineWidth(std::max<qreal>(1, TextWidth() - kLabelIndent));
      labelLine.setPosition(QPointF(0, row * rowHeight));
    }
    label->endLayout();
    shown.labelLayout = std::move(label);
  }
  return shown;
}

int ProgramView::TextRowsOf(std::uint64_t line) const { return std::max(1, ShownLine(line).layout->lineCount()); }

// Text rows (at least one, even for an empty line) plus the label's rows. Scrolling counts both,
// and MoveRows counts only the text rows.
int ProgramView::RowsOf(std::uint64_t line) const {
  const Shown shown = ShownLine(line);
  return std::max(1, shown.layout->lineCount()) + (shown.labelLayout ? shown.labelLayout->lineCount() : 0);
}

QString ProgramView::LineText(std::uint64_t line) const {
  return line < LineCount() ? ShownText(line).text : QString();
}

std::optional<std::uint64_t> ProgramView::CutLength(std::uint64_t line) const {
  if (line >= LineCount()) return std::nullopt;
  const Shown shown = ShownText(line);
  if (!shown.cut) return std::nullopt;
  return shown.length;
}

// Blocks until the count is over, so the loop runs to the true last line and not just to those
// counted so far.
QString ProgramView::Text() const {
  if (!text_) return QString();
  text_->WaitUntilCounted();
  QString all;
  for (std::uint64_t line = 0; line < text_->LineCount(); ++line) {
    all += LineText(line);
    all += QLatin1Char('\n');
  }
  return all;
}

QString ProgramView::SelectedText() const {
  const Place from = std::min(caret_, anchor_);
  const Place to = std::max(caret_, anchor_);
  if (from == to || !text_) return QString();
  QString text;
  for (std::uint64_t line = from.line; line <= to.line; ++line) {
    const QString& shown = LineText(line);
    const int start = line == from.line ? from.column : 0;
    const int end = line == to.line ? to.column : static_cast<int>(shown.size());
    text += shown.mid(start, end - start);
    if (line != to.line) text += QLatin1Char('\n');
  }
  return text;
}

// --- Places ---------------------------------------------------------------------

ProgramView::Place ProgramView::EndPlace() const {
  const std::uint64_t count = LineCount();
  if (count == 0) return {};
  return {count - 1, static_cast<int>(LineText(count - 1).size())};
}

// A line past the end becomes the end of the last line, and a column is held between 0 and the
// length of its line's shown text.
ProgramView::Place ProgramView::Clamp(Place place) const {
  const std::uint64_t count = LineCount();
  if (count == 0) return {};
  if (place.line >= count) return EndPlace();
  place.column = std::clamp(place.column, 0, static_cast<int>(LineText(place.line).size()));
  return place;
}

// Within a line, the layout's cursor positions give the step, so a character or word stop is never
// split. At the end of a line the place moves to the start of the next, and at the end of the last
// line it stays where it is.
ProgramView::Place ProgramView::NextPlace(Place place, bool word) const {
  const Shown shown = ShownLine(place.line);
  if (place.column >= shown.text.size()) {
    if (place.line + 1 < LineCount()) return {place.line + 1, 0};
    return place;
  }
  return {place.line, shown.layout->nextCursorPosition(place.column, word ? QTextLayout::SkipWords
                                                                          : QTextLayout::SkipCharacters)};
}

ProgramView::Place ProgramView::PreviousPlace(Place place, bool word) const {
  if (place.column == 0) {
    if (place.line == 0) return place;
    return {place.line - 1, static_cast<int>(LineText(place.line - 1).size())};
  }
  const Shown shown = ShownLine(place.line);
  return {place.line, shown.layout->previousCursorPosition(place.column, word ? QTextLayout::SkipWords
                                                                              : QTextLayout::SkipCharacters)};
}

// A column the layout has no row for falls back to the line's last row.
int ProgramView::RowOfColumn(std::uint64_t line, int column) const {
  const QTextLine row = ShownLine(line).layout->lineForTextPosition(column);
  return row.isValid() ? row.lineNumber() : std::max(0, RowsOf(line) - 1);
}

int ProgramView::CaretRow() const { return LineCount() == 0 ? 0 : RowOfColumn(caret_.line, caret_.column); }

int ProgramView::ColumnAtX(std::uint64_t line, int row, qreal x) const {
  const QTextLine textLine = ShownLine(line).layout->lineAt(row);
  return textLine.isValid() ? textLine.xToCursor(x) : 0;
}

qreal ProgramView::XOfColumn(std::uint64_t line, int column) const {
  const QTextLine textLine = ShownLine(line).layout->lineForTextPosition(column);
  return textLine.isValid() ? textLine.cursorToX(column) : 0;
}

// --- Scrolling ------------------------------------------------------------------

int ProgramView::VisibleRows() const { return std::max(1, (viewport()->height() - kPad) / RowHeight()); }

// The line and row are held to the text first. settingScrollBar_ stays set while the bar's value
// is written, so scrollContentsBy ignores that change and does not reset the row to 0. A call that
// leaves the top where it was emits no Scrolled.
void ProgramView::SetTop(std::uint64_t line, int row) {
  const std::uint64_t count = LineCount();
  if (count == 0) {
    line = 0;
    row = 0;
  } else {
    const std::uint64_t last = count - 1;
    if (line > last) line = last;
    row = std::clamp(row, 0, RowsOf(line) - 1);
  }
  const bool moved = line != topLine_ || row != topRow_;
  topLine_ = line;
  topRow_ = row;
  settingScrollBar_ = true;
  verticalScrollBar()->setValue(static_cast<int>(topLine_ / static_cast<std::uint64_t>(scrollScale_)));
  settingScrollBar_ = false;
  if (!moved) return;
  viewport()->update();
  margin_->update();
  UpdateReaderWindow();
  emit Scrolled();
}

void ProgramView::ScrollRows(std::int64_t rows) {
  if (LineCount() == 0) return;
  // The lowest place the top may take: the last rows fill the view.
  const std::uint64_t maxTop = MaxTop();
  std::uint64_t line = topLine_;
  int row = topRow_;
  for (; rows > 0; --rows) {
    if (row + 1 < RowsOf(line)) {
      // A line taller than the view scrolls through its rows.
      if (line >= maxTop && RowsOf(line) - row <= VisibleRows()) break;
      ++row;
    } else if (line < maxTop) {
      ++line;
      row = 0;
    } else {
      break;
    }
  }
  for (; rows < 0; ++rows) {
    if (row > 0) {
      --row;
    } else if (line > 0) {
      --line;
      row = RowsOf(line) - 1;
    } else {
      break;
    }
  }
  SetTop(line, row);
}

void ProgramView::ScrollLineToRow(std::uint64_t line, int row) {
  if (LineCount() == 0) return;
  line = std::min(line, LineCount() - 1);
  // Walk up from the line by `row` rows.
  int rowsAbove = std::max(0, row);
  std::uint64_t top = line;
  int topRow = 0;
  while (rowsAbove > 0 && top > 0) {
    --top;
    const int rows = RowsOf(top);
    if (rows >= rowsAbove) {
      topRow = rows - rowsAbove;
      rowsAbove = 0;
    } else {
      rowsAbove -= rows;
    }
  }
  const std::uint64_t maxTop = MaxTop();
  if (top > maxTop) {
    top = maxTop;
    topRow = 0;
  }
  SetTop(top, topRow);
}

// Sums the rows of the lines between the top and `line`, starting from minus the top's row. It
// gives up as soon as the sum passes the visible rows, so a line far below costs at most a
// screen's worth of layouts.
std::optional<int> ProgramView::RowOfLine(std::uint64_t line) const {
  if (line < topLine_ || LineCount() == 0) return std::nullopt;
  int row = -topRow_;
  const int visible = VisibleRows();
  for (std::uint64_t l = topLine_; l < line; ++l) {
    row += RowsOf(l);
    if (row > visible) return std::nullopt;
  }
  if (row > visible) return std::nullopt;
  return row;
}

// A caret above the view puts its row at the top. One below the view scrolls until its row, or
// with labels its whole line, is the lowest shown.
void ProgramView::EnsureCaretVisible() {
  if (LineCount() == 0) return;
  const int caretRow = CaretRow();
  if (caret_.line < topLine_ || (caret_.line == topLine_ && caretRow < topRow_)) {
    SetTop(caret_.line, caretRow);
    return;
  }
  const int visible = VisibleRows();
  // The caret's row, and with labels the label under its line too.
  const int rowsWanted = labels_ ? RowsOf(caret_.line) : caretRow + 1;
  const std::optional<int> row = RowOfLine(caret_.line);
  if (row && *row + rowsWanted <= visible) return;
  // Below the view: the caret's row (or its line's label) becomes the lowest one.
  ScrollLineToRow(caret_.line, visible - rowsWanted);
  // With a line taller than the view, ScrollLineToRow can leave the top on a later row of the
  // caret's own line; this puts the caret's row back at the top.
  if (caret_.line == topLine_ && caretRow < topRow_) SetTop(caret_.line, caretRow);
}

// A scroll bar step stands for scrollScale_ lines, so its value is multiplied back into a line,
// shown from row 0.
void ProgramView::scrollContentsBy(int, int) {
  if (settingScrollBar_) return;
  const auto line = static_cast<std::uint64_t>(verticalScrollBar()->value()) * static_cast<std::uint64_t>(scrollScale_);
  SetTop(line, 0);
}

std::uint64_t ProgramView::MaxTop() {
  // The count may have grown since the last tick of the count's timer.
  if (LineCount() != rangeCount_ || (text_ && text_->Counted() != rangeCounted_)) UpdateRange();
  return maxTop_;
}

void ProgramView::UpdateRange() {
  const std::uint64_t count = LineCount();
  rangeCount_ = count;
  rangeCounted_ = !text_ || text_->Counted();
  std::uint64_t maxTop = 0;
  if (count > 0 && text_ && text_->Counted()) {
    // The last rows fill the view at the lowest place.
    int rows = 0;
    std::uint64_t line = count;
    const int visible = VisibleRows();
    while (line > 0) {
      rows += RowsOf(line - 1);
      if (rows > visible) break;
      --line;
    }
    maxTop = line < count ? line : count - 1;
  } else if (count > 0) {
    maxTop = count - 1;  // until the count is over
  }
  maxTop_ = maxTop;
  // Keeps the range within an int. A maxTop of 3,000,000,000 gives a scale of 3 and a range of
  // 1,000,000,000.
  scrollScale_ = static_cast<int>(1 + maxTop / 0x3FFFFFFF);
  settingScrollBar_ = true;
  verticalScrollBar()->setRange(0, static_cast<int>(maxTop / static_cast<std::uint64_t>(scrollScale_)));
  verticalScrollBar()->setPageStep(VisibleRows());
  verticalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setValue(static_cast<int>(topLine_ / static_cast<std::uint64_t>(scrollScale_)));
  settingScrollBar_ = false;
}

// Runs on each tick of the count timer.
void ProgramView::CountProgress() {
  if (!text_) return;
  const bool counted = text_->Counted();
  UpdateMargin();
  UpdateRange();
  viewport()->update();
  margin_->update();
  // A waiting Go to Line is carried out once its line is counted, or when the count ends and
  // GoToLine must settle it whatever the number.
  if (pendingLine_ && (*pendingLine_ < LineCount() || counted)) {
    const LineIndex line(*pendingLine_);
    pendingLine_.reset();
    GoToLine(line.Number());
  }
  if (counted) {
    countTimer_.stop();
    if (pendingEnd_) {
      pendingEnd_ = false;
      // Ctrl+End or Select All is finished at the true end, keeping the selection it started.
      MoveCaret(EndPlace(), HasSelection());
    }
    UpdateReaderWindow();
  }
  bar_->UpdateLineCount(LineCount(), counted);
  // Emitted on every tick, the last one too, so a listener waiting for a line can try again.
  emit LinesCounted(LineCount());
}

// --- Caret and selection ----------------------------------------------------------

void ProgramView::MoveCaret(Place place, bool select, bool keepX) {
  // The old caret and anchor are kept, so the screen reader is told only of a real change and
  // CaretLineChanged fires only for a new line.
  const Place oldCaret = caret_;
  const Place oldAnchor = anchor_;
  caret_ = Clamp(place);
  if (!select) anchor_ = caret_;
  if (!keepX) wantedX_ = -1;
  caretOn_ = true;
  // Restarting the blink shows the caret at once at its new place.
  if (hasFocus() && QApplication::cursorFlashTime() > 0) caretBlink_.start(QApplication::cursorFlashTime() / 2, this);
  EnsureCaretVisible();
  viewport()->update();
  margin_->update();
  if (caret_ != oldCaret || anchor_ != oldAnchor) {
    UpdateReaderWindow();
    // A selection event is needed when the anchor moved, when there is a selection now, or when
    // there was one before (it has just been cleared).
    if (anchor_ != oldAnchor || HasSelection() || oldAnchor != oldCaret) NotifyReader(QAccessible::TextSelectionChanged);
    NotifyReader(QAccessible::TextCaretMoved);
  }
  if (caret_.line != oldCaret.line) {
    NotifyReader(QAccessible::DescriptionChanged);
    emit CaretLineChanged(caret_.line);
  }
}

void ProgramView::SetCaret(Place place, bool select) { MoveCaret(place, select); }

void ProgramView::SelectAll() {
  anchor_ = {};
  // When the count is unfinished, pendingEnd_ moves the caret again to the real end once
  // CountProgress sees the count over.
  if (text_ && !text_->Counted()) pendingEnd_ = true;
  MoveCaret(EndPlace(), true);
}

// wantedX_ is taken only when no x is remembered yet, and keepX keeps it. So a caret at x 80 moved
// Down onto a short line lands at that line's end, and the next Down goes back to x 80.
void ProgramView::MoveRows(int rows, bool select) {
  if (LineCount() == 0) return;
  if (wantedX_ < 0) wantedX_ = XOfColumn(caret_.line, caret_.column);
  std::uint64_t line = caret_.line;
  int row = CaretRow();
  const std::uint64_t last = LineCount() - 1;
  // The caret moves over the rows of text; a label's rows are passed over.
  for (; rows > 0; --rows) {
    if (row + 1 < TextRowsOf(line)) {
      ++row;
    } else if (line < last) {
      ++line;
      row = 0;
    } else {
      MoveCaret(EndPlace(), select, true);
      return;
    }
  }
  for (; rows < 0; ++rows) {
    if (row > 0) {
      --row;
    } else if (line > 0) {
      --line;
      row = TextRowsOf(line) - 1;
    } else {
      MoveCaret({0, 0}, select, true);
      return;
    }
  }
  MoveCaret({line, ColumnAtX(line, row, wantedX_)}, select, true);
}

void ProgramView::Copy() {
  if (!HasSelection() || !text_) return;
  const Place from = std::min(caret_, anchor_);
  const Place to = std::max(caret_, anchor_);
  // The size is measured from the byte offsets of the first and last selected lines' starts,
  // before any line is read.
  const std::uint64_t bytes = text_->LineStart(to.line) - text_->LineStart(from.line);
  if (bytes > kLongestCopy) {
    bar_->ShowMessage(tr("Too much to copy: select at most %1 MB.").arg(kLongestCopy / (1024 * 1024)));
    return;
  }
  QApplication::clipboard()->setText(SelectedText());
}

// --- Marks and margin ---------------------------------------------------------------

void ProgramView::SetMarkedLines(const std::map<std::uint64_t, QString>& marks) {
  // Numbers count from 1; a 0 is skipped, and the rest are kept by line index from 0.
  marks_.clear();
  for (const auto& [number, text] : marks) {
    if (number > 0) marks_.emplace(LineNumber(number).Index().value(), text);
  }
  // Only with labels: the mark then becomes part of the label's rows, so layouts and the range
  // must be worked out again.
  if (labels_) {
    ForgetLayouts();  // a mark stands in its line's label
    UpdateRange();
  }
  UpdateMargin();
  viewport()->update();
  margin_->update();
  NotifyReader(QAccessible::DescriptionChanged);
}

void ProgramView::SetEmptyNote(const QString& note) {
  if (note == emptyNote_) return;
  emptyNote_ = note;
  viewport()->update();
  NotifyReader(QAccessible::DescriptionChanged);
}

void ProgramView::SetLineLabels(std::function<QString(std::uint64_t)> labels) {
  labels_ = std::move(labels);
  RefreshLabels();
}

void ProgramView::RefreshLabels() {
  // The same line stays at the top; the rows under it follow their labels.
  ForgetLayouts();
  UpdateMargin();
  UpdateRange();
  viewport()->update();
  margin_->update();
  readerCount_ = 0;  // the reader's lines read anew, labels and all
  UpdateReaderWindow();
  NotifyReader(QAccessible::DescriptionChanged);
}

QString ProgramView::LabelText(std::uint64_t line) const {
  if (!labels_ || line >= LineCount()) return QString();
  QString label = labels_(line);
  // The findings of the checks stand on their lines, below the label.
  if (const std::optional<QString> mark = MarkOf(line)) {
    QString said = *mark;
    // Line separators break the label into rows within one layout paragraph.
    said.replace(QLatin1Char('\n'), QChar::LineSeparator);
    label += QChar::LineSeparator + tr("Check: %1").arg(said);
  }
  return label;
}

std::optional<QString> ProgramView::MarkOf(std::uint64_t line) const {
  const auto it = marks_.find(line);
  if (it == marks_.end()) return std::nullopt;
  return it->second;
}

// The fit test lays out every line at the width the text would have without a margin, and stops
// once the rows used pass the rows available. Only a width different from the current one changes
// anything.
void ProgramView::UpdateMargin() {
  // A program that fits the view shows as the text box showed it; line
  // numbers come with one that does not, and with marks.
  bool fits = false;
  // Labels name lines by number: the numbers show with them.
  if (marks_.empty() && !labels_ && (!text_ || text_->Counted())) {
    const std::uint64_t count = LineCount();
    const int rows = (viewport()->height() - kPad) / RowHeight();
    if (count <= static_cast<std::uint64_t>(rows)) {
      // Laid out at the width the text has without a margin.
      const qreal width = std::max(1, viewport()->width() + marginWidth_ - 2 * kPad);
      int used = 0;
      for (std::uint64_t line = 0; line < count && used <= rows; ++line) {
        QTextLayout layout(LineText(line), font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
          l.setLeadingIncluded(true);
          l.setLineWidth(width);
          ++used;
        }
        layout.endLayout();
      }
      fits = used <= rows;
    }
  }
  int width = 0;
  if (!fits) {
    // Room for the longest number the program will have.
    std::uint64_t expected = std::max<std::uint64_t>(LineCount(), 99);
    // While counting, the final line count is estimated from the bytes counted so far. Example:
    // 50,000 lines in 5 MB of a 100 MB file gives 1,000,000, so the margin gets room for 7 digits.
    // The floor of 99 leaves room for at least two digits.
    if (text_ && !text_->Counted() && text_->BytesCounted() > 0) {
      expected = std::max<std::uint64_t>(
          expected, static_cast<std::uint64_t>(static_cast<double>(LineCount()) *
                                               static_cast<double>(text_->size()) /
                                               static_cast<double>(text_->BytesCounted())));
    }
    const int digits = static_cast<int>(std::to_string(expected).size());
    QFont bold = font();  // the caret's line number is bold
    bold.setBold(true);
    width = ProgramViewMargin::WidthFor(QFontMetrics(bold), digits);
  }
  if (width == marginWidth_) return;
  marginWidth_ = width;
  margin_->setVisible(width > 0);
  PlaceBar();
}

// Viewport margins reserve a strip on the left for the line numbers and one at the bottom for the
// bar, and the two widgets are set into those strips. The rows that fit change with this, so the
// range is worked out again.
void ProgramView::PlaceBar() {
  const int barHeight = bar_->isVisible() ? bar_->sizeHint().height() : 0;
  setViewportMargins(marginWidth_, 0, 0, barHeight);
  const QRect inner = contentsRect();
  const int scrollBarWidth = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
  margin_->setGeometry(inner.left(), inner.top(), marginWidth_, inner.height() - barHeight);
  bar_->setGeometry(inner.left(), inner.bottom() + 1 - barHeight, inner.width() - scrollBarWidth, barHeight);
  UpdateRange();
}

// The cache notices the new text width by itself when Cached next runs. The margin may appear or
// vanish with the new height, so it is checked before the bar is placed.
void ProgramView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateMargin();
  PlaceBar();
  UpdateReaderWindow();
}

void ProgramView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // Layouts were built with the old font and the cache cannot see a font change, so they are
    // dropped here.
    ForgetLayouts();
    UpdateMargin();
    PlaceBar();
  }
}

}  // namespace trelvane
