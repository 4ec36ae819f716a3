#pragma once

// The input and output viewer: one ".tap" program above one ".ncd" program,
// read-only, line for line as they stand on disk.

#include <QWidget>

#include <filesystem>
#include <vector>

#include "engine/entry.h"
#include "engine/view_text.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;

namespace trelvane {

class frmView : public QWidget {
  Q_OBJECT

 public:
  // The viewer part of the View command: shows the viewer (creating it,
  // centred on the screen, when none is open; an open one comes to the
  // front), then reads the programs that LoadInputOutputView chooses from the
  // two lists and replaces both texts. A box whose program cannot be shown
  // stays empty and a message box names the file and the reason. The caller
  // then resets its own commands, lists and summary.
  static frmView* ShowFiles(const std::filesystem::path& inputFolder, const std::vector<Entry>& inputEntries,
                            const std::filesystem::path& outputFolder, const std::vector<Entry>& outputEntries);

  // Shows the viewer, creating it empty when none is open.
  static frmView* Open();

  // The open viewer, or null when none is open.
  static frmView* Current();

  // Replaces both texts with `view`, and reports the boxes that could not be filled.
  void Fill(const InputOutputView& view);

 private:
  frmView();

  QGroupBox* Frame1;
  QLabel* lblViewIn;
  QPlainTextEdit* txtViewIn;
  QLabel* lblViewOut;
  QPlainTextEdit* txtViewOut;
};

}  // namespace trelvane
