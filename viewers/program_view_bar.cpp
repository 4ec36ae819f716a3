/*
 * A bar that uses one line edit for both Find and Go to Line. OpenFind and OpenGoTo switch
 * findMode_, set the prompt, validator and visible buttons, and keep the find text when go-to
 * takes over the field. Enter, F3 and the buttons all go through Submit, which turns the field's
 * text into FindRequested or GoToRequested for the view to act on. The view reports back through
 * ShowFindResult, ShowSearching and UpdateLineCount, which only write the status label. Each show
 * and hide emits VisibilityChanged, and Close also emits Closed.
 */
#include "viewers/program_view_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace trelvane {

ProgramViewBar::ProgramViewBar(QWidget* parent) : QWidget(parent) {
  setObjectName("findBar");
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  // Every child is made with the bar as its parent, so Qt deletes them with it. The field and the
  // status label both get stretch 1 and share the spare width.
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 1, 2, 1);
  layout->setSpacing(3);
  prompt_ = new QLabel(this);
  field_ = new QLineEdit(this);
  field_->setObjectName("findField");
  prompt_->setBuddy(field_);
  previous_ = new QToolButton(this);
  previous_->setObjectName("findPrevious");
  previous_->setText(tr("Previous"));
  previous_->setToolTip(tr("Find the text above (Shift+F3)"));
  next_ = new QToolButton(this);
  next_->setObjectName("findNext");
  next_->setText(tr("Next"));
  next_->setToolTip(tr("Find the text below (F3)"));
  status_ = new QLabel(this);
  status_->setObjectName("findStatus");
  close_ = new QToolButton(this);
  close_->setObjectName("findClose");
  // The multiplication sign is the button's only visible text, so an accessible name is set for a
  // reader to hear a word.
  close_->setText(QStringLiteral("\u00D7"));
  close_->setToolTip(tr("Close (Esc)"));
  close_->setAccessibleName(tr("Close"));
  layout->addWidget(prompt_);
  layout->addWidget(field_, 1);
  layout->addWidget(previous_);
  layout->addWidget(next_);
  layout->addWidget(status_, 1);
  layout->addWidget(close_);
  // Lets eventFilter catch Enter and Shift+Enter in the field before QLineEdit handles them.
  field_->installEventFilter(this);
  connect(next_, &QToolButton::clicked, this, [this] { Submit(false); });
  connect(previous_, &QToolButton::clicked, this, [this] { Submit(true); });
  connect(close_, &QToolButton::clicked, this, &ProgramViewBar::Close);
}

void ProgramViewBar::OpenFind(const QString& text) {
  if (!findMode_) goToText_ = field_->text();
  findMode_ = true;
  prompt_->show();
  field_->show();
  prompt_->setText(tr("Find:"));
  field_->setValidator(nullptr);
  field_->setAccessibleName(tr("Text to find"));
  // An empty argument brings back the last find text, so a plain Ctrl+F reopens the previous
  // search.
  field_->setText(text.isEmpty() ? findText_ : text);
  previous_->show();
  next_->show();
  status_->clear();
  show();
  field_->selectAll();
  field_->setFocus();
}

void ProgramViewBar::OpenGoTo(std::uint64_t current, std::uint64_t count, bool counted) {
  // Going from Find to Go to Line keeps the typed text in findText_, so FindText still answers F3
  // while the field holds a line number.
  if (findMode_) findText_ = field_->text();
  findMode_ = false;
  prompt_->show();
  field_->show();
  prompt_->setText(tr("Go to line:"));
  field_->setText(QString::number(current));
  // Allows 1 to 18 digits only, so the number always fits an unsigned 64-bit value (at most
  // 999,999,999,999,999,999). A new validator is made on each open and parented to the field.
  field_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,18}")), field_));
  field_->setAccessibleName(tr("Line number"));
  previous_->hide();
  next_->hide();
  UpdateLineCount(count, counted);
  show();
  field_->selectAll();
  field_->setFocus();
}

void ProgramViewBar::Close() {
  if (findMode_) findText_ = field_->text();
  hide();
  emit Closed();
}

// While the bar is open in find mode, this is the field's live text; otherwise it is the
// remembered text, so F3 after closing repeats the last search.
QString ProgramViewBar::FindText() const { return findMode_ && isVisible() ? field_->text() : findText_; }

void ProgramViewBar::Submit(bool backward) {
  if (findMode_) {
    findText_ = field_->text();
    // Empty text is remembered but never sent.
    if (!findText_.isEmpty()) emit FindRequested(findText_, backward);
  } else {
    bool ok = false;
    const qulonglong number = field_->text().toULongLong(&ok);
    if (ok) emit GoToRequested(number);
  }
}

void ProgramViewBar::ShowFindResult(bool found, bool wrapped, bool backward) {
  if (!found) {
    status_->setText(tr("Not found"));
  } else if (wrapped) {
    // A wrapped backward search went past the top and went on from the end.
    status_->setText(backward ? tr("Went on from the end") : tr("Went on from the top"));
  } else {
    status_->clear();
  }
}

void ProgramViewBar::ShowSearching(bool searching) {
  // false leaves the status as it is; the ShowFindResult that follows replaces it.
  if (searching) status_->setText(tr("Searching..."));
}

void ProgramViewBar::UpdateLineCount(std::uint64_t count, bool counted) {
  // Skipped in find mode or while hidden, so a growing count never overwrites a find result. For
  // 12000 lines still counting it reads "of 12,000 so far".
  if (findMode_ || !isVisible()) return;
  status_->setText(counted ? tr("of %L1").arg(count) : tr("of %L1 so far").arg(count));
}

void ProgramViewBar::ShowMessage(const QString& text) {
  // When the bar is already open, the field and buttons stay as they are and only the status text
  // changes.
  if (!isVisible()) {
    // Opened for the message alone: no field to type in.
    prompt_->hide();
    field_->hide();
    previous_->hide();
    next_->hide();
    show();
  }
  status_->setText(text);
}

void ProgramViewBar::ClearMessage() { status_->clear(); }

bool ProgramViewBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter finds the next match, Shift+Enter the one before.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Returning true stops the key here, so it goes no further than this handler.
      Submit(key->modifiers() & Qt::ShiftModifier);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Reached for keys a focused child leaves unhandled, so Escape and F3 work from anywhere in the
// bar.
void ProgramViewBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Close();
  } else if (event->key() == Qt::Key_F3) {
    Submit(event->modifiers() & Qt::ShiftModifier);
  } else {
    QWidget::keyPressEvent(event);
  }
}

void ProgramViewBar::showEvent(QShowEvent* event) {
  // The base handler runs before the signal, so the view sees the bar already shown or hidden when
  // it makes room.
  QWidget::showEvent(event);
  emit VisibilityChanged();
}

void ProgramViewBar::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit VisibilityChanged();
}

}  // namespace trelvane
