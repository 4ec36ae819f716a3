/*
 * Converts between engine bytes, Qt strings and file system paths, with one set of path functions
 * for Windows and another for other systems. On Windows paths are wide strings and file names
 * travel as UTF-8. Elsewhere paths are byte strings, file names stay their raw bytes, and QFile's
 * name codec is used only for the QString a window keeps.
 */
#include "ui/qt_text.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace trelvane {

QString TextForDisplay(std::string_view bytes) {
  const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Any byte that is not valid UTF-8 sets the error, and then the whole input is taken as Latin-1:
  // "caf" followed by byte 0xE9 shows as "café".
  QString text = utf8.decode(view);
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(view);
}

std::string TextBytes(const QString& text) {
  return text.toStdString();
}

QString DisplayPath(const std::filesystem::path& path) {
  return QDir::toNativeSeparators(PathText(path));
}

std::string NativeNameBytes(const QByteArray& name) {
  return name.toStdString();
}

QString NativeNameText(const QByteArray& name) {
  return TextForDisplay(std::string_view(name.constData(), static_cast<size_t>(name.size())));
}

#ifdef _WIN32

QString PathText(const std::filesystem::path& path) {
  return QString::fromStdWString(path.native());
}

// Qt holds "C:/work/in"; the path takes Windows' separators ("C:\work\in"),
// so the engine's messages name a folder as Windows and DisplayPath do.
std::filesystem::path TextPath(const QString& text) {
  return std::filesystem::path(text.toStdWString()).make_preferred();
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

QByteArray NativeName(const std::filesystem::path& name) {
  return QByteArray::fromStdString(name.native());
}

std::filesystem::path NativeNamePath(const QByteArray& name) {
  return std::filesystem::path(name.toStdString());
}

#endif

}  // namespace trelvane
