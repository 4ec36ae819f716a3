// GoogleTest main for the window tests: one QApplication for the whole run,
// on the offscreen platform unless the caller chose another.

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
#ifdef _WIN32
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    // The offscreen platform has no Windows theme: Qt's bare 12-point
    // fallback would stand in for the 9-point message font a Windows
    // desktop gives at 100 %, and FreeType would hint every advance to
    // whole pixels. The tests run in the font the screen plans were fitted
    // to, DejaVu Sans at 9 points (Segoe UI is not in the font folder),
    // hinted as a Linux desktop hints it, so the plans' pixels hold as they
    // do there; larger sizes and a wider font are the caption tests' cases.
    QFont font(QStringLiteral("DejaVu Sans"), 9);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    QApplication::setFont(font);
  }
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
