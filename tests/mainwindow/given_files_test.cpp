// Files given to the window: named on its command line (a file manager's
// "Open with"), and dropped from a file manager on either side. They open
// as the user's own clicks would leave the window, and what cannot be opened
// is named.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFontMetrics>
#include <QScreen>
#include <QWindow>

#include <fstream>

#include "mainwindow/given_files.h"
#include "tests/mainwindow/frm_post_fixture.h"
#include "ui/qt_text.h"

namespace trelvane::test_support {
namespace {

namespace fs = std::filesystem;

class GivenFilesTest : public FrmPostTest {
 protected:
  // The shipped examples, copied into `folder`.
  std::vector<fs::path> Examples(const fs::path& folder) {
    fs::create_directories(folder);
    std::vector<fs::path> copies;
    for (const char* name : {"contour.tap", "finish3d.tap", "pocket.tap"}) {
      fs::copy_file(fs::path(TRELVANE_SOURCE_DIR) / "examples" / name, folder / name);
      copies.push_back(folder / name);
    }
    return copies;
  }

  QString Text(const fs::path& path) { return HeldFolder(path); }

  QStringList SelectedNames(QListWidget* list) {
    QStringList names;
    for (int row : SelectedRows(list)) names << list->item(row)->text();
    return names;
  }

