/*
 * Exposes a ProgramView to screen readers through Qt's accessibility framework. A factory,
 * registered once by InstallProgramViewAccessibility, builds a ProgramViewAccessible for each
 * ProgramView widget. That object answers role and state queries itself and, through
 * interface_cast, the text interface too. Every text offset counts into the string
 * ProgramView::ReaderText() builds. The view's ReaderOffset and ReaderPlace turn those offsets
 * into its own line-and-column Places and back, so what a reader reads, moves or selects lands on
 * the view's real caret and anchor.
 */
#include "viewers/program_view_accessible.h"

#include <QScrollBar>

#include <algorithm>

#include "viewers/program_view.h"
#include "viewers/program_view_margin.h"

namespace trelvane {
namespace {

// Qt calls this for each object it needs an interface for. It answers only when the key is
// ProgramView's class name and the object is a widget, and returns nullptr otherwise so other
// factories or Qt's defaults can answer.
QAccessibleInterface* MakeInterface(const QString& key, QObject* object) {
  if (key == QLatin1String(ProgramView::staticMetaObject.className()) && object && object->isWidgetType()) {
    return new ProgramViewAccessible(static_cast<ProgramView*>(object));
  }
  return nullptr;
}

}  // namespace

void InstallProgramViewAccessibility() {
  // The function-local static is initialised once per process, so however many views call this,
  // the factory is installed a single time.
  static const bool installed = [] {
    QAccessible::installFactory(MakeInterface);
    return true;
  }();
  (void)installed;
}

ProgramViewAccessible::ProgramViewAccessible(ProgramView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

ProgramView* ProgramViewAccessible::view() const { return static_cast<ProgramView*>(widget()); }

// Qt asks through this which interfaces the object offers; handing back this object as a
// QAccessibleTextInterface is what makes the text methods below reachable.
void* ProgramViewAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

// Starts from the widget's own state and then marks it read-only, multi-line and selectable, even
// though the role given in the constructor is EditableText.
QAccessible::State ProgramViewAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.readOnly = true;
  state.multiLine = true;
  state.selectableText = true;
  state.editable = false;
  return state;
}

QString ProgramViewAccessible::text(QAccessible::Text kind) const {
  const ProgramView* v = view();
  switch (kind) {
    case QAccessible::Value:
      // The caret's line as a reader hears it, so with labels shown its label is included.
      return v->ReaderLineText(v->Caret().line);
    case QAccessible::Description: {
      QString said = v->accessibleDescription();
      const std::uint64_t count = v->LineCount();
      if (count > 0) {
        if (!said.isEmpty()) said += QStringLiteral(". ");
        // Both numbers go through %L, so they take the locale's digit grouping, as in 1,234.
        said += ProgramView::tr("Line %L1 of %L2").arg(LineIndex(v->Caret().line).Number().value()).arg(count);
        // While the program is still being counted, LineCount is only the number of lines found so
        // far, and the phrase says so.
        if (v->program() && !v->program()->Counted()) said += ProgramView::tr(" counted so far");
        if (const std::optional<std::uint64_t> length = v->CutLength(v->Caret().line)) {
          // What the view says in grey after a huge line's shown part.
          said += ProgramView::tr(". Line cut: %L1 bytes in all").arg(*length);
        }
        if (const std::optional<QString> mark = v->MarkOf(v->Caret().line)) {
          said += ProgramView::tr(". Marked: %1").arg(*mark);
        }
        if (v->HasSelection()) {
          // Place ordering puts the earlier end first, so the range reads top to bottom whichever
          // way the selection was made.
          const ProgramView::Place from = std::min(v->Caret(), v->Anchor());
          const ProgramView::Place to = std::max(v->Caret(), v->Anchor());
          said += ProgramView::tr(". Selected from line %L1 to line %L2").arg(LineIndex(from.line).Number().value())
                     .arg(LineIndex(to.line).Number().value());
        }
      } else if (!v->program() && !v->EmptyNote().isEmpty()) {
        // What the view says in grey in place of a program.
        if (!said.isEmpty()) said += QStringLiteral(". ");
        // With no program and a non-empty note, the reader hears the note the view paints in grey
        // instead.
        said += v->EmptyNote();
      } else if (said.isEmpty()) {
        // Said only when no description was given and there is nothing else to say.
        said = ProgramView::tr("Empty");
      }
      return said;
    }
    default:
      return QAccessibleWidget::text(kind);
  }
}

// Only selection index 0 exists. Both offsets are zeroed first, so any early return reports an
// empty range.
void ProgramViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = 0;
  if (selectionIndex != 0 || !view()->HasSelection()) return;
  const int a = view()->ReaderOffset(view()->Anchor());
  const int c = view()->ReaderOffset(view()->Caret());
  *startOffset = std::min(a, c);
  *endOffset = std::max(a, c);
}

