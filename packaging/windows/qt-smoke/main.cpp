/*
 * Opens a small window of common widgets whose texts hold non-ASCII characters, then prints the
 * platform plugin's name and runs the event loop until the window closes.
 */
#include <cstdio>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Qt smoke: Größe ±0,5 mm"));
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("Qt %1, style %2: Fräse, Ø 6 mm, 120 °")
                                   .arg(QLatin1String(qVersion()), app.style()->name())));
  auto* formats = new QComboBox;
  formats->addItems({QStringLiteral("Kavrel"), QStringLiteral("Fanuc"), QStringLiteral("Siemens")});
  layout->addWidget(formats);
  auto* list = new QListWidget;
  list->addItems({QStringLiteral("contour.tap"), QStringLiteral("pocket.tap"), QStringLiteral("finish3d.tap")});
  layout->addWidget(list);
  layout->addWidget(new QPushButton(QStringLiteral("Convert")));
  window.resize(480, 360);
  window.show();
  // stdout is flushed at once so the platform line is written now rather than held in a buffer
  // while the event loop runs.
  std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
  std::fflush(stdout);
  return QApplication::exec();
}
