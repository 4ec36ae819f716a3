#pragma once

// The labels of the input and output viewer's compare view: beside every
// line of the converted program, where it came from; beside every line of
// the input program, what became of it. They are the conversion's own rules
// replayed (ConversionTrace): the trace reads the input once on a thread of
// its own, so the window stays usable and a gigabyte program costs a few
// megabytes of counts; the labels on screen are then worked out from the
// lines the panes show. A converted line that is not what the rules write
// there (a program converted with other templates, another format, or from
// another input) says so. Under the G-code rules the labels are their plan of
// the program: the header as they fill it, the program's own lines, the footer.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/conversion_trace.h"
#include "files/cancel.h"

namespace trelvane {

class ProgramView;

class CompareLabels : public QObject {
  Q_OBJECT

 public:
  // Starts tracing the conversion of `input` (empty when there is no input
  // to compare with) with `conversion` (its held templates, or those of its
  // app folder when it holds none); the labels are those of `inputView`
  // and `outputView`, which show the input and its converted program.
  CompareLabels(const ConversionSettings& conversion, const std::filesystem::path& input, ProgramView* inputView,
                ProgramView* outputView, QObject* parent = nullptr);
  // Stops the trace and waits for its thread.
  ~CompareLabels() override;

  // The label of input line `line` and of output line `line` (from 0).
  QString InputLabel(std::uint64_t line) const;
  QString OutputLabel(std::uint64_t line) const;

  // True once every label can be worked out (or the trace failed, which the
  // labels then say). Before, the labels of the lines the trace has passed
  // are given already, the others say it is still tracing.
  bool Ready() const { return ready_; }
  // The trace, once Ready() and when it did not fail.
  const ConversionTrace* trace() const { return ready_ && failure_.isEmpty() ? trace_.get() : nullptr; }

 signals:
  // The labels changed: the trace is done, or the views counted lines the
  // labels were waiting for. The views read them again.
  void Changed();

 private:
  static constexpr std::uint64_t kBlockLines = 128;

  // The labels of a block of lines, worked out together; not complete
  // while some wait for the trace or for lines the views have not counted.
  struct Block {
    std::vector<QString> labels;
    bool complete = true;
  };
  const Block& BlockOf(bool input, std::uint64_t index) const;
  Block MakeBlock(bool input, std::uint64_t index) const;
  QString Pending() const;
  // Forgets the labels that were waiting and has the views ask again.
  void AskAgain();
  void Finished(const QString& failure);

  std::filesystem::path input_;
  QPointer<ProgramView> inputView_;
  QPointer<ProgramView> outputView_;
  std::unique_ptr<ConversionTrace> trace_;  // made and built by the thread
  std::atomic<std::uint64_t> inputBytes_{0};
  QString failure_;
  bool ready_ = false;
  // Labels worked out, by block; a block waiting for lines the views have
  // not counted yet is not kept, and is asked for again when they have.
  mutable std::map<std::uint64_t, Block> inputBlocks_;
  mutable std::map<std::uint64_t, Block> outputBlocks_;
  mutable bool waiting_ = false;
  QTimer progress_;  // the figure of the trace's progress, while it goes on
  CancelToken stop_;
  std::thread thread_;
};

}  // namespace trelvane
