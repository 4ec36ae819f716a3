#pragma once

// A program's toolpath beside its text: the picture the toolpath library
// draws from the controller model, shown in a pane with a bar under it.
// The drawing runs on a thread of its own, so the window stays live while a
// large program is drawn (the bar counts the progress; Escape stops it).
// The wheel zooms about the pointer and a drag pans: the picture shown is
// stretched at once and drawn again at full detail when the user pauses.
// A click on the path says which line drew there; the line under the text
// view's caret is lit in the picture. For the converted program the pane
// also proves it against the program it came from, and draws the path in a
// warning colour from the first place a machine would run it differently;
// under the exact rules it also traces the conversion and draws the blocks
// the rules changed (the header, the footer, the body blocks rewritten) in
// the warning colour.

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "conversion/conversion.h"
#include "files/cancel.h"
#include "gcode/program_proof.h"
#include "toolpath/toolpath.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace trelvane {

class ToolpathCanvas;

class ToolpathPane : public QWidget {
  Q_OBJECT

 public:
  // `name` is what a screen reader calls the picture ("Input toolpath").
  ToolpathPane(const QString& name, QWidget* parent = nullptr);
  // Stops a drawing and waits for its thread.
  ~ToolpathPane() override;

  // Draws the program at `path` read with `model`. When `provedAgainst` is
  // given, the program is a conversion of that one: once drawn, the two are
  // proven and the path is drawn again, marked from where they part. When
  // `convertedWith` is given too and takes the exact rules, the conversion
  // of `provedAgainst` with it is traced (on the drawing's thread) and the
  // lines its rules changed are marked as well, where the program is what
  // those rules write (ConversionTrace::OutputFits).
  void ShowProgram(const std::filesystem::path& path, const ModelOptions& model,
                   const std::optional<std::filesystem::path>& provedAgainst = std::nullopt,
                   const ProofOptions& proof = {},
                   const std::optional<ConversionSettings>& convertedWith = std::nullopt);
  // Shows nothing; stops a drawing.
  void Clear();

  void SetView(ToolpathView view);
  ToolpathView view() const { return options_.view; }
  // Draws the whole program again, filling the pane.
  void Fit();
  // Stops the drawing under way; the picture keeps what is drawn.
  void Stop();
  // Lights the moves of line `line` (from 1); 0 lights none.
  void SetHighlightLine(std::uint64_t line);
  std::uint64_t highlightLine() const { return highlightLine_; }

  // True while a drawing or a proof runs.
  bool Busy() const { return thread_.joinable() && !finished_; }
  // The picture shown (none before the first drawing ends).
  const ToolpathPicture* picture() const { return picture_.get(); }
  // The output line from which the path runs differently, 0 when none.
  std::uint64_t differsFrom() const { return differsFrom_; }
  // The lines the conversion's rules changed, marked in the picture (none
  // before the trace ends, under the G-code rules, or where the program is
  // not what the rules write).
  const std::vector<LineSpan>& markedLines() const { return options_.markedLines; }

  // For tests: while held, a drawing waits once it has said its first
  // progress, until the hold is let go or the drawing is stopped, so that a
  // test can act on a drawing under way without timing it.
  void HoldDrawingsForTests(bool hold);
  // True while a drawing waits at the hold.
  bool DrawingHeldForTests() const { return held_; }
  // What the bar says now.
  QString BarText() const;
  // The line drawn at a point of the picture's widget, or near it; 0 for none.
  std::uint64_t LineNear(QPointF point) const;
  QWidget* canvas() const;

 signals:
  // The user clicked on the path: the line (from 1) that drew there.
  void LineClicked(std::uint64_t line);
  // A drawing ended (drawn, stopped or refused), and a proof where asked.
  void Finished();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class ToolpathCanvas;
  struct Outcome;

  // Starts drawing anew with options_, with the proof and the trace of the
  // conversion where they have not run to their end for this program.
  void Start();
  // The worker waits here while a test holds it.
  void WaitWhileHeld();
  void JoinWorker();
  void Deliver(unsigned generation, std::shared_ptr<Outcome> outcome);
  void Progress(unsigned generation, int percent);
  void SetBar(const QString& text);
  // The bar's text cut to its width.
  void ShowBar();
  void UpdateDescription();
  // The part of the view's projection the canvas shows under the preview's
  // stretch, for drawing it anew.
  ToolpathExtent ShownExtent() const;
  // After a zoom or pan: draws the part shown again when the user pauses.
  void RedrawSoon();

  QComboBox* cboView;
  QPushButton* cmdFit;
  ToolpathCanvas* canvas_;
  QLabel* lblBar;

  QString barText_;
  std::filesystem::path path_;
  std::optional<std::filesystem::path> provedAgainst_;
  ProofOptions proof_;
  std::optional<ConversionSettings> convertedWith_;  // traced under the exact rules only
  ToolpathOptions options_;

  std::shared_ptr<ToolpathPicture> picture_;
  QImage image_;
  // The preview's stretch of image_ until the drawing catches up: canvas
  // point = offset + scale * image point (logical pixels).
  double previewScale_ = 1;
  QPointF previewOffset_;
  std::uint64_t highlightLine_ = 0;
  std::uint64_t differsFrom_ = 0;
  bool proved_ = false;  // the proof has run to its end for this program
  bool traced_ = false;  // the lines the rules changed are known (or cannot be) for this program
  QString difference_;   // what the proof found, in words; empty when none
  QString marksNote_;    // why the lines the rules changed are not marked, or what is left out
  std::uint64_t markedBlocks_ = 0;  // the marked lines that move the tool, in the last whole drawing
  QString outcomeText_;  // what the last drawing said (refused, stopped)

  std::thread thread_;
  CancelToken stop_;
  std::atomic<bool> finished_{true};
  std::mutex holdMutex_;
  std::condition_variable holdChanged_;
  bool hold_ = false;                // guarded by holdMutex_
  std::atomic<bool> held_{false};
  unsigned generation_ = 0;
  class QTimer* redrawTimer_;
};

}  // namespace trelvane