  // Opens the files as the window's start does, and gives the message the
  // window said about them (empty when it said none).
  QStringList OpenGiven(const std::vector<fs::path>& paths, GivenTo to = GivenTo::kWindow) {
    ModalAnswerer answer;
    window().OpenGivenFiles(paths, to);
    WaitFor([&] { return !answer.Boxes().empty(); }, 300);
    return answer.Texts();
  }
};

TEST_F(GivenFilesTest, ProgramsGivenAtTheStartComeSelectedInTheirFolderAsAClickLeavesThem) {
  const std::vector<fs::path> examples = Examples(root() / "examples");
  for (const fs::directory_entry& file : fs::directory_iterator(fs::path(TRELVANE_SOURCE_DIR) / "templates")) {
    const fs::path extension = file.path().extension();
    if (extension == ".h" || extension == ".f") fs::copy_file(file.path(), app() / file.path().filename());
  }
  Open();
  EXPECT_TRUE(OpenGiven(examples).isEmpty());
  EXPECT_EQ(window().InputFolder(), Text(root() / "examples"));
  EXPECT_EQ(SelectedNames(InputList()), QStringList({"contour.tap", "finish3d.tap", "pocket.tap"}));
  EXPECT_EQ(Commands(), kInputSelection);
  EXPECT_EQ(Panel(1), QStringLiteral("3 selected files"));
  const auto bytes = fs::file_size(examples[0]) + fs::file_size(examples[1]) + fs::file_size(examples[2]);
  EXPECT_EQ(Panel(2), QLocale().toString(static_cast<qulonglong>(bytes)) + QStringLiteral(" Bytes"));
  EXPECT_TRUE(SettingsShown());  // Kavrel is chosen: the model name is offered, as after a click
  EXPECT_EQ(window().OutputFolder(), Text(work()));  // the output side stays where it was
  EXPECT_EQ(Control<QComboBox>("drvIn")->currentData().toString(), WorkingDriveRoot());  // the examples' drive

  // Convert converts them, as after the user's own selection.
  ModalAnswerer answer;
  ClickWidget(Button("cmdTransfer"));
  ASSERT_TRUE(WaitFor([&] { return !answer.Boxes().empty(); }));
  EXPECT_EQ(answer.Boxes()[0].text, QStringLiteral("Successfully Convert"));
  for (const char* name : {"contour.ncd", "finish3d.ncd", "pocket.ncd"}) EXPECT_TRUE(fs::exists(work() / name)) << name;
}

TEST_F(GivenFilesTest, ConvertedProgramsComeSelectedOnTheOutputSideAndAFolderOpensOnTheInputSide) {
  fs::create_directories(root() / "done");
  WriteLines(root() / "done" / "A.ncd", {"G1 X1."});
  WriteLines(root() / "done" / "B.NCD", {"G1 X2."});
  WriteLines(root() / "done" / "C.ncd", {"G1 X3."});
  fs::create_directories(root() / "programs");
  WriteLines(root() / "programs" / "P.tap", {"G1 X1."});
  Open();
  EXPECT_TRUE(OpenGiven({root() / "done" / "B.NCD", root() / "done" / "A.ncd"}).isEmpty());
  EXPECT_EQ(window().OutputFolder(), Text(root() / "done"));
  EXPECT_EQ(SelectedNames(OutputList()), QStringList({"A.ncd", "B.NCD"}));
  EXPECT_EQ(Commands(), kOutputSelection);
  EXPECT_EQ(Panel(1), QStringLiteral("2 selected files"));

  // A folder opens on the input side as opening it in the folder list does:
  // nothing selected there, nothing else changed.
  EXPECT_TRUE(OpenGiven({root() / "programs"}).isEmpty());
  EXPECT_EQ(window().InputFolder(), Text(root() / "programs"));
  EXPECT_EQ(ItemTexts(InputList()), QStringList({"P.tap"}));
  EXPECT_TRUE(SelectedRows(InputList()).empty());
  EXPECT_EQ(Commands(), kOutputSelection);
  EXPECT_EQ(SelectedNames(OutputList()), QStringList({"A.ncd", "B.NCD"}));
}

TEST_F(GivenFilesTest, WhatCannotBeOpenedIsNamedAndTheRestStillOpens) {
  const std::vector<fs::path> first = Examples(root() / "first");
  fs::create_directories(root() / "second");
  WriteLines(root() / "second" / "other.tap", {"G1 X1."});
  WriteLines(root() / "notes.txt", {"x"});
  fs::create_directories(root() / "out");
  WriteLines(root() / "out" / "old.ncd", {"G1"});
  Open();
  const QStringList said = OpenGiven({first[2], root() / "missing.tap", root() / "second" / "other.tap", first[0],
                                      root() / "notes.txt", root() / "out" / "old.ncd"});
  ASSERT_EQ(said.size(), 1);
  for (const fs::path& named : {root() / "missing.tap", root() / "second" / "other.tap", root() / "notes.txt",
                                root() / "out" / "old.ncd"}) {
    EXPECT_TRUE(said[0].contains(DisplayPath(named))) << named << " not named in: " << said[0].toStdString();
  }
  EXPECT_FALSE(said[0].contains(DisplayPath(first[0])));
  EXPECT_TRUE(said[0].contains(QStringLiteral("no such file")));
  // The first program's folder, with the programs given from it; the
  // converted program's folder opens on the output side unselected.
  EXPECT_EQ(window().InputFolder(), Text(root() / "first"));
  EXPECT_EQ(SelectedNames(InputList()), QStringList({"contour.tap", "pocket.tap"}));
  EXPECT_EQ(Commands(), kInputSelection);
  EXPECT_EQ(window().OutputFolder(), Text(root() / "out"));
  EXPECT_TRUE(SelectedRows(OutputList()).empty());

  // Nothing that can be opened: the window stays as it was and says why.
  const QString before = window().InputFolder();
  const QStringList nothing = OpenGiven({root() / "gone", root() / "notes.txt"});
  ASSERT_EQ(nothing.size(), 1);
  EXPECT_TRUE(nothing[0].contains(DisplayPath(root() / "gone")));
  EXPECT_EQ(window().InputFolder(), before);
  EXPECT_TRUE(window().isVisible());
}

// A file manager's "Open with" on a folder's 10,000 programs: every one
// comes selected. 10,000 that are not there: the box names what fits on the
// screen and counts the rest, and its OK button stays on the screen.
TEST_F(GivenFilesTest, TenThousandGivenProgramsComeSelectedAndTheBoxNamesAScreenful) {
  constexpr int kPrograms = 10000;
  fs::create_directories(root() / "many");
  std::vector<fs::path> programs;
  std::vector<fs::path> missing;
  for (int i = 0; i < kPrograms; ++i) {
    const std::string name = "P" + std::to_string(100000 + i) + ".tap";
    std::ofstream(root() / "many" / name) << "G1 X1.\nM30\n";
    programs.push_back(root() / "many" / name);
    missing.push_back(root() / "gone" / name);
  }
  Open();
  EXPECT_TRUE(OpenGiven(programs).isEmpty());
  EXPECT_EQ(window().InputFolder(), Text(root() / "many"));
  EXPECT_EQ(SelectedRows(InputList()).size(), static_cast<std::size_t>(kPrograms));
  EXPECT_EQ(Commands(), kInputSelection);

  const QStringList said = OpenGiven(missing);
  ASSERT_EQ(said.size(), 1);
  const int listed = NotOpenedListed(window().screen()->availableGeometry().height(),
                                     QFontMetrics(window().font()).lineSpacing());
  ASSERT_LT(listed, kPrograms);
  const QStringList lines = said[0].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // The first line, one per program named, and the count.
  ASSERT_EQ(lines.size(), listed + 2) << said[0].toStdString();
  for (int i = 0; i < listed; ++i) {
    EXPECT_TRUE(lines[1 + i].contains(QStringLiteral("P%1.tap").arg(100000 + i))) << lines[1 + i].toStdString();
  }
  EXPECT_EQ(lines.back(), QStringLiteral("... and %1 more not opened (Show Details lists them all).").arg(kPrograms - listed));
}

#ifndef _WIN32
// A path longer than the system takes (4,846 characters here) is there, but
// cannot be opened: the box says it is too long, not that it is missing, and
// shows it shortened in its middle rather than cut at the box's edge.
TEST_F(GivenFilesTest, APathTooLongForTheSystemIsSaidToBeTooLong) {
  const fs::path start = fs::current_path();
  fs::current_path(root());
  const std::string part(200, 'd');
  fs::path deep = root();
  for (int i = 0; i < 23; ++i) {
    fs::create_directory(part);
    fs::current_path(part);
    deep /= part;
  }
  std::ofstream("P.tap") << "G1 X1.\nM30\n";
  deep /= "P.tap";
  fs::current_path(start);
  ASSERT_GT(deep.native().size(), 4096u);

  Open();
  const QStringList said = OpenGiven({deep});
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].contains(QStringLiteral("its path is too long for the system to open (%1 characters)")
                                   .arg(deep.native().size())))
      << said[0].toStdString();
  EXPECT_FALSE(said[0].contains(QStringLiteral("no such file")));
  EXPECT_FALSE(said[0].contains(Text(deep)));
  EXPECT_TRUE(said[0].contains(QChar(0x2026))) << "shortened in its middle";
}
#endif

