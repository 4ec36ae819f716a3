/*
 * Turns the engine's raw bytes and filesystem paths into QStrings for the viewer windows. Bytes
 * are decoded as UTF-8 when that succeeds, and as Latin-1 otherwise.
 */
#include "viewers/display_text.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace trelvane {

QString TextForDisplay(const std::string& bytes) {
  const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(view);
  if (!utf8.hasError()) return text;
  // Any UTF-8 error drops the decoded text. Latin-1 maps every byte to exactly one character
  // instead.
  return QString::fromLatin1(view);
}

QString DisplayPath(const std::filesystem::path& path) {
  return QDir::toNativeSeparators(QFile::decodeName(path.c_str()));
}

}  // namespace trelvane
