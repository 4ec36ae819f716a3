#pragma once

// Which "drives" the drive lists offer. Windows has drive letters; elsewhere
// the roots of the mounted file systems stand in for them, leaving out the
// system's own pseudo file systems that nobody keeps part programs on.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace trelvane {

// One mounted file system as the platform reports it.
struct MountedVolume {
  QString rootPath;          // "/", "/media/usb", "C:/"
  QByteArray device;         // "/dev/sdb1", "server:/export"
  QByteArray fileSystemType; // "ext4", "nfs4", "proc"
};

// The roots a workshop user would browse, "/" first, then by name. The root
// of the working folder's file system is always among them.
QStringList BrowsableRoots(const std::vector<MountedVolume>& volumes, const QString& workingRoot);

// The roots of this machine: drive letters on Windows, mounted file systems elsewhere.
QStringList SystemDriveRoots(const QString& workingFolder);

// The root among `roots` that holds `folder`: the longest that is a prefix of it.
QString RootOf(const QString& folder, const QStringList& roots);

// Where a folder list goes when its drive is chosen: the working folder when
// it lies on that drive (the platform's current folder there), else the root.
QString DriveStartFolder(const QString& root, const QString& workingFolder, const QStringList& roots);

}  // namespace trelvane
