// SPDX-License-Identifier: GPL-3.0-or-later
// The process as the disk sees it: where it was started from (the program's folder, which a
// test may replace), who runs it on which host, and the instance it is.
#include "disk_internal.h"
#include "io.h"
#include "ui.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

QString argv0;
QString projectDirOverride;

}  // namespace

int RuntimeInitConsole(int argc, char** argv) {
    argv0 = argc > 0 && argv[0] ? QString::fromLocal8Bit(argv[0]) : QString();
#ifdef SIGXFSZ
    // A file-size limit fails the write, as a full disk does, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return 0;
}

static int copyPath(const QString& s, char* out) {
    QByteArray b = s.toUtf8();
    if (static_cast<std::size_t>(b.size()) >= kMaxPathname) {
        out[0] = '\0';
        return -1;
    }
    std::memcpy(out, b.constData(), static_cast<std::size_t>(b.size()) + 1);
    return 0;
}

void GetUserAndHost(char (&user)[64], char (&host)[64]) {
    QByteArray u = qgetenv("USER");
#ifdef Q_OS_UNIX
    if (const passwd* pw = ::getpwuid(::geteuid())) u = pw->pw_name;
#endif
    QByteArray h = QSysInfo::machineHostName().toUtf8();
    std::snprintf(user, sizeof user, "%s", u.constData());
    std::snprintf(host, sizeof host, "%s", h.constData());
}

int ReadSecretLine(const char* prompt, char* out, std::size_t size) {
    if (!out || size == 0) return -1;
    out[0] = '\0';
    std::fputs(prompt ? prompt : "", stderr);
    std::fflush(stderr);
#ifdef Q_OS_UNIX
    // Not echoed where the input is a terminal; read as a line either way (a script's pipe).
    termios before{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &before) == 0;
    if (terminal) {
        termios quiet = before;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
#endif
    const bool got = std::fgets(out, static_cast<int>(size), stdin) != nullptr;
#ifdef Q_OS_UNIX
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
#endif
    std::fputc('\n', stderr);  // the line the answer was not shown on
    if (!got) return -1;
    std::size_t n = std::strlen(out);
    while (n && (out[n - 1] == '\n' || out[n - 1] == '\r')) out[--n] = '\0';
    return 0;
}

bool InstanceNameValid(const char* name) {
    if (!name) return false;
    std::size_t n = 0;
    for (; name[n]; ++n) {
        unsigned char c = static_cast<unsigned char>(name[n]);
        if (c >= 0x80 || n >= 64 || (!std::isalnum(c) && c != '-' && c != '_')) return false;
    }
    return n > 0;
}

const char* InstanceName() {
    static char name[65];
    const char* v = std::getenv("PAVRO_INSTANCE");
    std::snprintf(name, sizeof name, "%s", v && InstanceNameValid(v) ? v : "");
    return name;
}

int GetProjectDir(char* directory) { return copyPath(platform::projectDir(), directory); }

int MakePathname(const char* directory, const char* name, char* path) {
    QString dir = QString::fromUtf8(directory ? directory : "");
    QString joined = dir.isEmpty() ? QString::fromUtf8(name) : QDir(dir).filePath(QString::fromUtf8(name));
    return copyPath(QDir::toNativeSeparators(joined), path);
}

int ProgramFolderPath(const char* given, char* path) {
    char dir[kMaxPathname];
    if (GetProjectDir(dir) != 0) return -1;
    return MakePathname(dir, given, path);
}

namespace platform {

const QString& startPath() { return argv0; }

// The folder of the path the program was started by, made absolute, links not resolved.
QString programDir() {
    const QString& arg0 = startPath();
    if (arg0.contains('/') || arg0.contains(QDir::separator())) {
        QFileInfo info(QDir::current(), arg0);
        return QDir::cleanPath(info.absolutePath());
    }
    QString found = QStandardPaths::findExecutable(arg0);
    if (!found.isEmpty()) return QFileInfo(found).absolutePath();
    return QCoreApplication::applicationDirPath();
}

QString projectDir() {
    static const QString started = programDir();
    return projectDirOverride.isEmpty() ? started : projectDirOverride;
}

void setProjectDirOverride(const QString& dir) { projectDirOverride = dir; }

}  // namespace platform
