// trelvane-bench-viewer: opens a large program in a viewer of the real
// window (offscreen unless a platform is chosen) and times what a user waits
// for.
//
//   trelvane-bench-viewer template|inout PROGRAM.tap
//   trelvane-bench-viewer compare PROGRAM.tap TEMPLATES
//
// template: the main window is started on a scratch program folder whose
//   "fanuc.h" is a link to PROGRAM and "fanuc.f" a short footer; Fanuc is
//   chosen and View pressed, and the header box is timed: one large file.
// inout: the main window is started, then the input and output viewer shows
//   PROGRAM above a link to it named as its ".ncd", as a converted program
//   of the same size; the input box is timed while both are counted.
// compare: PROGRAM is converted for Fanuc with the templates of TEMPLATES
//   (untimed), then the input and output viewer shows it above its ".ncd"
//   with the compare view turned on, as its key does: every line labelled
//   with where it came from. The input box is timed as for inout, and also
//   the wait until the first screen's labels in both panes are worked out
//   (the trace reads the program once); each step's labels are drawn.
//
// Timed, each until the view has painted: the first screen (from the click or
// call that opens the viewer); Ctrl+End pressed at once (the view waits for
// the count to reach the end); the whole count; Ctrl+End again and a jump to
// the middle line once counted; a Find of the program's last block from the
// top. Memory: the process's peak resident size (ru_maxrss) just before the
// viewer opens and at the end, and the index's own size. Prints one line:
//   "first_s=... end_at_once_s=... counted_s=... end_s=... middle_s=...
//    find_end_s=... lines=... rss_before_kb=... rss_peak_kb=... index_kb=..."
// and for compare also "labels_s=... traced_s=... trace_kb=...": the first
// screen's labels shown, the whole program traced (both from the opening).

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "conversion/conversion.h"
#include "mainwindow/frm_post.h"
#include "viewers/compare_labels.h"
#include "viewers/frm_format_view.h"
#include "viewers/frm_view.h"
#include "viewers/program_view.h"

namespace {

using trelvane::ProgramView;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "trelvane-bench-viewer: %s\n", why.c_str());
  std::exit(1);
}

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Seconds(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e9; }

// Lets the view handle what is pending and paint what it shows now.
void Paint(ProgramView* view) {
  QCoreApplication::processEvents();
  view->viewport()->repaint();
}

