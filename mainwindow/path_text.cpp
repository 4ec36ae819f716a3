/*
 * Converts paths between QString and std::filesystem::path, with the build chosen by platform: on
 * Windows through wide strings, with NativeName giving UTF-8; elsewhere through QFile's file-name
 * encoding, with NativeName giving the path's own bytes.
 */
#include "mainwindow/path_text.h"

#include <QFile>

namespace trelvane {

#ifdef _WIN32

QString PathText(const std::filesystem::path& path) {
  return QString::fromStdWString(path.native());
}

std::filesystem::path TextPath(const QString& text) {
  return std::filesystem::path(text.toStdWString());
}

QByteArray NativeName(const std::filesystem::path& name) {
  return PathText(name).toUtf8();
}

std::filesystem::path NativeNamePath(const QByteArray& name) {
  return TextPath(QString::fromUtf8(name));
}

#else

QString PathText(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

std::filesystem::path TextPath(const QString& text) {
  return std::filesystem::path(QFile::encodeName(text).toStdString());
}

// The bytes pass as they are, with no decoding, so a name that is not valid in the locale's
// encoding comes back unchanged.
QByteArray NativeName(const std::filesystem::path& name) {
  return QByteArray::fromStdString(name.native());
}

std::filesystem::path NativeNamePath(const QByteArray& name) {
  return std::filesystem::path(name.toStdString());
}

#endif

}  // namespace trelvane
