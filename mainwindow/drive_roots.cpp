/*
 * On Windows the roots are QDir's drive letters. Elsewhere each valid, ready mount that is a
 * directory becomes a MountedVolume, and BrowsableRoots filters the list. It keeps "/", the
 * working folder's root and device- or network-backed volumes outside the system's places, sorted
 * "/" first. RootOf picks the longest root that holds a folder, and DriveStartFolder uses it to
 * decide where choosing a drive leads.
 */
#include "mainwindow/drive_roots.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>

namespace trelvane {
namespace {

#ifdef _WIN32
// Used only for roots ending in '/', so on Windows "c:/x" lies on "C:/"; IsUnder itself always
// compares case-sensitively.
constexpr Qt::CaseSensitivity kDriveCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kDriveCase = Qt::CaseSensitive;
#endif

// Matches whole path parts: "/media/usb" holds "/media/usb/x" but not "/media/usb2"; "/" holds
// every absolute path.
bool IsUnder(const QString& path, const QString& folder) {
  if (folder == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
  return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Mount points the system keeps for itself (kernel interfaces, boot files,
// runtime state, packaged applications).
bool IsSystemPlace(const QString& root) {
  // Checked before the list, where "/run" would otherwise exclude it.
  if (root.startsWith(QLatin1String("/run/media/"))) return false;  // removable media on some desktops
  static const char* const kSystem[] = {"/proc", "/sys", "/dev", "/run", "/boot", "/snap", "/var/lib", "/tmp"};
  for (const char* place : kSystem) {
    if (IsUnder(root, QLatin1String(place))) return true;
  }
  return false;
}

bool IsNetworkFileSystem(const QByteArray& type) {
  static const char* const kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p"};
  return std::any_of(std::begin(kNetwork), std::end(kNetwork),
                     [&](const char* name) { return type == name; });
}

}  // namespace

QStringList BrowsableRoots(const std::vector<MountedVolume>& volumes, const QString& workingRoot) {
  QStringList roots;
  // Added first and unfiltered, so it stays even under a system place; a later equal root is
  // skipped by contains.
  if (!workingRoot.isEmpty()) roots << workingRoot;
  for (const MountedVolume& volume : volumes) {
    const QString& root = volume.rootPath;
    // "/" is always kept; squashfs is left out even when its device is under /dev/.
    bool wanted = root == QLatin1String("/") ||
                  (!IsSystemPlace(root) &&
                   (volume.device.startsWith("/dev/") || IsNetworkFileSystem(volume.fileSystemType)) &&
                   volume.fileSystemType != "squashfs");
    if (wanted && !roots.contains(root)) roots << root;
  }
  std::sort(roots.begin(), roots.end(), [](const QString& a, const QString& b) {
    // "/" sorts before every other root; the rest compare without regard to case.
    if ((a == QLatin1String("/")) != (b == QLatin1String("/"))) return a == QLatin1String("/");
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  return roots;
}

QStringList SystemDriveRoots([[maybe_unused]] const QString& workingFolder) {  // every drive on Windows
#ifdef _WIN32
  QStringList roots;
  for (const QFileInfo& drive : QDir::drives()) roots << drive.absoluteFilePath();
  return roots;
#else
  std::vector<MountedVolume> volumes;
  for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
    if (!storage.isValid() || !storage.isReady()) continue;
    // Single files bound into place (as containers do) are not drives.
    if (!QFileInfo(storage.rootPath()).isDir()) continue;
    volumes.push_back({storage.rootPath(), storage.device(), storage.fileSystemType()});
  }
  return BrowsableRoots(volumes, QStorageInfo(workingFolder).rootPath());
#endif
}

QString RootOf(const QString& folder, const QStringList& roots) {
  QString best;
  for (const QString& root : roots) {
    // "/" and "C:/" end in the separator already; other mount points do not.
    bool holds = root.endsWith(QLatin1Char('/'))
                     ? (folder + QLatin1Char('/')).startsWith(root, kDriveCase)
                     : IsUnder(folder, root);
    // The longest holder wins: for "/media/usb/x" both "/" and "/media/usb" hold it, and
    // "/media/usb" is chosen. The result is empty when no root holds the folder.
    if (holds && root.size() > best.size()) best = root;
  }
  return best;
}

QString DriveStartFolder(const QString& root, const QString& workingFolder, const QStringList& roots) {
  // With working folder "/home/u", root "/" gives "/home/u" and root "/media/usb" gives
  // "/media/usb".
  return RootOf(workingFolder, roots) == root ? workingFolder : root;
}

}  // namespace trelvane
