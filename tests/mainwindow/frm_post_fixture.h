#pragma once

// A main window opened on a scratch working folder, with its own templates,
// and short ways to reach its controls by object name.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <array>
#include <memory>

#include <gtest/gtest.h>

#include "mainwindow/frm_post.h"
#include "viewers/frm_view.h"
#include "tests/support/qt_test_support.h"
#include "tests/support/test_files.h"

namespace trelvane::test_support {

// Enabled flags of Convert, View, Delete and Modify, in that order.
using CommandFlags = std::array<bool, 4>;
inline constexpr CommandFlags kInputSelection{true, false, false, false};
inline constexpr CommandFlags kOutputSelection{false, true, true, true};
inline constexpr CommandFlags kCleared{false, false, false, false};

class FrmPostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    previousFolder_ = QDir::currentPath();
    std::filesystem::create_directories(work());
    std::filesystem::create_directories(app());
    QDir::setCurrent(QString::fromStdString(work().string()));
  }

  void TearDown() override {
    window_.reset();
    // The viewers a test left open go now, before its folders: on Windows a
    // file a window still holds cannot be removed.
    CloseAllWindows();
    QDir::setCurrent(previousFolder_);
    QLocale::setDefault(QLocale::system());
  }

 public:  // reachable from the lambdas of case tables

  // The working folder the window starts on, and the folder of its templates.
  std::filesystem::path work() const { return root_ / "work"; }
  std::filesystem::path app() const { return root_ / "app"; }
  std::filesystem::path root() const { return root_.path(); }

  // How often a conversion run lets window events through: on every line,
  // so a test sees each step, or at the window's own interval, as users run it.
  enum class Pump { EveryLine, AsUsersRunIt };

  // The root of the working folder's drive: "/" on Linux, "C:/" or the like
  // on Windows.
  static QString WorkingDriveRoot() {
    QDir dir = QDir::current();
    while (dir.cdUp()) {
    }
    return dir.absolutePath();
  }

  // A folder as the window holds it: Qt's form, "/" between names on every
  // system (its messages show it with the system's separators).
  static QString HeldFolder(const std::filesystem::path& folder) {
    return QDir::fromNativeSeparators(QString::fromStdString(folder.string()));
  }

  // Opens the window on the working folder as it stands now.
  void Open(QStringList driveRoots = {WorkingDriveRoot()}, Pump pump = Pump::EveryLine) {
    window_ = std::make_unique<frmPost>(app(), driveRoots);
    if (pump == Pump::EveryLine) window_->SetEventPumpInterval(0);
    ShowAndActivate(window_.get());
  }

  frmPost& window() { return *window_; }

  template <class T>
  T* Control(const char* name) {
    return Find<T>(window_.get(), QLatin1String(name));
  }

  QListWidget* InputList() { return Control<QListWidget>("filListIn"); }
  QListWidget* OutputList() { return Control<QListWidget>("filListOut"); }
  QTreeWidget* InputFolders() { return Control<QTreeWidget>("dirIn"); }
  QTreeWidget* OutputFolders() { return Control<QTreeWidget>("dirOut"); }
  QLineEdit* ModelName() { return Control<QLineEdit>("txtModelName"); }
  QPushButton* Button(const char* name) { return Control<QPushButton>(name); }
  QRadioButton* Option(const char* name) { return Control<QRadioButton>(name); }

  // Presses View and hands back the input and output viewer it opened (null
  // when none opened).
  frmView* View() {
    Button("cmdView")->click();
    return frmView::Current();
  }

  bool SettingsShown() { return !Control<QGroupBox>("fraSetting")->isHidden(); }

  CommandFlags Commands() {
    return {Button("cmdTransfer")->isEnabled(), Button("cmdView")->isEnabled(),
            Button("cmdDelete")->isEnabled(), Button("cmdModify")->isEnabled()};
  }

  QString Panel(int number) { return window_->StatusPanelText(number); }

  // Selects the rows with the mouse: a plain click on the first, Ctrl-clicks on the others.
  void Select(QListWidget* list, std::initializer_list<int> rows) {
    bool first = true;
    for (int row : rows) {
      ClickRow(list, row, first ? Qt::NoModifier : Qt::ControlModifier);
      first = false;
    }
  }

  // Opens a subfolder of a folder list with a double click.
  void OpenFolder(QTreeWidget* folders, const char* name) {
    DoubleClickIndex(folders, IndexOf(folders, QLatin1String(name)));
  }

 private:
  TempDir root_;
  QString previousFolder_;
  std::unique_ptr<frmPost> window_;
};

}  // namespace trelvane::test_support
