#include <cstring>
#include <iostream>

#include <QApplication>

#include "files/app_folder.h"
#include "conversion/version.h"
#include "mainwindow/frm_post.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so scripts and package checks can ask on a
  // machine with no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "trelvane " << trelvane::kVersion << '\n';
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Trelvane"));
  trelvane::frmPost window(trelvane::AppFolder(argc > 0 ? argv[0] : nullptr));
  window.show();
  return QApplication::exec();
}
