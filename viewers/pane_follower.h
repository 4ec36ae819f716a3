#pragma once

// Keeps the input and output viewer's two panes on the same block. A
// machinist comparing a ".tap" with the ".ncd" made from it looks for what
// the conversion did to a block: the ".ncd" has the controller's header in
// place of the CAM start block and lost the generic end, so the same block
// sits at another line number in each, the offset changing only where a
// start or end block was swapped. Following by line number would show
// unrelated blocks side by side; the follower instead finds the block the
// caret is on in the other program, near where the last one matched, and
// shows it at the same height there. A block the conversion rewrote has no
// twin and keeps the last offset. Turned off from either pane's context menu.

#include <QObject>

#include <cstdint>

class QAction;

namespace trelvane {

class ProgramView;

class PaneFollower : public QObject {
  Q_OBJECT

 public:
  PaneFollower(ProgramView* first, ProgramView* second, QObject* parent);

  // Whether the panes follow each other (on at first).
  bool enabled() const;
  void setEnabled(bool on);
  QAction* action() const { return action_; }

  // Starts anew for two newly shown programs.
  void Reset();

  // The line of `to` that holds the block on line `line` of `from`: the
  // nearest line with the same text whose neighbours agree best, within a
  // few hundred lines of where the last match puts it; that place itself
  // when none has the same text.
  std::uint64_t Corresponding(const ProgramView& from, std::uint64_t line, const ProgramView& to);

 private:
  void Follow(ProgramView* from, ProgramView* to, bool caret);

  ProgramView* first_;
  ProgramView* second_;
  QAction* action_;
  bool following_ = false;
  // A pane that asked to be followed to a line the other has not counted
  // yet (a jump far into a large program): followed again as the count grows.
  ProgramView* waiting_ = nullptr;
  std::int64_t offset_ = 0;  // second's line minus first's, at the last match
};

}  // namespace trelvane
