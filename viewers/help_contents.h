#pragma once

// Help > Contents: the platform's help viewer on "help.hlp" beside the
// program, and where there is none (every Linux desktop), Trelvane's own
// user's guide in the desktop's default viewer.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <functional>

class QWidget;

namespace trelvane {

// The user's guide that the build puts beside the program.
inline constexpr const char* kHelpDocumentName = "trelvane-help.html";

// The two ways of starting a help viewer, so a test can watch the choices
// without starting anything. Both say whether the start succeeded.
struct HelpLauncher {
  // Starts `program` with `arguments` as a separate process, without a shell
  // and without waiting for it.
  std::function<bool(const QString& program, const QStringList& arguments)> startProgram;
  // Opens `url` with the desktop's default viewer.
  std::function<bool(const QUrl& url)> openUrl;

  // QProcess::startDetached and QDesktopServices::openUrl.
  static HelpLauncher System();
};

// "help.hlp" in `appFolder`, where the help file is recorded.
std::filesystem::path HelpFilePath(const std::filesystem::path& appFolder);

// The user's guide in `appFolder`.
std::filesystem::path HelpDocumentPath(const std::filesystem::path& appFolder);

enum class HelpShown { HelpViewer, UserGuide, Nothing };

// Starts "winhelp.exe" on the help file and goes on at once. When that cannot
// start, opens the user's guide with the default viewer. When neither works
// (or the guide is missing), a message box over `parent` says so and names the
// file. Each call starts anew.
HelpShown ShowHelpContents(QWidget* parent, const std::filesystem::path& appFolder,
                           const HelpLauncher& launcher = HelpLauncher::System());

}  // namespace trelvane