// Lets events run until `done` holds, looking every millisecond as a
// window idles (spinning would take a core from the counting); fails after
// a minute.
template <class Done>
void WaitUntil(Done done, const char* what) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 60000) Fail(std::string("gave up waiting for ") + what);
    QTest::qWait(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Trelvane"));
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc != (mode == "compare" ? 4 : 3)) {
    std::fprintf(stderr, "usage: trelvane-bench-viewer template|inout PROGRAM.tap\n"
                         "       trelvane-bench-viewer compare PROGRAM.tap TEMPLATES\n");
    return 2;
  }
  const std::filesystem::path program = std::filesystem::absolute(argv[2]);
  if (!std::filesystem::is_regular_file(program)) Fail("no program " + program.string());

  // A scratch folder of links: templates for the template viewer, the
  // converted program for the other.
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("trelvane-bench-viewer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  for (const char* name : {"fanuc.h", "bench.ncd"}) std::filesystem::create_symlink(program, scratch / name);
  {
    std::FILE* footer = std::fopen((scratch / "fanuc.f").c_str(), "wb");
    if (!footer) Fail("cannot write the footer");
    std::fputs("M09\r\nM05\r\nG91 G28 Z0.\r\nM30\r\n%\r\n", footer);
    std::fclose(footer);
  }
  struct Cleanup {
    std::filesystem::path folder;
    ~Cleanup() { std::filesystem::remove_all(folder); }
  } cleanup{scratch};
  std::filesystem::path templates;
  if (mode == "compare") {
    // The program's real conversion, whose every line the compare view labels.
    templates = std::filesystem::absolute(argv[3]);
    trelvane::ConversionSettings settings;
    settings.format = trelvane::ControllerFormat::Fanuc;
    settings.appFolder = templates;
    settings.outputFolder = scratch;
    std::filesystem::remove(scratch / "bench.ncd");
    const trelvane::RunResult converted = trelvane::ConvertPrograms(
        {{program, program.filename().string()}}, settings, trelvane::NoWindow());
    if (!converted.ok()) Fail("cannot convert the program: " + converted.failures.at(0).reason);
    std::filesystem::rename(scratch / (program.stem().string() + ".ncd"), scratch / "bench.ncd");
  }

  trelvane::frmPost window(scratch);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) Fail("the window was never shown");
  QCoreApplication::processEvents();

  const long before = PeakKb();
  QElapsedTimer clock;
  clock.start();
  ProgramView* view = nullptr;
  trelvane::frmView* compared = nullptr;
  if (mode == "template") {
    auto* fanuc = window.findChild<QRadioButton*>(QStringLiteral("optFanuc"));
    auto* format = window.findChild<QPushButton*>(QStringLiteral("cmdFormat"));
    if (!fanuc || !format) Fail("the window has no optFanuc or cmdFormat");
    QTest::mouseClick(fanuc, Qt::LeftButton, Qt::NoModifier, QPoint(4, fanuc->height() / 2));
    QCoreApplication::processEvents();
    clock.restart();
    QTest::mouseClick(format, Qt::LeftButton, Qt::NoModifier, format->rect().center());
    if (trelvane::frmFormatView* viewer = trelvane::frmFormatView::Current()) {
      view = viewer->findChild<ProgramView*>(QStringLiteral("txtHeader"));
    }
  } else if (mode == "inout" || mode == "compare") {
    trelvane::frmView* viewer = trelvane::frmView::ShowFiles(program.parent_path(), {{program.filename().string(), false}},
                                                             scratch, {{"bench.ncd", true}});
    if (viewer && mode == "compare") {
      trelvane::ConversionSettings settings;
      settings.format = trelvane::ControllerFormat::Fanuc;
      settings.appFolder = templates;
      viewer->SetConversion(settings);
      viewer->SetCompareShown(true);
      compared = viewer;
    }
    view = viewer ? viewer->findChild<ProgramView*>(QStringLiteral("txtViewIn")) : nullptr;
  } else {
    Fail("no such viewer: " + mode);
  }
  if (!view) Fail("the viewer shows no program view");
  Paint(view);
  const double first = Seconds(clock);

  // The compare view's first screen: both panes' labels worked out, none
  // still waiting for the trace or for a line count.
  double labels = 0;
  double traced = 0;
  if (compared) {
    ProgramView* output = compared->findChild<ProgramView*>(QStringLiteral("txtViewOut"));
    const auto settled = [](ProgramView* pane) {
      for (std::uint64_t line = pane->TopLine(); line < pane->TopLine() + pane->VisibleRows() && line < pane->LineCount();
           ++line) {
        const QString label = pane->LabelText(line);
        if (label.isEmpty() || label.contains(QStringLiteral("tracing")) || label.contains(QStringLiteral("waiting"))) {
          return false;
        }
      }
      return true;
    };
    WaitUntil([&] { return settled(view) && settled(output); }, "the labels");
    Paint(view);
    Paint(output);
    labels = Seconds(clock);
    WaitUntil([&] { return compared->compareLabels()->Ready(); }, "the trace");
    traced = Seconds(clock);
  }

  // Ctrl+End at once: the end is shown when the count reaches it.
  view->setFocus();
  clock.restart();
  QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
  WaitUntil([&] { return view->program()->Counted() && view->Caret().line + 1 == view->LineCount(); }, "the end");
  Paint(view);
  const double endAtOnce = Seconds(clock);
  const double counted = first + endAtOnce;

  QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
  Paint(view);
  clock.restart();
  QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
  Paint(view);
  const double end = Seconds(clock);
  if (view->Caret().line + 1 != view->LineCount() || !view->RowOfLine(view->Caret().line)) Fail("Ctrl+End missed the end");

  const std::uint64_t lines = view->LineCount();
  clock.restart();
  view->GoToLine(trelvane::LineNumber(lines / 2));
  Paint(view);
  const double middle = Seconds(clock);
  if (view->Caret().line != lines / 2 - 1) Fail("the jump missed the middle line");

  // The program's end block, looked for from the top.
  QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
  const QString last = view->LineText(lines - 2);
  clock.restart();
  view->Find(last, false);
  WaitUntil([&] { return !view->Searching(); }, "the Find");
  Paint(view);
  const double find = Seconds(clock);
  if (view->Caret().line < lines - 2) Fail("the Find missed the last block");

  std::printf("first_s=%.6f end_at_once_s=%.6f counted_s=%.6f end_s=%.6f middle_s=%.6f find_end_s=%.6f lines=%llu "
              "rss_before_kb=%ld rss_peak_kb=%ld index_kb=%zu\n",
              first, endAtOnce, counted, end, middle, find, static_cast<unsigned long long>(lines), before, PeakKb(),
              view->program()->IndexBytes() / 1024);
  if (compared) {
    const trelvane::ConversionTrace* trace = compared->compareLabels()->trace();
    if (!trace) Fail("the compare view traced nothing");
    std::printf("labels_s=%.6f traced_s=%.6f trace_kb=%zu\n", labels, traced, trace->IndexBytes() / 1024);
    if (view->LabelText(view->Caret().line).isEmpty()) Fail("the compare view lost its labels");
  }
  return 0;
}
