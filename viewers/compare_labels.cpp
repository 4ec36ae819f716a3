#include "viewers/compare_labels.h"

#include <QMetaObject>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "files/file_error.h"
#include "ui/qt_text.h"
#include "viewers/program_view.h"

namespace trelvane {
namespace {

// Up to `count` lines of what `view` shows, from `first`, as the trace reads
// them; fewer where its count has not got yet or the file cannot be read.
std::vector<TracedLine> ViewLines(const ProgramView* view, LineIndex first, std::size_t count) {
  std::vector<TracedLine> lines;
  if (view == nullptr || view->program() == nullptr) return lines;
  try {
    for (ShownLine& line : view->program()->Lines(first.value(), count)) {
      const bool whole = !line.cut();
      lines.push_back({std::move(line.bytes), whole});
    }
  } catch (const FileError&) {
    lines.clear();
  } catch (const std::out_of_range&) {
    lines.clear();
  }
  return lines;
}

}  // namespace

CompareLabels::CompareLabels(const ConversionSettings& conversion, const std::filesystem::path& input,
                             ProgramView* inputView, ProgramView* outputView, QObject* parent)
    : QObject(parent), input_(input), inputView_(inputView), outputView_(outputView) {
  for (ProgramView* view : {inputView, outputView}) {
    // Labels that waited for lines the view had not counted yet.
    if (view != nullptr) connect(view, &ProgramView::LinesCounted, this, &CompareLabels::AskAgain);
  }
  // While the trace reads on, the labels that wait for it are asked for
  // again a few times a second.
  progress_.setInterval(50);
  connect(&progress_, &QTimer::timeout, this, &CompareLabels::AskAgain);
  if (input.empty()) {
    Finished(tr("no input program to compare with"));
    return;
  }
  try {
    // The templates the window's check of the program read, held: not read again.
    trace_ = std::make_unique<ConversionTrace>(conversion, input.filename().string());
  } catch (const FileError& error) {
    Finished(tr("cannot compare: %1").arg(TextForDisplay(error.what())));
    return;
  }
  std::error_code error;
  inputBytes_ = std::filesystem::file_size(input, error);
  progress_.start();
  thread_ = std::thread([this] {
    QString failure;
    try {
      trace_->Build(OpenFile(input_), stop_);
    } catch (const Cancelled&) {
      return;  // the labels are gone
    } catch (const std::exception& e) {
      failure = tr("cannot compare: %1").arg(TextForDisplay(e.what()));
    }
    QMetaObject::invokeMethod(this, [this, failure] { Finished(failure); }, Qt::QueuedConnection);
  });
}

CompareLabels::~CompareLabels() {
  stop_.Request();
  if (thread_.joinable()) thread_.join();
}

void CompareLabels::AskAgain() {
  if (!waiting_) return;
  waiting_ = false;
  for (auto* blocks : {&inputBlocks_, &outputBlocks_}) {
    for (auto it = blocks->begin(); it != blocks->end();) it = it->second.complete ? std::next(it) : blocks->erase(it);
  }
  emit Changed();
}

void CompareLabels::Finished(const QString& failure) {
  progress_.stop();
  failure_ = failure;
  ready_ = true;
  inputBlocks_.clear();
  outputBlocks_.clear();
  emit Changed();
}

QString CompareLabels::Pending() const {
  if (ready_) return tr("waiting for the program's lines to be counted...");
  const std::uint64_t total = inputBytes_.load();
  const std::uint64_t done = trace_ ? trace_->BytesRead() : 0;
  if (total == 0 || !trace_ || !trace_->TotalsKnown()) return tr("tracing the conversion...");
  return tr("tracing the conversion... %1%").arg(std::min<std::uint64_t>(99, done * 100 / total));
}

QString CompareLabels::InputLabel(std::uint64_t line) const {
  const Block& block = BlockOf(true, line / kBlockLines);
  const std::size_t at = static_cast<std::size_t>(line % kBlockLines);
  return at < block.labels.size() ? block.labels[at] : QString();
}

QString CompareLabels::OutputLabel(std::uint64_t line) const {
  const Block& block = BlockOf(false, line / kBlockLines);
  const std::size_t at = static_cast<std::size_t>(line % kBlockLines);
  return at < block.labels.size() ? block.labels[at] : QString();
}

const CompareLabels::Block& CompareLabels::BlockOf(bool input, std::uint64_t index) const {
  std::map<std::uint64_t, Block>& blocks = input ? inputBlocks_ : outputBlocks_;
  const auto found = blocks.find(index);
  if (found != blocks.end()) return found->second;
  if (blocks.size() >= 64) {
    // Labels far from the screen are worked out again when they come back.
    for (auto it = blocks.begin(); it != blocks.end();) it = it->second.complete ? blocks.erase(it) : std::next(it);
  }
  Block block = MakeBlock(input, index);
  if (!block.complete) waiting_ = true;
  return blocks.emplace(index, std::move(block)).first->second;
}

CompareLabels::Block CompareLabels::MakeBlock(bool input, std::uint64_t index) const {
  Block block;
  const std::uint64_t first = index * kBlockLines;
  const ProgramView* view = input ? inputView_.data() : outputView_.data();
  const std::uint64_t shown = view ? view->LineCount() : 0;
  const std::size_t wanted =
      first < shown ? static_cast<std::size_t>(std::min<std::uint64_t>(kBlockLines, shown - first)) : 0;
  if (!failure_.isEmpty()) {
    block.labels.assign(wanted, failure_);
    return block;
  }
  if (!trace_ || !trace_->TotalsKnown()) {
    block.labels.assign(wanted, Pending());
    block.complete = false;  // asked for again as the trace goes on
    return block;
  }
  const bool built = trace_->Built();
  const ProgramView* inputView = inputView_.data();
  const TracedLineReader read = [inputView](LineIndex from, std::size_t count) {
    return ViewLines(inputView, from, count);
  };
  if (input) {
    for (const InputLineFate& fate : trace_->InputFates(LineIndex(first).Number(), wanted, read)) {
      block.labels.push_back(TextForDisplay(DescribeFate(fate)));
    }
    // Lines past those the trace read: the program grew on disk since.
    for (std::uint64_t line = first + block.labels.size(); built && line < first + wanted; ++line) {
      if (line < trace_->InputLines()) break;
      block.labels.push_back(tr("not traced: the program changed on disk since the trace read it"));
    }
  } else {
    const std::vector<OutputLineOrigin> origins = trace_->OutputOrigins(LineIndex(first).Number(), wanted, read);
    const std::vector<TracedLine> written = ViewLines(outputView_.data(), LineIndex(first), origins.size());
    for (std::size_t i = 0; i < origins.size(); ++i) {
      QString said = TextForDisplay(DescribeOrigin(origins[i]));
      // A converted program made with other rules, templates or input.
      if (i < written.size() && written[i].whole && written[i].bytes != origins[i].written) {
        said += tr("; but the rules write \"%1\" here: this program was not made from this input with the "
                   "format and templates chosen")
                    .arg(TextForDisplay(origins[i].written));
      }
      block.labels.push_back(said);
    }
    for (std::uint64_t line = first + block.labels.size(); built && line < first + wanted; ++line) {
      if (line < trace_->OutputLines()) break;
      block.labels.push_back(tr("not written by the rules: the conversion of this input ends at line %L1")
                                 .arg(trace_->OutputLines()));
    }
  }
  // The rest waits for lines the input's view has not counted yet.
  block.complete = block.labels.size() == wanted;
  while (block.labels.size() < wanted) block.labels.push_back(Pending());
  return block;
}

}  // namespace trelvane
