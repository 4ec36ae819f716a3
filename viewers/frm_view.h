#pragma once

// The input and output viewer: one ".tap" program above one ".ncd" program,
// read-only, line for line as they stand on disk.

#include <QWidget>

#include <QString>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "shop/entry.h"
#include "conversion/viewed_files.h"
#include "viewers/compare_labels.h"

class QAction;
class QGroupBox;
class QLabel;

namespace trelvane {

class PaneFollower;
class ProgramView;
class ToolpathPane;

class frmView : public QWidget {
  Q_OBJECT

 public:
  // The viewer part of the View command: shows the viewer (creating it,
  // centred on the screen, when none is open; an open one comes to the
  // front), then shows the programs that ChooseInputOutputPrograms chooses
  // from the two lists in place of the ones it showed. A box whose program cannot be shown
  // stays empty and a message box names the file and the reason. The caller
  // then resets its own commands, lists and summary.
  static frmView* ShowFiles(const std::filesystem::path& inputFolder, const std::vector<Entry>& inputEntries,
                            const std::filesystem::path& outputFolder, const std::vector<Entry>& outputEntries);

  // The compare view's way in from the main window's file lists: shows the
  // viewer as ShowFiles does, with `programs` (one of them may be absent),
  // the compare view on and tracing `conversion`. Nothing of the main
  // window is touched.
  static frmView* ShowCompared(const ChosenPrograms& programs, const ConversionSettings& conversion);

  // Shows the viewer, creating it empty when none is open.
  static frmView* Open();

  // The open viewer, or null when none is open.
  static frmView* Current();

  // Shows `programs` in place of the ones shown, and reports those that
  // cannot be shown. The box of an absent program stays empty and says so.
  void Fill(const ChosenPrograms& programs);

  // Marks lines of the input and of the output (numbered from 1) for the
  // user's attention, each with what a screen reader says of it, in place
  // of the marks shown: the lines where a conversion's checks found
  // something.
  void MarkLines(const std::map<std::uint64_t, QString>& input, const std::map<std::uint64_t, QString>& output);

  // The conversion the compare view traces: the format, model name and
  // templates the main window would convert with now.
  void SetConversion(const ConversionSettings& conversion);

  // The compare view: every line of both programs labelled with where it
  // came from or what became of it. Turned on and off from either pane's
  // context menu and with Ctrl+L.
  void SetCompareShown(bool shown);
  bool CompareShown() const;
  QAction* compareAction() const { return compareAction_; }
  // The labels while the compare view is shown, else null.
  const CompareLabels* compareLabels() const { return compare_; }

  // The toolpath of each program, drawn beside its text (the window widens
  // for it). Turned on and off from either pane's context menu and with
  // Ctrl+T. The converted program's path is proven against the input's and
  // marked from where a machine would run it differently and, under the
  // exact rules, on the blocks the rules changed. Escape stops the drawing.
  void SetToolpathShown(bool shown);
  bool ToolpathShown() const;
  QAction* toolpathAction() const { return toolpathAction_; }

 private:
  frmView();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:

  // Traces anew what is shown now, when the compare view is on.
  void StartCompare();
  // What the box of an absent program says, in the compare view or not.
  void SayAbsent();
  // Draws anew the programs shown, when the toolpath is on.
  void StartToolpaths();

  QGroupBox* Frame1;
  QLabel* lblViewIn;
  ProgramView* txtViewIn;
  QLabel* lblViewOut;
  ProgramView* txtViewOut;
  ToolpathPane* picViewIn;
  ToolpathPane* picViewOut;
  PaneFollower* follower_;
  QAction* compareAction_;
  QAction* toolpathAction_;
  CompareLabels* compare_ = nullptr;
  std::optional<ConversionSettings> conversion_;
  std::filesystem::path shownInput_;
  std::filesystem::path shownOutput_;
  QString absentInput_;  // the program that is not there, for each box; empty when there is one
  QString absentOutput_;
};

}  // namespace trelvane
