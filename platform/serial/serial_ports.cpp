// SPDX-License-Identifier: GPL-3.0-or-later
// Port numbers and the devices they stand for.
#include "disk_internal.h"
#include "io.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Maps a port number to a path. On Unix a file or link named comN in the project's ports folder
// comes first. Otherwise ports 1 to 32 are /dev/ttyS0 to ttyS31, 33 to 64 are /dev/ttyUSB0 to
// ttyUSB31, and 65 and up are /dev/ttyACMn. For example, port 40 gives /dev/ttyUSB7.
int ComPortDevice(int port, char* device, std::size_t size) {
    if (port < 1 || port > kMaxPort) return kRs232BadPort;
    QString path;
#ifdef Q_OS_WIN
    path = QStringLiteral("COM%1").arg(port);
#else
    QString link = QDir(platform::projectDir()).filePath(QStringLiteral("ports/com%1").arg(port));
    QFileInfo li(link);
    // isSymLink as well as exists: a link whose target is gone still names the port, so the device
    // is found through it when it comes back.
    if (li.isSymLink() || li.exists())
        path = link;
    else if (port <= 32)
        path = QStringLiteral("/dev/ttyS%1").arg(port - 1);
    else if (port <= 64)
        path = QStringLiteral("/dev/ttyUSB%1").arg(port - 33);
    else
        path = QStringLiteral("/dev/ttyACM%1").arg(port - 65);
#endif
    QByteArray b = path.toUtf8();
    // With no buffer, the call only checks the port number.
    if (!device || size == 0) return 0;
    // Too long a path is cut to size - 1 bytes. With size 8, "/dev/ttyS0" becomes "/dev/tt".
    std::size_t n = static_cast<std::size_t>(b.size()) < size ? static_cast<std::size_t>(b.size()) : size - 1;
    std::memcpy(device, b.constData(), n);
    device[n] = '\0';
    return 0;
}

int ComPortInfoOf(int port, ComPortInfo* info) {
    if (int r = ComPortDevice(port, info->device, sizeof info->device); r != 0) return r;
    QFileInfo fi(QString::fromUtf8(info->device));
    info->exists = fi.exists();
#ifdef Q_OS_UNIX
    // access() checks read and write for the real user id, so mayOpen says whether this user could
    // open the device now.
    info->mayOpen = info->exists && ::access(info->device, R_OK | W_OK) == 0;
#else
    info->mayOpen = info->exists;
#endif
    // The group of the device the link leads to, not of the link itself. It stays empty when
    // nothing is there.
    QByteArray g = info->exists ? QFileInfo(fi.canonicalFilePath()).group().toUtf8() : QByteArray();
    std::size_t n = std::min(static_cast<std::size_t>(g.size()), sizeof info->group - 1);
    std::memcpy(info->group, g.constData(), n);
    info->group[n] = '\0';
    return 0;
}
