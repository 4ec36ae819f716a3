// trelvane-bench-window: drives the real main window (offscreen unless a
// platform is chosen) for the benchmarks, the way a user works it.
//
//   trelvane-bench-window convert --app-folder DIR --format fanuc|kavrel [--reps N] [--cli PATH] PROGRAM.tap
//       Starts the window on the program's folder (output in the same folder),
//       chooses the format, selects the program with a click and presses
//       Convert, N times. Each run is timed from the click until the
//       "Post Result" box shows; the box is answered at once. Prints
//       "median_s=... min_s=... max_s=... runs=N bar_values=... bar_paints=...
//        label_paints=... box=..." where the bar and label counts are those of
//       the median run: how often the progress bar took a new value and how
//       often the bar and the status label were repainted during it. The
//       output is deleted before each run, untimed. With --cli, the command
//       line PATH converts the same program after each window run, so both
//       are timed side by side, and "cli_median_s=..." follows on a line of
//       its own.
//
//   trelvane-bench-window modify [--reps N] [--cli PATH] PROGRAM.ncd
//       Starts the window on the program's folder, selects the program in
//       the output list, presses Modify, types a feed of 900 and a spindle
//       speed of 12000 and presses OK, N times, each timed from OK until the
//       "Modify Result" box shows. Before each run the program is put back
//       from a copy taken at the start, untimed. With --cli, the command line
//       PATH modifies the same program after each window run. Prints
//       "median_s=... min_s=... max_s=... runs=N bar_values=... box=..." and
//       "cli_median_s=...".
//
//   trelvane-bench-window listing --files N [--reps R] FOLDER
//       Fills FOLDER with N small ".tap" programs (when it does not hold them
//       yet), then times, R times each: opening FOLDER in the input folder
//       list of a window started on FOLDER's parent (the file list is read
//       and painted), and selecting every program with Ctrl+A (the selection
//       summary is written). Prints one line for each:
//       "open_median_s=... open_max_s=... select_median_s=... select_max_s=...
//        entries=... summary=..."
//
//   trelvane-bench-window given --files N [--reps R] FOLDER
//       Fills FOLDER as listing does, then times, R times each, a window
//       given the N programs by path, as one started "trelvane P00000.tap
//       ..." is: from the call until the list shows them all selected.
//       Prints "given_median_s=... given_max_s=... selected=...".

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mainwindow/file_list.h"
#include "mainwindow/folder_list.h"
#include "mainwindow/frm_post.h"

namespace {

using trelvane::FileList;
using trelvane::FolderList;
using trelvane::frmPost;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "trelvane-bench-window: %s\n", why.c_str());
  std::exit(1);
}

template <class T>
T* Control(QObject* window, const char* name) {
  T* found = window->findChild<T*>(QString::fromLatin1(name));
  if (!found) Fail(std::string("the window has no control ") + name);
  return found;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Max(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

// Shows the window and lets it paint.
void ShowWindow(QWidget& window) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) Fail("the window was never shown");
  QCoreApplication::processEvents();
}

// Watches one conversion run: when its closing message box shows it notes
// the time and what the box says and presses OK; meanwhile it counts the
// progress bar's new values and the repaints of the bar and the status label.
class RunWatcher : public QObject {
 public:
  RunWatcher(QProgressBar* bar, QLabel* label) : bar_(bar), label_(label) {
    connect(bar, &QProgressBar::valueChanged, this, [this] { ++barValues; });
    qApp->installEventFilter(this);
  }
  ~RunWatcher() override { qApp->removeEventFilter(this); }

  void Start() {
    barValues = barPaints = labelPaints = 0;
    boxText.clear();
    boxShownAt = -1;
    clock.start();
  }

  QElapsedTimer clock;
  double boxShownAt = -1;  // seconds after Start
  QString boxText;
  int barValues = 0;
  int barPaints = 0;
  int labelPaints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      if (watched == bar_) ++barPaints;
      if (watched == label_) ++labelPaints;
    } else if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched); box && boxShownAt < 0) {
        boxShownAt = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        boxText = box->windowTitle() + QStringLiteral(": ") + box->text();
        QTimer::singleShot(0, box, [box] {
          if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
          } else {
            box->reject();
          }
        });
      }
    }
    return false;
  }

 private:
  QProgressBar* bar_;
  QLabel* label_;
};

