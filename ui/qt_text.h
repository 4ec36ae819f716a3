#pragma once

// The one place where the engine's bytes and paths meet the window's QString.
// Every Qt file turns bytes, typed text, paths and file names into one another
// here and nowhere else, so a file name that is not valid UTF-8 reads the same
// in a file list, a progress label and every message, and still names the
// same file on both sides.

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

namespace trelvane {

// --- Bytes and text ---------------------------------------------------------

// Shows bytes from the engine (a program, a template, a message, a file name,
// a system error): UTF-8 when they are valid UTF-8, otherwise one character
// per byte (Latin-1), so no byte is ever dropped.
QString TextForDisplay(std::string_view bytes);

// The bytes the engine gets for text the user typed (a model name, a Modify
// field): UTF-8, as a workshop's other tools write it.
std::string TextBytes(const QString& text);

// --- Paths --------------------------------------------------------------------

// The QString the window keeps for a folder or file path.
QString PathText(const std::filesystem::path& path);

// The file system path such a QString names.
std::filesystem::path TextPath(const QString& text);

// A path shown in a message, with the user's platform's separators.
QString DisplayPath(const std::filesystem::path& path);

// --- File names in the lists ----------------------------------------------------

// A file name exactly as the file system holds it (bytes on POSIX).
QByteArray NativeName(const std::filesystem::path& name);

// The path of a name held as NativeName gives it.
std::filesystem::path NativeNamePath(const QByteArray& name);

// The engine's bytes of a name held as NativeName gives it: what an Entry holds.
std::string NativeNameBytes(const QByteArray& name);

// How a list shows a name held as NativeName gives it, by the same rule as
// TextForDisplay, so the list and the messages name a program alike.
QString NativeNameText(const QByteArray& name);

}  // namespace trelvane