TEST_F(GivenFilesTest, TheCommandLineTakesFilesAfterItsOptions) {
  std::vector<fs::path> unknown;
  EXPECT_EQ(GivenPaths({"a.tap", "--", "-b.tap", "--version"}, unknown), (std::vector<fs::path>{"a.tap", "-b.tap", "--version"}));
  EXPECT_TRUE(unknown.empty());
  EXPECT_EQ(GivenPaths({"-x", "c.ncd", "-"}, unknown), (std::vector<fs::path>{"c.ncd", "-"}));
  EXPECT_EQ(unknown, (std::vector<fs::path>{"-x"}));
}

// Drags sent to the real window, at the place of a control on one side, as a
// file manager's drag arrives: the window finds the side under the pointer.
class DropTest : public GivenFilesTest {
 protected:
  struct Drag {
    bool accepted = false;  // the side takes it: no no-entry pointer
    bool shown = false;     // the side is outlined while the drag is over it
  };

  static QMimeData* Urls(const std::vector<fs::path>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const fs::path& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path.string()));
    data->setUrls(urls);
    return data;
  }

  QPoint Over(QWidget* control) { return control->mapTo(&window(), control->rect().center()); }

  QWidget* Outline(const char* side) {
    return window().findChild<QWidget*>(QLatin1String(side) + QStringLiteral("DropTarget"));
  }

  // Moves a drag of `data` over `control` and drops it there when `drop`,
  // else leaves again.
  Drag DragOver(QWidget* control, QMimeData* data, const char* side, bool drop) {
    std::unique_ptr<QMimeData> owned(data);
    QWindow* handle = window().windowHandle();
    const QPoint inWindow = Over(control);
    Drag drag;
    QDragEnterEvent enter(inWindow, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    QDragMoveEvent move(inWindow, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    drag.accepted = enter.isAccepted() && move.isAccepted();
    drag.shown = Outline(side)->isVisible();
    if (drop && drag.accepted) {
      QDropEvent dropped(QPointF(inWindow), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(handle, &dropped);
    } else {
      QDragLeaveEvent leave;
      QCoreApplication::sendEvent(handle, &leave);
    }
    EXPECT_FALSE(Outline(side)->isVisible()) << "the outline stays after the drag";
    return drag;
  }
};

TEST_F(DropTest, ProgramsDroppedOnTheInputSideComeSelectedAndAFolderOpens) {
  const std::vector<fs::path> examples = Examples(root() / "examples");
  Open();
  ModalAnswerer answer;
  const Drag programs = DragOver(InputList(), Urls({examples[1], examples[0]}), "fraInput", true);
  EXPECT_TRUE(programs.accepted);
  EXPECT_TRUE(programs.shown);
  EXPECT_EQ(window().InputFolder(), Text(root() / "examples"));
  EXPECT_EQ(SelectedNames(InputList()), QStringList({"contour.tap", "finish3d.tap"}));
  EXPECT_EQ(Commands(), kInputSelection);
  EXPECT_EQ(Panel(1), QStringLiteral("2 selected files"));

  // A folder dropped on the input side's folder list opens there.
  fs::create_directories(root() / "more");
  WriteLines(root() / "more" / "X.tap", {"G1"});
  EXPECT_TRUE(DragOver(InputFolders(), Urls({root() / "more"}), "fraInput", true).accepted);
  EXPECT_EQ(window().InputFolder(), Text(root() / "more"));
  EXPECT_EQ(ItemTexts(InputList()), QStringList({"X.tap"}));
  WaitFor([] { return false; }, 50);
  EXPECT_TRUE(answer.Boxes().empty());
}

TEST_F(DropTest, AFolderDroppedOnTheOutputSideBecomesTheOutputFolder) {
  fs::create_directories(root() / "machine");
  WriteLines(root() / "machine" / "done.ncd", {"G1"});
  WriteLines(work() / "P.tap", {"G1 X1."});
  Open();
  Select(InputList(), {0});
  const Drag drag = DragOver(Control<QComboBox>("drvOut"), Urls({root() / "machine"}), "fraOutput", true);
  EXPECT_TRUE(drag.accepted);
  EXPECT_TRUE(drag.shown);
  EXPECT_EQ(window().OutputFolder(), Text(root() / "machine"));
  EXPECT_EQ(ItemTexts(OutputList()), QStringList({"done.ncd"}));
  // A folder change, nothing more: the input selection and Convert stay.
  EXPECT_EQ(Commands(), kInputSelection);
  EXPECT_EQ(SelectedNames(InputList()), QStringList({"P.tap"}));
  EXPECT_EQ(window().InputFolder(), Text(work()));
}

TEST_F(DropTest, WhatASideCannotTakeIsRefusedWhileDragged) {
  const std::vector<fs::path> examples = Examples(root() / "examples");
  WriteLines(root() / "done.ncd", {"G1"});
  WriteLines(root() / "notes.txt", {"x"});
  Open();
  const QString before = window().InputFolder();
  struct Case {
    const char* what;
    QWidget* over;
    const char* side;
    QMimeData* data;
  };
  auto* text = new QMimeData;
  text->setText(QStringLiteral("G1 X1."));
  auto* web = new QMimeData;
  web->setUrls({QUrl(QStringLiteral("https://example.com/part.tap"))});
  for (const Case& c : {Case{"a converted program on the input side", InputList(), "fraInput", Urls({root() / "done.ncd"})},
                        Case{"an input program on the output side", OutputList(), "fraOutput", Urls({examples[0]})},
                        Case{"a file that is no program", InputList(), "fraInput", Urls({root() / "notes.txt"})},
                        Case{"a file that is not there", InputList(), "fraInput", Urls({root() / "gone.tap"})},
                        Case{"text", InputList(), "fraInput", text},
                        Case{"a web address", OutputFolders(), "fraOutput", web}}) {
    const Drag drag = DragOver(c.over, c.data, c.side, true);
    EXPECT_FALSE(drag.accepted) << c.what;
    EXPECT_FALSE(drag.shown) << c.what;
  }
  EXPECT_EQ(window().InputFolder(), before);
  EXPECT_EQ(window().OutputFolder(), before);
  EXPECT_EQ(Commands(), kCleared);
}

}  // namespace
}  // namespace trelvane::test_support
