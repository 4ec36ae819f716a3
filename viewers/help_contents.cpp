/*
 * Handles Help > Contents by trying two routes in order: the launcher's startProgram on
 * "winhelp.exe" with help.hlp, then its openUrl on the HTML guide. When both fail, a warning box
 * names the guide and gives the reason. System() wires the launcher to QProcess and
 * QDesktopServices, and a test can pass its own callbacks instead.
 */
#include "viewers/help_contents.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>

#include <system_error>

#include "ui/qt_text.h"

namespace trelvane {

HelpLauncher HelpLauncher::System() {
  HelpLauncher launcher;
  launcher.startProgram = [](const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
  };
  launcher.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return launcher;
}

std::filesystem::path HelpFilePath(const std::filesystem::path& appFolder) {
  return appFolder / "help.hlp";
}

std::filesystem::path HelpDocumentPath(const std::filesystem::path& appFolder) {
  return appFolder / kHelpDocumentName;
}

HelpShown ShowHelpContents(QWidget* parent, const std::filesystem::path& appFolder,
                           const HelpLauncher& launcher) {
  // The path goes as one argument, never through a shell, so a folder with
  // blanks in its name needs no quotes.
  if (launcher.startProgram &&
      launcher.startProgram("winhelp.exe", {DisplayPath(HelpFilePath(appFolder))})) {
    return HelpShown::HelpViewer;
  }

  const std::filesystem::path guide = HelpDocumentPath(appFolder);
  std::error_code error;
  // The error_code overload keeps a permission or I/O error from throwing. Such an error reads as
  // not present, so it gives the "does not exist" reason.
  const bool present = std::filesystem::is_regular_file(guide, error);
  QString reason;
  if (!present) {
    reason = "The file does not exist.";
  } else if (launcher.openUrl &&
             launcher.openUrl(QUrl::fromLocalFile(PathText(guide)))) {
    return HelpShown::UserGuide;
  } else {
    reason = "No program to show it could be started.";
  }
  // Reached only when the guide is missing or openUrl is empty or fails. An empty startProgram
  // counts the same as a failed start.
  QMessageBox::warning(parent, "Help",
                       "The help viewer \"winhelp.exe\" cannot be started, and the user's guide "
                       "cannot be shown either.\n\n\"" + DisplayPath(guide) + "\": " + reason);
  return HelpShown::Nothing;
}

}  // namespace trelvane
