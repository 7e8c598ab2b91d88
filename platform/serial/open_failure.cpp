// SPDX-License-Identifier: GPL-3.0-or-later
// Why a serial device could not be opened, on stderr: missing, not this user's to open (and the
// group to join), or held by another process, named as far as this user may see it (for a
// pavro its instance and program folder).
#include "serial_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QStringList>

#include <cstdio>

#include <unistd.h>

namespace {

QByteArray readProc(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A pavro's instance and folder, from its environment and the path it was started by.
std::string describe(const QString& pid) {
    QByteArray comm = readProc("/proc/" + pid + "/comm").trimmed();
    std::string text = comm.isEmpty() ? "a program" : comm.toStdString();
    text += " (process " + pid.toStdString();
    if (comm == "pavro") {
        for (const QByteArray& e : readProc("/proc/" + pid + "/environ").split('\0'))
            if (e.startsWith("PAVRO_INSTANCE=") && e.size() > 15) text += ", instance " + e.mid(15).toStdString();
        QByteArray argv0 = readProc("/proc/" + pid + "/cmdline").split('\0').value(0);
        QString cwd = QFile::symLinkTarget("/proc/" + pid + "/cwd");
        if (argv0.contains('/') && !cwd.isEmpty())
            text += ", folder " + QFileInfo(QDir(cwd), QString::fromLocal8Bit(argv0)).absolutePath().toStdString();
    }
    return text + ")";
}

}  // namespace

std::string platform::portHolder(const QString& device) {
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty()) return "";
    const QString self = QString::number(::getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // A pavro first: a simulator or a terminal program may keep the device open beside it.
    std::string other;
    for (const QString& pid : pids) {
        bool number = false;
        pid.toLongLong(&number);
        if (!number || pid == self) continue;
        QDir fds("/proc/" + pid + "/fd");
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(fds.filePath(fd)) != target) continue;
            if (readProc("/proc/" + pid + "/comm").trimmed() == "pavro") return describe(pid);
            if (other.empty()) other = describe(pid);
            break;
        }
    }
    return other;
}

// One line on stderr naming the device and the system's reason, and for a permission
// problem the group that owns the device.
std::string platform::reportOpenFailure(const QString& device, const QSerialPort* sp, bool held) {
    QFileInfo info(device);
    QByteArray dev = device.toLocal8Bit();
    // Another pavro (or any program) on the same device: named, whatever Qt made of it.
    std::string holder = held || (sp && sp->error() == QSerialPort::PermissionError)
                             ? portHolder(device)
                             : std::string();
    std::string reason;
    QByteArray why = sp ? sp->errorString().toLocal8Bit() : QByteArray("unknown error");
    if (held || !holder.empty()) {
        reason = "it is in use by " + (holder.empty() ? std::string("another process") : holder);
    } else if (!info.exists()) {
        reason = "no such device";
    } else if (sp && sp->error() == QSerialPort::PermissionError) {
        QByteArray group = QFileInfo(info.canonicalFilePath()).group().toLocal8Bit();
        reason = why.toStdString() + " (the device belongs to group '" + group.toStdString() +
                 "'; join it, then log in again)";
    } else {
        reason = why.toStdString();
    }
    std::fprintf(stderr, "pavro: cannot open serial device %s: %s\n", dev.constData(), reason.c_str());
    return reason;
}
