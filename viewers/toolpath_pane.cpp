/*
 * Draws a program's toolpath on a worker thread and shows it as an image the user can zoom, pan
 * and click to reach a line. Start stops and joins any earlier worker, bumps generation_ and runs
 * a thread that draws, then may trace the lines the conversion's rules changed and prove the
 * program against its input, drawing again with marks or a warning; it hands results back through
 * queued calls to Progress and Deliver, which drop anything from an older generation. A zoom or
 * pan first stretches the current image in ToolpathCanvas, and RedrawSoon's timer then redraws the
 * shown part at full resolution. The bar's text also becomes the canvas's accessible description.
 */
#include "viewers/toolpath_pane.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "conversion/conversion_trace.h"
#include "files/file_error.h"
#include "files/open_file.h"
#include "ui/qt_text.h"

namespace trelvane {

namespace {

// The lit line's colour: apart from the palette's and the warning's.
const QColor kHighlight(255, 140, 0);
// How far from a click a drawn pixel still counts as clicked, in pixels.
constexpr int kClickReach = 4;
// At most this many pixels of the lit line are painted over the picture.
constexpr std::size_t kMostLitPixels = 50000;

// Leads the canvas's accessible description; a value none of the cases names gives an empty
// string.
QString ViewWords(ToolpathView view) {
  switch (view) {
    case ToolpathView::kTop: return QObject::tr("top view (X across, Y up)");
    case ToolpathView::kFront: return QObject::tr("front view (X across, Z up)");
    case ToolpathView::kSide: return QObject::tr("side view (Y across, Z up)");
    case ToolpathView::kIso: return QObject::tr("isometric view");
  }
  return {};
}

}  // namespace

// The picture itself: paints the image under the preview's stretch and the
// lit line, and takes the wheel, drags and clicks.
class ToolpathCanvas : public QWidget {
 public:
  explicit ToolpathCanvas(ToolpathPane* pane) : QWidget(pane), pane_(pane) {
    setObjectName("canvas");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setMinimumSize(80, 60);
    // paintEvent fills the whole canvas with white first, so Qt need not clear it beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  void SetLit(std::vector<QPointF> points) {
    lit_ = std::move(points);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (pane_->image_.isNull()) return;
    painter.save();
    painter.translate(pane_->previewOffset_);
    painter.scale(pane_->previewScale_, pane_->previewScale_);
    painter.drawImage(QPointF(0, 0), pane_->image_);
    if (!lit_.empty()) {
      // The lit points are in the image's device pixels, while the painter, after the pane's
      // translate and scale, works in the image's logical pixels; dividing by the ratio places
      // them. At ratio 2, point (10.5, 4.5) becomes a square 1.5 units wide centred on (5.25,
      // 2.25).
      const double ratio = pane_->image_.devicePixelRatio();
      painter.setPen(Qt::NoPen);
      painter.setBrush(kHighlight);
      const double side = 3.0 / ratio;
      for (const QPointF& point : lit_) {
        painter.drawRect(QRectF(point.x() / ratio - side / 2, point.y() / ratio - side / 2, side, side));
      }
    }
    painter.restore();
    // Drawn after restore, so the focus frame hugs the canvas whatever the zoom.
    if (hasFocus()) {
      painter.setPen(QPen(palette().highlight(), 1, Qt::DotLine));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
  }

  void resizeEvent(QResizeEvent*) override {
    // The timer gathers a run of resize events into one redraw.
    if (!pane_->path_.empty()) pane_->RedrawSoon();
  }

  void wheelEvent(QWheelEvent* event) override {
    if (pane_->image_.isNull()) return;
    // One wheel notch is 120 units of angleDelta; each notch zooms by 1.25, each notch back by
    // 1/1.25.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    const double factor = std::pow(1.25, steps);
    const QPointF at = event->position();
    // Keeps the image point under the cursor in place: with the cursor at x = 100, offset 0 and
    // one notch, the offset becomes 100 + 1.25 × (0 − 100) = −25, and image x 100 shows at −25 +
    // 1.25 × 100 = 100.
    pane_->previewOffset_ = at + factor * (pane_->previewOffset_ - at);
    pane_->previewScale_ *= factor;
    update();
    pane_->RedrawSoon();
    event->accept();
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    pressedAt_ = event->position();
    lastAt_ = pressedAt_;
    dragging_ = false;
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton) || pane_->image_.isNull()) return;
    const QPointF at = event->position();
    // Until the pointer moves the platform's drag distance, the press still counts as a click.
    if (!dragging_ && (at - pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    dragging_ = true;
    // Only the stretched image moves while dragging; the full redraw waits for the release.
    pane_->previewOffset_ += at - lastAt_;
    lastAt_ = at;
    update();
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    if (dragging_) {
      dragging_ = false;
      pane_->RedrawSoon();
      return;
    }
    // A release with no drag is a click; LineNear gives 0 when no drawn pixel is in reach, and
    // then nothing is emitted.
    const std::uint64_t line = pane_->LineNear(event->position());
    if (line != 0) emit pane_->LineClicked(line);
  }

  void keyPressEvent(QKeyEvent* event) override {
    // Escape is taken only while a drawing runs; otherwise QWidget's handler ignores it and it
    // goes on to the parent.
    if (event->key() == Qt::Key_Escape && pane_->Busy()) {
      pane_->Stop();
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  ToolpathPane* pane_;
  std::vector<QPointF> lit_;  // the lit line's pixels, in the image's pixels
  QPointF pressedAt_, lastAt_;
  bool dragging_ = false;
};

// What the worker hands back: a drawing and, where asked, a proof and the
// lines the conversion's rules changed.
struct ToolpathPane::Outcome {
  // Empty when DrawToolpath itself threw.
  std::optional<ToolpathResult> result;
  QString failure;  // the file could not be read
  std::optional<FileProof> proof;
  bool traced = false;          // the trace ran to its end: marks and marksNote say what it found
  std::vector<LineSpan> marks;  // drawn into result's picture
  QString marksNote;
  bool provingNext = false;  // shown while the proof runs
  bool stoppedChecking = false;  // stopped in the trace or the proof, after the drawing
};

namespace {

// The lines the conversion of `input` with `settings` changed, where
// `output` is what its rules write; else none, and `note` says why. Throws
// Cancelled when stopped.
std::vector<LineSpan> ChangedLines(const ConversionSettings& settings, const std::filesystem::path& input,
                                   const std::filesystem::path& output, const CancelToken& stop, QString& note) {
  try {
    ConversionTrace trace(settings, input.filename().string());
    trace.Build(OpenFile(input), stop);
    // Marks are given only when the output file is what the trace builds from the input; otherwise
    // note says so and nothing is marked.
    if (!trace.OutputFits(OpenFile(output), stop)) {
      note = QObject::tr("The blocks the rules changed are not marked: this program is not what the rules write "
                         "from its input with the format and templates chosen.");
      return {};
    }
    // Still returns the lines found; note only warns that later stretches go unmarked.
    if (!trace.ChangedLinesComplete()) {
      note = QObject::tr("Of the body's rewritten blocks only those in the first %L1 stretches are marked.")
                 .arg(ConversionTrace::kMostChangedStretches);
    }
    return trace.ChangedOutputLines();
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    note = QObject::tr("The blocks the rules changed are not marked: %1").arg(TextForDisplay(error.what()));
    return {};
  }
}

}  // namespace

ToolpathPane::ToolpathPane(const QString& name, QWidget* parent) : QWidget(parent) {
  cboView = new QComboBox(this);
  cboView->setObjectName("cboView");
  // The item data holds the view as an int, read back in the activated handler and looked up by
  // SetView.
  cboView->addItem(tr("Top (XY)"), int(ToolpathView::kTop));
  cboView->addItem(tr("Front (XZ)"), int(ToolpathView::kFront));
  cboView->addItem(tr("Side (YZ)"), int(ToolpathView::kSide));
  cboView->addItem(tr("Isometric"), int(ToolpathView::kIso));
  cboView->setAccessibleName(name + tr(": view"));
  cboView->setToolTip(tr("Which way the toolpath is looked at"));

  cmdFit = new QPushButton(tr("Fit"), this);
  cmdFit->setObjectName("cmdFit");
  cmdFit->setAccessibleName(name + tr(": fit"));
  cmdFit->setToolTip(tr("Draw the whole program again, filling the picture"));

  canvas_ = new ToolpathCanvas(this);
  canvas_->setAccessibleName(name);
  canvas_->setToolTip(tr("Wheel: zoom. Drag: move. Click the path: its line in the text. Escape: stop drawing."));

  lblBar = new QLabel(this);
  lblBar->setObjectName("lblBar");
  lblBar->setTextFormat(Qt::PlainText);
  // One line, cut to the pane's width; the whole text is its tooltip and
  // what a screen reader hears, and the picture's description.
  lblBar->setMinimumWidth(1);
  // Ignored lets the label shrink below its text; ShowBar elides the text to whatever width it
  // gets.
  lblBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(cboView, 1);
  top->addWidget(cmdFit);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addLayout(top);
  column->addWidget(canvas_, 1);
  column->addWidget(lblBar);

  redrawTimer_ = new QTimer(this);
  redrawTimer_->setSingleShot(true);
  // Each RedrawSoon restarts the 200 ms wait, so a run of wheel turns or resizes draws once, after
  // the last.
  redrawTimer_->setInterval(200);
  connect(redrawTimer_, &QTimer::timeout, this, [this] {
    if (path_.empty()) return;
    // A zoom or pan draws the part shown; a resize draws what was shown.
    if (picture_ && (previewScale_ != 1 || previewOffset_ != QPointF())) options_.extent = ShownExtent();
    Start();
  });

  // activated is emitted only for the user's choice, not for SetView's setCurrentIndex, so the two
  // do not call each other.
  connect(cboView, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { SetView(ToolpathView(cboView->itemData(index).toInt())); });
  connect(cmdFit, &QPushButton::clicked, this, &ToolpathPane::Fit);
  SetBar(tr("No program."));
}

// The worker uses the pane's members, so it is stopped and joined before they are destroyed.
ToolpathPane::~ToolpathPane() { JoinWorker(); }

QWidget* ToolpathPane::canvas() const { return canvas_; }

// Stop comes first so the join waits only until the worker sees it, and Reset comes after the join
// so the next worker starts unstopped.
void ToolpathPane::JoinWorker() {
  Stop();
  if (thread_.joinable()) thread_.join();
  stop_.Reset();
}

void ToolpathPane::HoldDrawingsForTests(bool hold) {
  const std::lock_guard<std::mutex> lock(holdMutex_);
  hold_ = hold;
  holdChanged_.notify_all();
}

// Called from the worker's progress callback, where a test's hold parks the drawing; held_ is true
// only while it waits.
void ToolpathPane::WaitWhileHeld() {
  std::unique_lock<std::mutex> lock(holdMutex_);
  if (!hold_) return;
  held_ = true;
  // Also wakes on a stop: Stop notifies under holdMutex_, so the notice cannot slip in between the
  // check and the wait.
  holdChanged_.wait(lock, [this] { return !hold_ || stop_.Requested(); });
  held_ = false;
}

void ToolpathPane::Clear() {
  JoinWorker();
  // Calls the old worker already queued carry the old generation, so Deliver and Progress drop
  // them.
  ++generation_;
  path_.clear();
  provedAgainst_.reset();
  convertedWith_.reset();
  picture_.reset();
  image_ = QImage();
  differsFrom_ = 0;
  proved_ = false;
  traced_ = false;
  options_.markedLines.clear();
  marksNote_.clear();
  markedBlocks_ = 0;
  difference_.clear();
  outcomeText_.clear();
  highlightLine_ = 0;
  canvas_->SetLit({});
  SetBar(tr("No program."));
}

void ToolpathPane::ShowProgram(const std::filesystem::path& path, const ModelOptions& model,
                               const std::optional<std::filesystem::path>& provedAgainst, const ProofOptions& proof,
                               const std::optional<ConversionSettings>& convertedWith) {
  Clear();
  path_ = path;
  provedAgainst_ = provedAgainst;
  proof_ = proof;
  // Under the G-code rules the proof alone marks the path.
  if (provedAgainst && convertedWith && convertedWith->rules == RuleSet::kExact) convertedWith_ = convertedWith;
  options_.model = model;
  // Set whatever the caller's model holds.
  options_.model.resetModes = true;
  options_.extent.reset();
  options_.warnFromLine = 0;
  // Drawn once the pane has its size: a viewer just opened lays itself out first.
  RedrawSoon();
}

void ToolpathPane::SetView(ToolpathView view) {
  const int index = cboView->findData(int(view));
  // Keeps the box in step when the view is set from code.
  if (index >= 0 && cboView->currentIndex() != index) cboView->setCurrentIndex(index);
  // A zoomed picture in the same view still goes on, to be drawn whole again.
  if (options_.view == view && !options_.extent) return;
  options_.view = view;
  options_.extent.reset();
  if (!path_.empty()) Start();
}

void ToolpathPane::Fit() {
  // proved_ and traced_ are left alone, so a proof or trace that was stopped runs again while a
  // finished one does not.
  options_.extent.reset();
  previewScale_ = 1;
  previewOffset_ = QPointF();
  if (!path_.empty()) Start();
}

void ToolpathPane::Stop() {
  stop_.Request();
  // A drawing a test holds goes on to see the stop.
  const std::lock_guard<std::mutex> lock(holdMutex_);
  holdChanged_.notify_all();
}

void ToolpathPane::Start() {
  JoinWorker();
  redrawTimer_->stop();
  // Every queued call from this worker carries its generation.
  const unsigned generation = ++generation_;
  const qreal ratio = devicePixelRatioF();
  // The size in device pixels, at least 16 each way: a 400 × 300 canvas at ratio 1.5 asks for 600
  // × 450.
  options_.width = std::max(16, int(std::lround(canvas_->width() * ratio)));
  options_.height = std::max(16, int(std::lround(canvas_->height() * ratio)));
  // A zoomed drawing fills the canvas to its edges; a whole one keeps 8 logical pixels clear, at
  // least 4 device pixels.
  options_.margin = options_.extent ? 0 : std::max(4, int(std::lround(8 * ratio)));
  outcomeText_.clear();
  finished_ = false;
  SetBar(tr("Drawing the toolpath… (Escape stops)"));

  const QPointer<ToolpathPane> self(this);
  const std::filesystem::path path = path_;
  // The proof and the trace, once each for a program, where they have not run to their end.
  const std::optional<std::filesystem::path> against = proved_ ? std::nullopt : provedAgainst_;
  const std::optional<ConversionSettings> traceWith = traced_ ? std::nullopt : convertedWith_;
  const std::filesystem::path input = provedAgainst_.value_or(std::filesystem::path());
  const ProofOptions proofOptions = proof_;
  ToolpathOptions options = options_;
  thread_ = std::thread([this, self, generation, path, against, traceWith, input, proofOptions, options]() mutable {
    auto outcome = std::make_shared<Outcome>();
    int reported = -1;
    // Only a change of whole percent is posted, so at most 101 progress calls reach the GUI
    // thread.
    const ToolpathProgress progress = [&](double done) {
      const int percent = int(done * 100);
      if (percent == reported) return;
      reported = percent;
      QMetaObject::invokeMethod(
          this, [this, generation, percent] { Progress(generation, percent); }, Qt::QueuedConnection);
      WaitWhileHeld();
    };
    try {
      outcome->result = DrawToolpath(path, options, progress, stop_);
      // The trace and the proof follow only a whole drawing that was not stopped.
      if ((against || traceWith) && outcome->result->outcome == ToolpathResult::Outcome::kDrawn &&
          !stop_.Requested()) {
        // Shown at once; the trace and the proof follow and may mark the path.
        auto first = std::make_shared<Outcome>(*outcome);
        first->provingNext = true;
        QMetaObject::invokeMethod(
            this, [this, generation, first] { Deliver(generation, first); }, Qt::QueuedConnection);
        bool redraw = false;
        if (traceWith) {
          outcome->marks = ChangedLines(*traceWith, input, path, stop_, outcome->marksNote);
          outcome->traced = true;
          options.markedLines = outcome->marks;
          redraw = !options.markedLines.empty();
        }
        if (against) {
          outcome->proof = ProveFiles(*against, path, proofOptions, stop_);
          if (outcome->proof->difference && !stop_.Requested()) {
            options.warnFromLine = outcome->proof->difference->outputLine;
            if (options.warnFromLine == 0) options.warnFromLine = 1;
            redraw = true;
          }
        }
        // One redraw carries both the marks and the warning, without progress reports.
        if (redraw && !stop_.Requested()) outcome->result = DrawToolpath(path, options, {}, stop_);
        outcome->stoppedChecking = stop_.Requested();
        // Stopped before the marks were drawn: the next drawing traces again.
        if (outcome->stoppedChecking) outcome->traced = false;
      }
    } catch (const Cancelled&) {
      outcome->traced = false;  // stopped in the trace: the drawing shown stays
      outcome->stoppedChecking = true;
    } catch (const FileError& error) {
      // A read failure replaces any drawing in the bar text; picture_ stays as it was.
      outcome->failure = TextForDisplay(error.what());
    }
    finished_ = true;
    QMetaObject::invokeMethod(
        this, [this, generation, outcome] { Deliver(generation, outcome); }, Qt::QueuedConnection);
  });
}

void ToolpathPane::Progress(unsigned generation, int percent) {
  // Ignores reports from an older worker and any that arrive once this one has finished.
  if (generation != generation_ || finished_) return;
  SetBar(tr("Drawing the toolpath: %1 % (Escape stops)").arg(percent));
}

void ToolpathPane::Deliver(unsigned generation, std::shared_ptr<Outcome> outcome) {
  if (generation != generation_) return;
  if (!outcome->failure.isEmpty()) {
    outcomeText_ = outcome->failure;
  } else if (outcome->result) {
    ToolpathResult& result = *outcome->result;
    outcomeText_.clear();
    switch (result.outcome) {
      case ToolpathResult::Outcome::kRefused:
        outcomeText_ = tr("Not drawn: %1").arg(TextForDisplay(result.message));
        // With no picture, clicks and highlights find no line.
        picture_.reset();
        image_ = QImage();
        break;
      case ToolpathResult::Outcome::kStopped:
        outcomeText_ = tr("Stopped: the picture is not whole. Fit draws it again.");
        [[fallthrough]];
      case ToolpathResult::Outcome::kDrawn: {
        picture_ = std::make_shared<ToolpathPicture>(std::move(result.picture));
        // Only a whole drawing sets the count of marked blocks; a stopped one keeps the earlier
        // count.
        if (result.outcome == ToolpathResult::Outcome::kDrawn) markedBlocks_ = picture_->markedBlocks();
        const std::vector<std::uint8_t>& rgb = picture_->rgb();
        // The image reads the picture's bytes, which live as long as picture_.
        image_ = QImage(rgb.data(), picture_->width(), picture_->height(), picture_->width() * 3,
                        QImage::Format_RGB888);
        image_.setDevicePixelRatio(devicePixelRatioF());
        // The new image replaces the stretched preview, so the stretch starts over.
        previewScale_ = 1;
        previewOffset_ = QPointF();
        break;
      }
    }
    if (outcome->provingNext) outcomeText_ = tr("Proving it against the program it came from…");
    // A stopped drawing keeps its own text; this one is only for a stop in the checks after a
    // whole drawing.
    if (outcome->stoppedChecking && result.outcome == ToolpathResult::Outcome::kDrawn) {
      outcomeText_ = tr("Stopped before the proof ended. Fit proves it again.");
    }
    // Kept in options_, so later redraws after a zoom or view change keep the marks without
    // tracing again.
    if (outcome->traced) {
      traced_ = true;
      options_.markedLines = outcome->marks;
      marksNote_ = outcome->marksNote;
    }
    if (outcome->proof) {
      // Only a proof that ran to its end counts, so Start proves again after a stop.
      if (!outcome->proof->stopped) proved_ = true;
      if (outcome->proof->difference) {
        const ProofDifference& d = *outcome->proof->difference;
        differsFrom_ = d.outputLine == 0 ? 1 : d.outputLine;
        options_.warnFromLine = differsFrom_;
        difference_ = tr("A machine would run this program differently from line %1: the program, line %2, %3; "
                         "this program %4.")
                          .arg(d.outputLine)
                          .arg(d.inputLine)
                          .arg(TextForDisplay(d.input), TextForDisplay(d.output));
      } else if (!outcome->proof->stopped) {
        differsFrom_ = 0;
        difference_ = tr("Runs as the program it came from (%1 moves compared).")
                          .arg(outcome->proof->movesCompared);
      }
    }
  }
  // Lights the chosen line again in the new picture.
  SetHighlightLine(highlightLine_);
  canvas_->update();
  UpdateDescription();
  // Emitted only once the worker has set finished_, not for the first delivery sent while the
  // checks run.
  if (finished_ && generation == generation_) emit Finished();
}

void ToolpathPane::SetHighlightLine(std::uint64_t line) {
  highlightLine_ = line;
  std::vector<QPointF> lit;
  if (picture_ && line != 0) {
    // The pixels whose last line is this one: bounded by the picture, not the program.
    const int width = picture_->width(), height = picture_->height();
    // The limit is checked once per row, so a row already begun is finished: with a width of 1000,
    // up to 50,999 pixels may be lit.
    for (int row = 0; row < height && lit.size() < kMostLitPixels; ++row) {
      for (int column = 0; column < width; ++column) {
        if (picture_->LineAt(column, row) == line) lit.emplace_back(column + 0.5, row + 0.5);
      }
    }
  }
  canvas_->SetLit(std::move(lit));
}

std::uint64_t ToolpathPane::LineNear(QPointF point) const {
  if (!picture_) return 0;
  const double ratio = image_.devicePixelRatio();
  // The canvas point in the image's pixels, undoing the preview's stretch.
  const QPointF at = (point - previewOffset_) / previewScale_ * ratio;
  const int column = int(std::floor(at.x())), row = int(std::floor(at.y()));
  std::uint64_t best = 0;
  // The search covers a 9 × 9 square but keeps only pixels within 4 pixels' distance (squared
  // distance up to 16); the nearest wins, and of equals the one found first, row by row from the
  // top. With a click at (50, 50), a line at (53, 50), distance 9, loses to one at (50, 48),
  // distance 4.
  int bestDistance = kClickReach * kClickReach + 1;
  for (int dy = -kClickReach; dy <= kClickReach; ++dy) {
    for (int dx = -kClickReach; dx <= kClickReach; ++dx) {
      const std::uint64_t line = picture_->LineAt(column + dx, row + dy);
      const int distance = dx * dx + dy * dy;
      if (line != 0 && distance < bestDistance) {
        best = line;
        bestDistance = distance;
      }
    }
  }
  return best;
}

ToolpathExtent ToolpathPane::ShownExtent() const {
  if (!picture_) return {};
  const ToolpathFit& fit = picture_->fit();
  const double ratio = image_.devicePixelRatio();
  // Canvas corners in the image's pixels, then in the view's projection.
  auto project = [&](QPointF canvasPoint, double& u, double& v) {
    const QPointF pixel = (canvasPoint - previewOffset_) / previewScale_ * ratio;
    // Inverts the fit's mapping, pixel x = left + (u − uMin) × scale; v grows upward while pixel y
    // grows downward, hence the sign.
    u = fit.uMin + (pixel.x() - fit.left) / fit.scale;
    v = fit.vMax - (pixel.y() - fit.top) / fit.scale;
  };
  ToolpathExtent extent;
  // The top-left corner gives the smallest u and largest v, the bottom-right the reverse.
  project(QPointF(0, 0), extent.uMin, extent.vMax);
  project(QPointF(canvas_->width(), canvas_->height()), extent.uMax, extent.vMin);
  return extent;
}

void ToolpathPane::RedrawSoon() { redrawTimer_->start(); }

void ToolpathPane::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && Busy()) {
    Stop();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

QString ToolpathPane::BarText() const { return barText_; }

void ToolpathPane::SetBar(const QString& text) {
  barText_ = text;
  // The tooltip and the screen reader get the full text; the label shows it elided.
  lblBar->setToolTip(text);
  lblBar->setAccessibleName(text);
  ShowBar();
}

void ToolpathPane::ShowBar() {
  lblBar->setText(lblBar->fontMetrics().elidedText(barText_, Qt::ElideRight, std::max(1, lblBar->width())));
}

void ToolpathPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The label's width follows the pane, so the text is elided again on each resize.
  ShowBar();
}

void ToolpathPane::UpdateDescription() {
  QString bar;
  if (picture_) {
    const ToolpathSummary& summary = picture_->summary();
    bar = QString::fromStdString(summary.Text());
  }
  // The parts run in a fixed order: the proof's result, the marks, their note, the drawing's
  // outcome, then the picture's summary.
  QStringList parts;
  if (!difference_.isEmpty()) parts << difference_;
  if (traced_) {
    // The count sentence appears only when lines are marked, and counts blocks that move the tool,
    // so it can be zero with lines marked.
    if (!options_.markedLines.empty()) {
      parts << (markedBlocks_ == 0 ? tr("The rules changed no block that moves the tool.")
                : markedBlocks_ == 1
                    ? tr("The rules changed 1 block that moves the tool, marked.")
                    : tr("The rules changed %L1 blocks that move the tool, marked.").arg(markedBlocks_));
    }
    if (!marksNote_.isEmpty()) parts << marksNote_;
  }
  if (!outcomeText_.isEmpty()) parts << outcomeText_;
  if (!bar.isEmpty()) parts << bar;
  if (parts.isEmpty()) parts << tr("No program.");
  SetBar(parts.join(' '));
  // The description names the view and whether it is zoomed, and the DescriptionChanged event lets
  // screen readers pick up the new text.
  QString description = ViewWords(options_.view);
  if (options_.extent) description += tr(", zoomed");
  description += ": " + parts.join(' ');
  canvas_->setAccessibleDescription(description);
  QAccessibleEvent changed(canvas_, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&changed);
}

}  // namespace trelvane
