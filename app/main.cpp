#include <QApplication>

#include "engine/app_folder.h"
#include "mainwindow/frm_post.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Trelvane"));
  trelvane::FrmPost window(trelvane::AppFolder(argc > 0 ? argv[0] : nullptr));
  window.show();
  return QApplication::exec();
}
