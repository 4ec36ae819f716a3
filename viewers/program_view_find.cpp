// ProgramView: Find (Ctrl+F, F3, Shift+F3) and Go to Line (Ctrl+G), which
// on a program still being counted wait for the lines they need.

#include <algorithm>

#include "files/file_error.h"
#include "ui/qt_text.h"
#include "viewers/program_view.h"
#include "viewers/program_view_bar.h"

namespace trelvane {
namespace {

// Bytes a Find looks through between two turns of the event loop: a few
// milliseconds' work, so the window stays live on a gigabyte.
constexpr std::size_t kSearchStep = 4 * 1024 * 1024;

}  // namespace

void ProgramView::OpenFindBar() {
  bar_->OpenFind(HasSelection() && caret_.line == anchor_.line ? SelectedText() : QString());
}

void ProgramView::OpenGoToBar() {
  bar_->OpenGoTo(LineIndex(caret_.line).Number().value(), LineCount(), !text_ || text_->Counted());
}

void ProgramView::GoToLine(LineNumber number) {
  if (!text_ || LineCount() == 0) return;
  const std::uint64_t line = number.value() == 0 ? 0 : number.Index().value();
  if (line >= LineCount() && !text_->Counted()) {
    // Gone to once counted; the bar, when the user typed the number there, says why it waits.
    pendingLine_ = line;
    if (bar_->isVisible()) bar_->ShowMessage(tr("Counting the lines..."));
    return;
  }
  if (bar_->isVisible()) bar_->ClearMessage();
  const std::uint64_t shown = std::min(line, LineCount() - 1);
  if (shown != line) bar_->ShowMessage(tr("The program has %L1 lines.").arg(LineCount()));
  MoveCaret({shown, 0}, false);
  // The line a user asked for stands a third of the way down, with the
  // blocks before it in view.
  if (RowOfLine(shown).value_or(VisibleRows()) >= VisibleRows() - 1 || shown < topLine_) {
    ScrollLineToRow(shown, VisibleRows() / 3);
  }
}

std::string ProgramView::NeedleOf(const QString& text) const { return TextBytes(text); }

void ProgramView::Find(const QString& text, bool backward) {
  searchTimer_.stop();
  search_.reset();
  if (!text_ || text.isEmpty() || LineCount() == 0) return;
  if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) return;
  searchText_ = text;
  searchBackward_ = backward;
  searchWrapped_ = false;
  // Forward from the end of the selection, so the next F3 passes the match;
  // backward from its start.
  searchFrom_ = backward ? std::min(caret_, anchor_) : std::max(caret_, anchor_);
  const Shown shown = ShownLine(searchFrom_.line);
  const std::uint64_t byte =
      shown.utf8 ? TextBytes(shown.text.left(searchFrom_.column)).size() : static_cast<std::uint64_t>(searchFrom_.column);
  searchFrom_.column = static_cast<int>(std::min<std::uint64_t>(byte, INT32_MAX));
  bar_->ShowSearching(true);
  try {
    // Finding where the search starts reads the file when it is not held
    // open (Windows lets go of it between reads), so it can fail here.
    search_ = std::make_unique<TextSearch>(*text_, NeedleOf(text),
                                           backward ? TextSearch::Direction::Backward : TextSearch::Direction::Forward,
                                           TextPosition{searchFrom_.line, byte});
  } catch (const FileError& error) {
    FinishSearch(false, TextForDisplay(error.what()));
    return;
  }
  StepSearch();
  if (search_) searchTimer_.start();
}

void ProgramView::StepSearch() {
  if (!search_) {
    searchTimer_.stop();
    return;
  }
  TextSearch::State state = TextSearch::State::Searching;
  try {
    state = search_->Step(kSearchStep);
  } catch (const FileError& error) {
    FinishSearch(false, TextForDisplay(error.what()));
    return;
  }
  if (state == TextSearch::State::Searching) return;
  if (state == TextSearch::State::Found) {
    const TextPosition found = search_->found();
    const Shown shown = ShownLine(found.line);
    std::string bytes;
    try {
      bytes = text_->Line(found.line).bytes;
    } catch (const FileError& error) {
      // The line got shorter or changed since the match was read: where it
      // stands on the screen is not known, so nothing is selected.
      FinishSearch(false, TextForDisplay(error.what()));
      return;
    }
    const auto column = static_cast<std::size_t>(found.column);
    const int start = shown.utf8 ? static_cast<int>(TextForDisplay(std::string_view(bytes).substr(0, column)).size())
                                 : static_cast<int>(column);
    const int length = shown.utf8 ? static_cast<int>(searchText_.size()) : static_cast<int>(NeedleOf(searchText_).size());
    anchor_ = {found.line, start};
    MoveCaret({found.line, start + length}, true);
    if (searchBackward_) {
      // Backward, the caret goes to the match's start, ready for the next one.
      std::swap(anchor_, caret_);
      MoveCaret(caret_, true);
    }
    FinishSearch(true);
    return;
  }
  // Not found on this side: go on once from the other end, up to where it began.
  if (searchWrapped_) {
    FinishSearch(false);
    return;
  }
  if (searchBackward_ && !text_->Counted()) return;  // the end is not known yet
  searchWrapped_ = true;
  const TextPosition limit{searchFrom_.line, static_cast<std::uint64_t>(searchFrom_.column)};
  try {
    if (searchBackward_) {
      const std::uint64_t last = LineCount() - 1;
      search_ = std::make_unique<TextSearch>(*text_, NeedleOf(searchText_), TextSearch::Direction::Backward,
                                             TextPosition{last, UINT64_MAX}, limit);
    } else {
      search_ = std::make_unique<TextSearch>(*text_, NeedleOf(searchText_), TextSearch::Direction::Forward,
                                             TextPosition{0, 0}, limit);
    }
  } catch (const FileError& error) {
    FinishSearch(false, TextForDisplay(error.what()));
  }
}

void ProgramView::FinishSearch(bool found, const QString& failure) {
  searchTimer_.stop();
  search_.reset();
  const bool wrapped = searchWrapped_;
  bar_->ShowSearching(false);
  if (failure.isEmpty()) {
    bar_->ShowFindResult(found, wrapped, searchBackward_);
  } else {
    bar_->ShowMessage(failure);
  }
  emit FindFinished(found, wrapped);
}

}  // namespace trelvane