// Runs the command line's conversion of `program` once and gives its wall
// time, or fails.
double RunCommandLine(const QString& cli, const QString& appFolder, const QString& format, const QFileInfo& program) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  QElapsedTimer clock;
  clock.start();
  process.start(cli, {QStringLiteral("convert"), QStringLiteral("-f"), format, QStringLiteral("-t"), appFolder,
                      QStringLiteral("-o"), program.absolutePath(), program.absoluteFilePath()});
  if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    Fail("the command line failed on " + program.absoluteFilePath().toStdString());
  }
  return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

int Convert(const QString& appFolder, const QString& format, int reps, const QString& program, const QString& cli) {
  const QFileInfo input(program);
  if (!input.isFile()) Fail("no program " + program.toStdString());
  if (!QDir::setCurrent(input.absolutePath())) Fail("cannot enter the program's folder");

  frmPost window(appFolder.toStdString());
  ShowWindow(window);
  auto* list = Control<FileList>(&window, "filListIn");
  auto* option = Control<QRadioButton>(&window, format == QLatin1String("kavrel") ? "optKavrel" : "optFanuc");
  auto* convert = Control<QPushButton>(&window, "cmdTransfer");
  RunWatcher watcher(Control<QProgressBar>(&window, "ProgressBar1"), Control<QLabel>(&window, "lblProgressTxt"));

  struct Run {
    double seconds;
    int barValues, barPaints, labelPaints;
  };
  std::vector<Run> runs;
  std::vector<double> cliSeconds;
  const QString output = input.absolutePath() + QLatin1Char('/') + input.completeBaseName() + QStringLiteral(".ncd");
  QString boxText;
  for (int i = 0; i < reps + 1; ++i) {  // the first run warms the cache and is not counted
    QTest::mouseClick(option, Qt::LeftButton, Qt::NoModifier, QPoint(4, option->height() / 2));
    const QList<QListWidgetItem*> found = list->findItems(input.fileName(), Qt::MatchExactly);
    if (found.size() != 1) Fail("the input list does not show " + input.fileName().toStdString());
    list->scrollToItem(found.front());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(found.front()).center());
    if (!convert->isEnabled()) Fail("Convert is not enabled after selecting the program");

    // As for the command line, no run pays for dropping the output of the
    // run before it.
    QFile::remove(output);
    watcher.Start();
    QTest::mouseClick(convert, Qt::LeftButton, Qt::NoModifier, convert->rect().center());
    if (watcher.boxShownAt < 0) Fail("the run ended without its message box");
    boxText = watcher.boxText;
    if (i > 0) runs.push_back({watcher.boxShownAt, watcher.barValues, watcher.barPaints, watcher.labelPaints});
    if (!cli.isEmpty()) {
      QFile::remove(output);
      const double seconds = RunCommandLine(cli, appFolder, format, input);
      if (i > 0) cliSeconds.push_back(seconds);
    }
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  std::vector<double> seconds;
  for (const Run& run : runs) seconds.push_back(run.seconds);
  const Run& middle = runs[runs.size() / 2];
  std::printf("median_s=%.6f min_s=%.6f max_s=%.6f runs=%zu bar_values=%d bar_paints=%d label_paints=%d box=\"%s\"\n",
              Median(seconds), runs.front().seconds, runs.back().seconds, runs.size(), middle.barValues,
              middle.barPaints, middle.labelPaints, boxText.simplified().toLocal8Bit().constData());
  if (!cliSeconds.empty()) std::printf("cli_median_s=%.6f\n", Median(cliSeconds));
  // "Successfully Convert" stays the first line when the checks add findings below it.
  return boxText.startsWith(QLatin1String("Post Result: Successfully Convert")) ? 0 : 1;
}

// Puts `program` back from `copy`, bytes and all, as each run must start from
// the same program.
void PutBack(const QString& copy, const QString& program) {
  QFile::remove(program);
  if (!QFile::copy(copy, program)) Fail("cannot put back " + program.toStdString());
}

