// The About box, the program's icon and Help > Contents.

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/qt_test_support.h"
#include "tests/support/test_files.h"
#include "ui/program_icon.h"
#include "viewers/frm_about.h"
#include "viewers/help_contents.h"

namespace trelvane {
namespace {

using test_support::Find;
using test_support::ModalAnswerer;
using test_support::TempDir;
using test_support::WriteBytes;

// --- Icon ----------------------------------------------------------------

TEST(ProgramIcon, Is32By32InAtMost16Colours) {
  // Converting to ARGB32 gives every pixel an explicit alpha, so transparent pixels can be skipped
  // and only drawn ones counted, whatever format the pixmap was stored in.
  const QImage image = ProgramPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(image.size(), QSize(32, 32));
  QSet<QRgb> colours;
  int opaque = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      // A pixel counts when its alpha is above zero. Its full ARGB value, alpha included, is one
      // entry in the set, so the same colour at two opacities counts twice.
      if (qAlpha(pixel) == 0) continue;
      colours.insert(pixel);
      ++opaque;
    }
  }
  EXPECT_LE(colours.size(), 16);
  EXPECT_GE(colours.size(), 4);        // a picture, not a blot
  // More than half of the 1024 pixels, so at least 513, must be drawn. A small mark in a mostly
  // empty square fails.
  EXPECT_GT(opaque, 32 * 32 / 2);
  EXPECT_FALSE(ProgramIcon().isNull());
}

// --- About box -----------------------------------------------------------

class AboutBox : public test_support::WindowTest {
 protected:
  // This is the parent passed to frmAbout::Open. The fixture owns it, so the box is its child and
  // a test can search it for leftover boxes.
  QWidget owner;
};

TEST_F(AboutBox, ShowsNameVersionAndBuildDateBesideTheIcon) {
  frmAbout* about = frmAbout::Open(&owner);
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  EXPECT_FALSE(about->isModal());
  EXPECT_EQ(about->windowTitle(), "About");
  EXPECT_EQ(Find<QLabel>(about, "lblTitle")->text(), "Trelvane");
  EXPECT_EQ(Find<QLabel>(about, "lblVersion")->text(), "Version: 1.0");
  EXPECT_EQ(Find<QLabel>(about, "lblDescription")->text(), "Build Date: Feb. 18 2002");
  EXPECT_EQ(Find<QPushButton>(about, "cmdOK")->text(), "OK");
  QLabel* picture = Find<QLabel>(about, "picIcon");
  // QPixmap has no equality operator, so both sides are turned into QImage, whose comparison
  // checks size and pixels.
  EXPECT_EQ(picture->pixmap().toImage(), ProgramPixmap().toImage());
  EXPECT_EQ(picture->geometry(), QRect(32, 16, 32, 32));

  // Title above version above build date, all right of the picture, OK below.
  const int titleY = Find<QLabel>(about, "lblTitle")->y();
  const int versionY = Find<QLabel>(about, "lblVersion")->y();
  const int dateY = Find<QLabel>(about, "lblDescription")->y();
  EXPECT_LT(titleY, versionY);
  EXPECT_LT(versionY, dateY);
  EXPECT_GT(Find<QLabel>(about, "lblTitle")->x(), picture->geometry().right());
  EXPECT_GT(Find<QPushButton>(about, "cmdOK")->y(), Find<QLabel>(about, "lblNotice")->geometry().bottom());
  // Labels are never narrower than their text.
  for (QLabel* label : about->findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
  }

  // At 15 twips per pixel (1440 per inch at 96 dots per inch), 4500 / 15 = 300 and 2592 / 15 =
  // 172.8, which rounds to 173.
  EXPECT_EQ(about->size(), QSize(300, 173));  // 4500 x 2592 twips
  // Equal minimum and maximum sizes mean the box cannot be resized.
  EXPECT_EQ(about->minimumSize(), about->maximumSize());
  EXPECT_FALSE(about->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(about->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(about->parentWidget(), &owner);  // no taskbar button
  EXPECT_EQ(about->focusWidget(), Find<QPushButton>(about, "cmdOK"));
}

TEST_F(AboutBox, EnterEscapeAndOkEachCloseIt) {
  // Zero stands for a mouse click on OK. Return and Escape go to the box itself, so it must handle
  // them with focus anywhere inside it.
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape), 0}) {
    SCOPED_TRACE(key);
    frmAbout* about = frmAbout::Open(&owner);
    if (key != 0) {
      QTest::keyClick(about, static_cast<Qt::Key>(key));
    } else {
      QTest::mouseClick(Find<QPushButton>(about, "cmdOK"), Qt::LeftButton);
    }
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(frmAbout::Current(), nullptr);
    // Deferred deletions run only when DeferredDelete events are processed. Flushing them here
    // lets the next check tell a destroyed box from one that is merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(owner.findChildren<frmAbout*>().isEmpty());  // nothing outlives the box
  }
}

