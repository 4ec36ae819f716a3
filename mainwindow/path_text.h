#pragma once

// Paths cross between the window (QString) and the engine (std::filesystem)
// here and nowhere else, so a file name with bytes outside the locale's
// character set still names the same file on both sides.

#include <QByteArray>
#include <QString>
#include <filesystem>

namespace trelvane {

// The QString a user sees for a path.
QString PathText(const std::filesystem::path& path);

// The file system path a QString names.
std::filesystem::path TextPath(const QString& text);

// A file name exactly as the file system holds it (bytes on POSIX).
QByteArray NativeName(const std::filesystem::path& name);

// The path of a name held as NativeName gives it.
std::filesystem::path NativeNamePath(const QByteArray& name);

}  // namespace trelvane
