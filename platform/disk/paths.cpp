// SPDX-License-Identifier: GPL-3.0-or-later
// Files by their path: locks, links, the durable write (a new file beside, synced, renamed),
// the whole append, and what a path is (size, age, writable, the same file).
#include "io.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

int FileLockedElsewhere(const char* path) {
    if (!path) return 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return 0;
    int held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // releases it where it was taken here
    return held ? 1 : 0;
}

int TruncateFile(const char* path, long long size) {
    if (!path || size < 0) return -1;
    return ::truncate(path, static_cast<off_t>(size)) == 0 ? 0 : -1;
}

int RenameFile(const char* oldPath, const char* newPath) {
    if (!oldPath || !newPath) return -1;
    return std::rename(oldPath, newPath) == 0 ? 0 : -1;  // replaces the target in one step
}

int MakeFileFolder(const char* path) {
    if (!path || !*path) return -1;
    QString dir = QFileInfo(QString::fromUtf8(path)).absolutePath();
    return QDir().mkpath(dir) ? 0 : -1;
}

int ResolveLink(const char* path, char* target) {
    if (!path || !*path) return -1;
    std::error_code ec;
    std::filesystem::path p(path);
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(p, ec); ++hops) {
        std::filesystem::path next = std::filesystem::read_symlink(p, ec);
        if (ec) return -1;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    std::string s = p.lexically_normal().string();
    if (s.size() >= kMaxPathname) return -1;
    std::memcpy(target, s.c_str(), s.size() + 1);
    return 0;
}

#ifdef Q_OS_UNIX
// The file's (or folder's) data and entry on the device; 0 on success.
static int syncPath(const char* path, int flags) {
    int fd = ::open(path, flags | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = ::fsync(fd);
    ::close(fd);
    return r == 0 ? 0 : -1;
}
#endif

int SyncFile(const char* path) {
#ifdef Q_OS_UNIX
    return path ? syncPath(path, O_RDONLY) : -1;
#else
    return path ? 0 : -1;
#endif
}

int ReplaceFileDurably(const char* newPath, const char* path) {
    if (!newPath || !path) return -1;
#ifdef Q_OS_UNIX
    if (syncPath(newPath, O_RDONLY) != 0) return -1;
    struct stat old;
    if (::stat(path, &old) == 0) {
        struct stat made;
        if (::stat(newPath, &made) != 0) return -1;
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::chown(newPath, old.st_uid, old.st_gid) != 0)
            return kReplaceKeepsOwner;
        if (::chmod(newPath, old.st_mode & 07777) != 0) return -1;
    }
    if (std::rename(newPath, path) != 0) return -1;
    std::string dir = std::filesystem::path(path).parent_path().string();
    syncPath(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);  // the new entry, on the device
    return 0;
#else
    return RenameFile(newPath, path);
#endif
}

// The mode a new file gets from this process's umask (read without changing it, so no other
// thread's file is made meanwhile under another).
static mode_t newFileMode(bool privateFile) {
    if (privateFile) return 0600;
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) mask = static_cast<mode_t>(line.mid(6).trimmed().toUInt(nullptr, 8));
    return 0666 & ~mask;
}

// Writes the whole of `data` into a new file beside `target` under a random name, made with
// O_EXCL (never an entry someone planted); its name into `made`. 1 when it could not be made,
// -1 when the data did not all reach it.
static int writeBeside(const std::string& target, const char* data, std::size_t size, bool privateFile,
                       std::string* made) {
    std::string name = target + ".XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return 1;
    *made = name;
    bool ok = ::fchmod(fd, newFileMode(privateFile)) == 0;
    for (std::size_t done = 0; ok && done < size;) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    return ok ? 0 : -1;
}

// Writes the whole of `data` into the file `path` in place (mode 0600 when private); 1 when it
// could not be opened, -1 when the data did not all reach it.
static int writeNew(const QString& path, const char* data, std::size_t size, bool privateFile) {
    QFile f(path);
    QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    bool made = privateFile ? f.open(QIODevice::WriteOnly | QIODevice::Truncate, own)
                            : f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!made) return 1;
    bool ok = f.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size) && f.flush();
    f.close();
    return ok && f.error() == QFileDevice::NoError ? 0 : -1;
}

int AppendFileWhole(const char* path, const char* data, std::size_t size) {
    if (!path || !data) return -1;
#ifdef Q_OS_UNIX
    // Appended to the file that is there, never through a link; made anew with O_EXCL.
    int fd = ::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st;
    off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    ssize_t n = ::write(fd, data, size);
    // A write cut short (a full disk) is taken back: the file never ends in half a line.
    if (n != static_cast<ssize_t>(size) && n > 0 && before >= 0 && ::ftruncate(fd, before) != 0) n = -1;
    ::close(fd);
    return n == static_cast<ssize_t>(size) ? 0 : -1;
#else
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return -1;
    return f.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size) ? 0 : -1;
#endif
}

int FileReadableByOthers(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && (st.st_mode & S_IROTH) ? 1 : 0;
}

int EntryExists(const char* path) {
    struct stat st;
    return path && ::lstat(path, &st) == 0 ? 1 : 0;
}

int WriteFileDurably(const char* path, const char* data, std::size_t size, bool privateFile, bool followLink) {
    char target[kMaxPathname];
    if (!path || !data) return -1;
    struct stat st;
    if (!followLink && ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    if (ResolveLink(path, target) != 0) return -1;
    QString file = QString::fromUtf8(target);
    std::string beside;
    int made = writeBeside(target, data, size, privateFile, &beside);
    if (made == 0) {
        int r = ReplaceFileDurably(beside.c_str(), target);
        if (r == 0 && privateFile) QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (r == 0) return 0;
        ::unlink(beside.c_str());
        if (r != kReplaceKeepsOwner) return -1;
    } else if (made < 0) {
        ::unlink(beside.c_str());
        return -1;
    }
    // No new file beside it, or its owner not to be kept: written in place.
    if (writeNew(file, data, size, privateFile) != 0) return -1;
    return SyncFile(target);
}

int DeleteFile(const char* path) { return path && QFile::remove(QString::fromUtf8(path)) ? 0 : -1; }

long long GetFileModified(const char* path) {
    QFileInfo info(QString::fromUtf8(path ? path : ""));
    return path && *path && info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
}

int GetFileInfo(const char* path, long long* size) {
    QFileInfo info(QString::fromUtf8(path ? path : ""));
    bool exists = path && *path && info.exists() && !info.isDir();
    if (size) *size = exists ? info.size() : 0;
    return exists ? 1 : 0;
}

int FileWritable(const char* path, char* reason, std::size_t size) {
    auto say = [&](const char* why) {
        if (size) std::snprintf(reason, size, "%s", why);
        return 0;
    };
    if (!path || !*path) return say("no file name");
    QFileInfo info(QString::fromUtf8(path));
    if (info.isDir()) return say("it is a folder");
    QByteArray target = (info.exists() ? info.absoluteFilePath() : info.absolutePath()).toUtf8();
    if (::access(target.constData(), W_OK) != 0) return say(std::strerror(errno));
    if (size) reason[0] = '\0';
    return 1;
}

int SameFile(const char* a, const char* b) {
    if (!a || !b || !*a || !*b) return 0;
    QString ca = QFileInfo(QString::fromUtf8(a)).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(QString::fromUtf8(b)).canonicalFilePath() ? 1 : 0;
}