int ProgramViewAccessible::selectionCount() const { return view()->HasSelection() ? 1 : 0; }

void ProgramViewAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

// Here, calling SetCaret at the caret's own place without the extend flag is what drops the
// selection.
void ProgramViewAccessible::removeSelection(int selectionIndex) {
  if (selectionIndex == 0) view()->SetCaret(view()->Caret());
}

// Two steps: the first call puts the caret at start, and the second, with the extend flag, moves
// the caret to end while keeping the anchor at start. An end before start therefore gives a
// backward selection.
void ProgramViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
  if (selectionIndex != 0) return;
  view()->SetCaret(view()->ReaderPlace(startOffset));
  view()->SetCaret(view()->ReaderPlace(endOffset), true);
}

int ProgramViewAccessible::cursorPosition() const { return view()->ReaderOffset(view()->Caret()); }

void ProgramViewAccessible::setCursorPosition(int position) { view()->SetCaret(view()->ReaderPlace(position)); }

// Start is clamped into the text and end to no less than start. With a 10-character text, (8, 20)
// gives characters 8 and 9, and (5, 3) gives an empty string.
QString ProgramViewAccessible::text(int startOffset, int endOffset) const {
  const QString all = view()->ReaderText();
  startOffset = std::clamp(startOffset, 0, static_cast<int>(all.size()));
  endOffset = std::clamp(endOffset, startOffset, static_cast<int>(all.size()));
  return all.mid(startOffset, endOffset - startOffset);
}

int ProgramViewAccessible::characterCount() const { return static_cast<int>(view()->ReaderText().size()); }

// CharacterRect is in viewport coordinates and is invalid for a line not in view. An invalid rect
// is passed through unchanged; a valid one is moved to screen coordinates, which is what Qt's text
// interface works in.
QRect ProgramViewAccessible::characterRect(int offset) const {
  const QRect rect = view()->CharacterRect(view()->ReaderPlace(offset));
  if (!rect.isValid()) return rect;
  return rect.translated(view()->viewport()->mapToGlobal(QPoint(0, 0)));
}

int ProgramViewAccessible::offsetAtPoint(const QPoint& point) const {
  const QPoint local = view()->viewport()->mapFromGlobal(point);
  // A point outside the viewport gives -1, Qt's answer for "no character here".
  if (!view()->viewport()->rect().contains(local)) return -1;
  return view()->ReaderOffset(view()->PlaceAt(local));
}

void ProgramViewAccessible::scrollToSubstring(int startIndex, int) {
  const ProgramView::Place place = view()->ReaderPlace(startIndex);
  // Scrolls only when the start line has no row in view, putting it a third of the way down: with
  // 30 visible rows, at row 10. endIndex is not used.
  if (!view()->RowOfLine(place.line)) view()->ScrollLineToRow(place.line, view()->VisibleRows() / 3);
}

// The attribute run is always the whole reader line, label included: it starts at the line's first
// offset and is as long as ReaderLineText for that line.
QString ProgramViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
  // A marked line has a background of its own, as a reader may tell.
  const ProgramView::Place place = view()->ReaderPlace(offset);
  *startOffset = view()->ReaderOffset({place.line, 0});
  *endOffset = *startOffset + static_cast<int>(view()->ReaderLineText(place.line).size());
  // An unmarked line reports no attributes but still sets the run's bounds.
  if (!view()->MarkOf(place.line)) return QString();
  const QColor colour = ProgramViewMarkColour(view()->palette());
  return QStringLiteral("background-color:rgb(%1,%2,%3);").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

}  // namespace trelvane