int Modify(int reps, const QString& program, const QString& cli) {
  const QFileInfo target(program);
  if (!target.isFile()) Fail("no program " + program.toStdString());
  if (!QDir::setCurrent(target.absolutePath())) Fail("cannot enter the program's folder");
  const QString copy = target.absolutePath() + QStringLiteral("/.bench-original");
  QFile::remove(copy);
  if (!QFile::copy(target.absoluteFilePath(), copy)) Fail("cannot keep a copy of the program");

  frmPost window(target.absolutePath().toStdString());
  ShowWindow(window);
  auto* list = Control<FileList>(&window, "filListOut");
  auto* modify = Control<QPushButton>(&window, "cmdModify");
  RunWatcher watcher(Control<QProgressBar>(&window, "ProgressBar1"), Control<QLabel>(&window, "lblProgressTxt"));
  std::vector<double> seconds, cliSeconds;
  int barValues = 0;
  QString boxText;
  for (int i = 0; i < reps + 1; ++i) {  // the first run warms the cache and is not counted
    PutBack(copy, target.absoluteFilePath());
    window.RefreshOutputList();
    const QList<QListWidgetItem*> found = list->findItems(target.fileName(), Qt::MatchExactly);
    if (found.size() != 1) Fail("the output list does not show " + target.fileName().toStdString());
    list->scrollToItem(found.front());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(found.front()).center());
    if (!modify->isEnabled()) Fail("Modify is not enabled after selecting the program");
    QTest::mouseClick(modify, Qt::LeftButton, Qt::NoModifier, modify->rect().center());
    QWidget* dialog = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == QLatin1String("frmModify") && top->isVisible()) dialog = top;
    }
    if (dialog == nullptr) Fail("the Modify dialog did not open");
    Control<QLineEdit>(dialog, "txtModifyF")->setText(QStringLiteral("900"));
    Control<QLineEdit>(dialog, "txtModifyS")->setText(QStringLiteral("12000"));
    auto* ok = Control<QPushButton>(dialog, "cmdModifyOk");
    watcher.Start();
    QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
    if (watcher.boxShownAt < 0) Fail("Modify ended without its message box");
    boxText = watcher.boxText;
    if (i > 0) {
      seconds.push_back(watcher.boxShownAt);
      barValues = watcher.barValues;
    }
    if (!cli.isEmpty()) {
      PutBack(copy, target.absoluteFilePath());
      QProcess process;
      process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      QElapsedTimer clock;
      clock.start();
      process.start(cli, {QStringLiteral("modify"), QStringLiteral("--feed"), QStringLiteral("900"),
                          QStringLiteral("--spindle"), QStringLiteral("12000"), target.absoluteFilePath()});
      if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        Fail("the command line failed on " + program.toStdString());
      }
      if (i > 0) cliSeconds.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
  }
  PutBack(copy, target.absoluteFilePath());
  QFile::remove(copy);
  std::sort(seconds.begin(), seconds.end());
  std::printf("median_s=%.6f min_s=%.6f max_s=%.6f runs=%zu bar_values=%d box=\"%s\"\n", Median(seconds),
              seconds.front(), seconds.back(), seconds.size(), barValues,
              boxText.simplified().toLocal8Bit().constData());
  if (!cliSeconds.empty()) std::printf("cli_median_s=%.6f\n", Median(cliSeconds));
  return boxText.startsWith(QLatin1String("Modify Result: ")) ? 0 : 1;
}

// Small programs of a few dozen bytes each, the sizes varying so the summary
// has something to add up.
void FillFolder(const std::filesystem::path& folder, int files) {
  std::filesystem::create_directories(folder);
  int present = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    present += entry.path().extension() == ".tap";
  }
  if (present == files) return;
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "P%05d.tap", i);
    std::ofstream out(folder / name, std::ios::binary);
    out << "%\r\nG0 G90 Z5.\r\n";
    for (int line = 0; line < i % 7; ++line) out << "X" << line << ". Y" << i % 100 << ".\r\n";
    out << "M30\r\n%\r\n";
  }
}

