#include "viewers/pane_follower.h"

#include <QAction>

#include <algorithm>
#include <string>
#include <vector>

#include "files/file_error.h"
#include "ui/qt_text.h"
#include "viewers/program_view.h"
#include "viewers/program_view_bar.h"

namespace trelvane {
namespace {

// How far from the expected line a twin is looked for, and how many
// neighbours on each side tell two equal blocks apart ("G0 Z5." comes often).
constexpr std::uint64_t kReach = 300;
constexpr std::uint64_t kContext = 3;

// Up to `count` lines of the program `view` shows, from `first`. A file that
// can no longer be read (it got shorter or changed under the view) gives
// fewer, and the view's bar says why, as it does for a Find.
std::vector<std::string> LinesOf(const ProgramView& view, std::uint64_t first, std::uint64_t count) {
  std::vector<std::string> lines;
  try {
    for (ShownLine& line : view.program()->Lines(first, static_cast<std::size_t>(count))) {
      lines.push_back(std::move(line.bytes));
    }
  } catch (const FileError& error) {
    view.bar()->ShowMessage(TextForDisplay(error.what()));
  }
  return lines;
}

}  // namespace

PaneFollower::PaneFollower(ProgramView* first, ProgramView* second, QObject* parent)
    : QObject(parent), first_(first), second_(second) {
  action_ = new QAction(tr("&Keep Both Programs on the Same Block"), this);
  action_->setCheckable(true);
  action_->setChecked(true);
  first->AddMenuAction(action_);
  second->AddMenuAction(action_);
  connect(first, &ProgramView::CaretLineChanged, this, [this] { Follow(first_, second_, true); });
  connect(second, &ProgramView::CaretLineChanged, this, [this] { Follow(second_, first_, true); });
  connect(first, &ProgramView::Scrolled, this, [this] { Follow(first_, second_, false); });
  connect(second, &ProgramView::Scrolled, this, [this] { Follow(second_, first_, false); });
  auto retry = [this] {
    if (waiting_) Follow(waiting_, waiting_ == first_ ? second_ : first_, true);
  };
  connect(first, &ProgramView::LinesCounted, this, retry);
  connect(second, &ProgramView::LinesCounted, this, retry);
}

bool PaneFollower::enabled() const { return action_->isChecked(); }

void PaneFollower::setEnabled(bool on) { action_->setChecked(on); }

void PaneFollower::Reset() {
  offset_ = 0;
  waiting_ = nullptr;
}

std::uint64_t PaneFollower::Corresponding(const ProgramView& from, std::uint64_t line, const ProgramView& to) {
  const ProgramText* a = from.program();
  const ProgramText* b = to.program();
  const std::uint64_t countB = to.LineCount();
  if (!a || !b || countB == 0) return 0;
  const std::int64_t offset = &from == first_ ? offset_ : -offset_;
  const auto expected = static_cast<std::uint64_t>(
      std::clamp<std::int64_t>(static_cast<std::int64_t>(line) + offset, 0, static_cast<std::int64_t>(countB - 1)));

  // The block with its neighbours, and the other program around the expected line.
  const std::uint64_t aFirst = line > kContext ? line - kContext : 0;
  const std::vector<std::string> mine = LinesOf(from, aFirst, line - aFirst + kContext + 1);
  if (line - aFirst >= mine.size()) return expected;
  const std::string& block = mine[line - aFirst];
  const std::uint64_t bFirst = expected > kReach + kContext ? expected - kReach - kContext : 0;
  const std::vector<std::string> theirs = LinesOf(to, bFirst, 2 * (kReach + kContext) + 1);

  std::uint64_t best = expected;
  int bestScore = 0;
  std::uint64_t bestDistance = UINT64_MAX;
  for (std::uint64_t i = 0; i < theirs.size(); ++i) {
    const std::uint64_t candidate = bFirst + i;
    if (theirs[i] != block) continue;
    const std::uint64_t distance = candidate > expected ? candidate - expected : expected - candidate;
    if (distance > kReach) continue;
    int score = 1;
    for (std::uint64_t k = 1; k <= kContext; ++k) {
      // Neighbours above and below, where both programs have them.
      if (line - aFirst >= k && i >= k && mine[line - aFirst - k] == theirs[i - k]) ++score;
      if (line - aFirst + k < mine.size() && i + k < theirs.size() && mine[line - aFirst + k] == theirs[i + k]) ++score;
    }
    if (score > bestScore || (score == bestScore && distance < bestDistance)) {
      best = candidate;
      bestScore = score;
      bestDistance = distance;
    }
  }
  if (bestScore > 0) {
    const std::int64_t found = static_cast<std::int64_t>(best) - static_cast<std::int64_t>(line);
    offset_ = &from == first_ ? found : -found;
  }
  return best;
}

void PaneFollower::Follow(ProgramView* from, ProgramView* to, bool caret) {
  if (following_ || !enabled() || from->LineCount() == 0 || to->LineCount() == 0) return;
  following_ = true;
  if (caret) {
    waiting_ = nullptr;  // this move of the caret is the one to follow now
    // The twin of the caret's block, at the same height in the other pane.
    const std::uint64_t line = from->Caret().line;
    const std::int64_t offset = from == first_ ? offset_ : -offset_;
    if (to->program() && !to->program()->Counted() &&
        static_cast<std::int64_t>(line) + offset + static_cast<std::int64_t>(kReach) >=
            static_cast<std::int64_t>(to->LineCount())) {
      waiting_ = from;  // its twin may lie beyond what is counted yet
    }
    const std::uint64_t twin = Corresponding(*from, line, *to);
    to->SetCaret({twin, 0});
    to->ScrollLineToRow(twin, from->RowOfLine(line).value_or(to->VisibleRows() / 3));
  } else {
    const std::uint64_t twin = Corresponding(*from, from->TopLine(), *to);
    to->ScrollLineToRow(twin, 0);
  }
  following_ = false;
}

}  // namespace trelvane