// --- Help > Contents -----------------------------------------------------

// Records what Help asked to start, answering as a platform would.
struct FakeDesktop {
  // By default the help viewer program fails to start and opening a URL succeeds, so a test gets
  // the user-guide fallback unless it changes these.
  bool helpViewerStarts = false;
  bool urlOpens = true;
  // Each call is recorded in order, so a test can count the attempts and read the program,
  // arguments or URL that was passed.
  std::vector<std::pair<QString, QStringList>> started;
  std::vector<QUrl> opened;

  // The lambdas capture this, so the launcher they return is only usable while this FakeDesktop
  // lives. Each test keeps it on the stack for the whole ShowHelpContents call.
  HelpLauncher Launcher() {
    HelpLauncher launcher;
    launcher.startProgram = [this](const QString& program, const QStringList& arguments) {
      started.emplace_back(program, arguments);
      return helpViewerStarts;
    };
    launcher.openUrl = [this](const QUrl& url) {
      opened.push_back(url);
      return urlOpens;
    };
    return launcher;
  }
};

TEST(HelpContents, WithoutAHelpViewerOpensTheUserGuide) {
  TempDir app;
  WriteBytes(app / kHelpDocumentName, "<html></html>");
  FakeDesktop desktop;
  ModalAnswerer answer;
  // The fake viewer fails to start, and started.size() shows it was tried once, so the guide file
  // is opened as a URL instead and no message box appears.
  EXPECT_EQ(ShowHelpContents(nullptr, app.path(), desktop.Launcher()), HelpShown::UserGuide);
  EXPECT_EQ(desktop.started.size(), 1u);
  ASSERT_EQ(desktop.opened.size(), 1u);
  EXPECT_TRUE(desktop.opened[0].isLocalFile());
  // A file URL holds the path with "/" on every system.
  EXPECT_EQ(desktop.opened[0].toLocalFile(),
            QDir::fromNativeSeparators(QString::fromStdString((app / kHelpDocumentName).string())));
  EXPECT_TRUE(answer.Boxes().empty());
}

TEST(HelpContents, WhenNothingCanShowHelpAMessageNamesTheGuide) {
  struct Case { const char* name; bool guideExists; const char* reason; };
  for (const Case& c : {Case{"GuideMissing", false, "does not exist"},
                        Case{"NoViewerForTheGuide", true, "No program"}}) {
    SCOPED_TRACE(c.name);
    TempDir app;
    if (c.guideExists) WriteBytes(app / kHelpDocumentName, "<html></html>");
    FakeDesktop desktop;
    // Both the viewer and the URL fail, so the result is Nothing. In GuideMissing the URL is never
    // tried, because the file is absent; in NoViewerForTheGuide it is tried once.
    desktop.urlOpens = false;
    ModalAnswerer answer;
    EXPECT_EQ(ShowHelpContents(nullptr, app.path(), desktop.Launcher()), HelpShown::Nothing);
    EXPECT_EQ(desktop.opened.size(), c.guideExists ? 1u : 0u);
    ASSERT_EQ(answer.Boxes().size(), 1u);
    EXPECT_EQ(answer.Boxes()[0].title, "Help");
    EXPECT_TRUE(answer.Boxes()[0].text.contains(QString::fromStdString((app / kHelpDocumentName).string())))
        << answer.Boxes()[0].text.toStdString();
    EXPECT_TRUE(answer.Boxes()[0].text.contains(c.reason)) << answer.Boxes()[0].text.toStdString();
    EXPECT_TRUE(answer.Boxes()[0].text.contains("winhelp.exe")) << answer.Boxes()[0].text.toStdString();
  }
}

TEST(HelpContents, TheBuildPutsTheUserGuideBesideThePrograms) {
  // TRELVANE_APP_FOLDER is where the built programs sit, so this fails if the build no longer
  // places the guide there. Each listed phrase must appear somewhere in the raw HTML bytes.
  const std::filesystem::path guide = HelpDocumentPath(TRELVANE_APP_FOLDER);
  ASSERT_TRUE(std::filesystem::is_regular_file(guide)) << guide;
  const std::string html = test_support::ReadBytes(guide);
  for (const char* topic : {"trelvane-cli convert", "trelvane-cli modify", "Successfully Modify",
                            "Are you sure you want to Delete?", "== ", "Open with Trelvane", "Drag and drop",
                            "Compare: Say Where Each Line Came From"}) {
    EXPECT_NE(html.find(topic), std::string::npos) << topic;
  }
}

}  // namespace
}  // namespace trelvane