int Listing(int files, int reps, const QString& folderText) {
  const std::filesystem::path folder = std::filesystem::absolute(folderText.toStdString()).lexically_normal();
  FillFolder(folder, files);
  const QString folderPath = QString::fromStdString(folder.string());
  const QString parent = QString::fromStdString(folder.parent_path().string());

  std::vector<double> opens, selects;
  int entries = 0;
  QString summary;
  for (int i = 0; i < reps + 1; ++i) {  // the first round warms the cache and is not counted
    if (!QDir::setCurrent(parent)) Fail("cannot enter " + parent.toStdString());
    frmPost window(std::filesystem::path(parent.toStdString()));
    ShowWindow(window);
    auto* dirIn = Control<FolderList>(&window, "dirIn");
    auto* list = Control<FileList>(&window, "filListIn");

    // Opening the folder: the list is read in the folder list's Change and
    // painted when the window next handles its events.
    QElapsedTimer clock;
    clock.start();
    if (!dirIn->SetPath(folderPath)) Fail("cannot open " + folderPath.toStdString());
    QCoreApplication::processEvents();
    const double open = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    entries = list->EntryCount();

    list->setFocus();
    QCoreApplication::processEvents();
    clock.restart();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::processEvents();
    const double select = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    summary = window.StatusPanelText(1) + QStringLiteral(" / ") + window.StatusPanelText(2);
    if (i > 0) {
      opens.push_back(open);
      selects.push_back(select);
    }
  }
  std::printf("open_median_s=%.6f open_max_s=%.6f select_median_s=%.6f select_max_s=%.6f entries=%d summary=\"%s\"\n",
              Median(opens), Max(opens), Median(selects), Max(selects), entries,
              summary.toLocal8Bit().constData());
  return entries == files && summary.startsWith(QString::number(files) + QStringLiteral(" selected files")) ? 0 : 1;
}

// The window given FILES programs, as "trelvane P00000.tap ... " (a file
// manager's "Open with" on a folder's programs) starts: timed from the call
// until the window has painted the selection of them all.
int Given(int files, int reps, const QString& folderText) {
  const std::filesystem::path folder = std::filesystem::absolute(folderText.toStdString()).lexically_normal();
  FillFolder(folder, files);
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "P%05d.tap", i);
    paths.push_back(folder / name);
  }
  std::vector<double> times;
  int selected = 0;
  for (int i = 0; i < reps + 1; ++i) {  // the first round warms the cache and is not counted
    frmPost window(folder.parent_path());
    ShowWindow(window);
    auto* list = Control<FileList>(&window, "filListIn");
    QElapsedTimer clock;
    clock.start();
    window.OpenGivenFiles(paths);
    QCoreApplication::processEvents();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    selected = static_cast<int>(list->SelectedRows().size());
    if (i > 0) times.push_back(seconds);
  }
  std::printf("given_median_s=%.6f given_max_s=%.6f selected=%d\n", Median(times), Max(times), selected);
  return selected == files ? 0 : 1;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: trelvane-bench-window convert --app-folder DIR --format fanuc|kavrel [--reps N] PROGRAM.tap\n"
               "       trelvane-bench-window modify [--reps N] [--cli PATH] PROGRAM.ncd\n"
               "       trelvane-bench-window listing --files N [--reps R] FOLDER\n"
               "       trelvane-bench-window given --files N [--reps R] FOLDER\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Trelvane"));
  QStringList args = QApplication::arguments();
  args.removeFirst();
  if (args.isEmpty()) Usage();
  const QString mode = args.takeFirst();

  QString appFolder, format = QStringLiteral("fanuc"), target, cli;
  int reps = 5, files = 20000;
  while (!args.isEmpty()) {
    const QString arg = args.takeFirst();
    auto value = [&]() {
      if (args.isEmpty()) Usage();
      return args.takeFirst();
    };
    if (arg == QLatin1String("--app-folder")) {
      appFolder = value();
    } else if (arg == QLatin1String("--format")) {
      format = value().toLower();
    } else if (arg == QLatin1String("--reps")) {
      reps = value().toInt();
    } else if (arg == QLatin1String("--cli")) {
      cli = value();
    } else if (arg == QLatin1String("--files")) {
      files = value().toInt();
    } else if (target.isEmpty() && !arg.startsWith(QLatin1String("--"))) {
      target = arg;
    } else {
      Usage();
    }
  }
  if (target.isEmpty() || reps < 1) Usage();
  if (mode == QLatin1String("convert")) {
    if (appFolder.isEmpty() || (format != QLatin1String("fanuc") && format != QLatin1String("kavrel"))) Usage();
    return Convert(QFileInfo(appFolder).absoluteFilePath(), format, reps, target, cli);
  }
  if (mode == QLatin1String("listing") && files > 0) return Listing(files, reps, target);
  if (mode == QLatin1String("given") && files > 0) return Given(files, reps, target);
  if (mode == QLatin1String("modify")) return Modify(reps, target, cli);
  Usage();
}
