#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include <QApplication>

#include "files/app_folder.h"
#include "shop/version.h"
#include "mainwindow/frm_post.h"
#include "mainwindow/given_files.h"
#include "ui/qt_text.h"

namespace {

constexpr const char* kUsage =
    "usage: trelvane [--version] [FILE...]\n"
    "Opens Trelvane's window. \".tap\" programs given come selected on the input side, \".ncd\"\n"
    "programs on the output side, each in its folder; a folder opens on the input side.\n";

// The arguments left once Qt has taken its own options (-platform ...) out.
std::vector<std::filesystem::path> Arguments(int argc, char** argv) {
  std::vector<std::filesystem::path> arguments;
#ifdef _WIN32
  // Windows hands a program its arguments as UTF-16; argv has lost what the
  // code page cannot hold.
  (void)argc;
  (void)argv;
  const QStringList texts = QCoreApplication::arguments();
  for (qsizetype i = 1; i < texts.size(); ++i) arguments.push_back(trelvane::TextPath(texts[i]));
#else
  // A file name is bytes: taken as they are, one that is not UTF-8 still names its file.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
#endif
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so scripts and package checks can ask on a
  // machine with no display.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "trelvane " << trelvane::kVersion << '\n';
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Trelvane"));
  std::vector<std::filesystem::path> unknown;
  const std::vector<std::filesystem::path> given = trelvane::GivenPaths(Arguments(argc, argv), unknown);
  for (const std::filesystem::path& option : unknown) {
    std::cerr << "trelvane: not an option of the window, left alone: " << option.string() << '\n';
  }
  trelvane::frmPost window(trelvane::AppFolder(argc > 0 ? argv[0] : nullptr));
  window.show();
  // "Open with" from a file manager, or files named by hand.
  window.OpenGivenFiles(given);
  return QApplication::exec();
}
