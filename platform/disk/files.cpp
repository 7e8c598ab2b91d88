// SPDX-License-Identifier: GPL-3.0-or-later
// Files by handle. Reads are buffered; every FmtFile is one unbuffered write, so a line that
// was written has reached the operating system even if the process is killed right after.
#include "format_internal.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t kReadChunk = 1 << 16;

struct FileRec {
    QFile file;
    // The text, a zero after it, and room for a reader of PeekFile to look 16 bytes past it.
    std::unique_ptr<char[]> buf{new char[kReadChunk + 17]()};
    std::size_t pos = 0;
    std::size_t len = 0;
    bool eof = false;

    // Makes at least n unread bytes available where the file has them.
    void ensure(std::size_t n) {
        n = std::min(n, kReadChunk);  // more than the buffer holds is never read ahead
        if (len - pos >= n || eof) return;
        std::memmove(buf.get(), buf.get() + pos, len - pos);
        len -= pos;
        pos = 0;
        while (len < n && !eof) {
            qint64 got = file.read(buf.get() + len, static_cast<qint64>(kReadChunk - len));
            if (got <= 0)
                eof = true;
            else
                len += static_cast<std::size_t>(got);
        }
        buf[len] = '\0';
    }
    // Drops read-ahead so the file position is where the reader stands (before a write).
    void dropReadAhead() {
        if (len > pos) file.seek(file.pos() - static_cast<qint64>(len - pos));
        pos = len = 0;
        eof = false;
        buf[0] = '\0';
    }
};

struct FileSource {
    FileRec* r;
    int peek() { return r->pos < r->len ? static_cast<unsigned char>(r->buf[r->pos]) : peekAt(0); }
    int peekAt(int k) {
        r->ensure(static_cast<std::size_t>(k) + 1);
        std::size_t at = r->pos + static_cast<std::size_t>(k);
        return at < r->len ? static_cast<unsigned char>(r->buf[at]) : -1;
    }
    void next() {
        if (r->pos < r->len)
            ++r->pos;
        else if (r->ensure(1), r->pos < r->len)
            ++r->pos;
    }
};

std::vector<std::unique_ptr<FileRec>> files;  // handle h is files[h - 1]

FileRec* record(int handle) {
    if (handle <= 0 || static_cast<std::size_t>(handle) > files.size()) return nullptr;
    return files[static_cast<std::size_t>(handle) - 1].get();
}

}  // namespace

static QByteArray fileError;  // FileErrorText's

const char* FileErrorText() { return fileError.constData(); }

int OpenFile(const char* path, int access, int action, int type) {
    if (!path || !*path) {
        fileError = "no file name";
        return -1;
    }
    auto rec = std::make_unique<FileRec>();
    rec->file.setFileName(QString::fromUtf8(path));
    QIODevice::OpenMode mode = QIODevice::Unbuffered;
    if (access == 1)
        mode |= QIODevice::ReadOnly;
    else if (access == 2)
        mode |= QIODevice::WriteOnly;
    else
        mode |= QIODevice::ReadWrite;
    if (access != 1) {
        if (action == 0)
            mode |= QIODevice::Truncate;
        else if (action == 1)
            mode |= QIODevice::Append;
        else if (action == 3)
            mode |= QIODevice::NewOnly;  // O_CREAT|O_EXCL: no entry of that name, no link followed
    }
    // Text mode matters for writing (line ends as the platform has them); the reader skips
    // carriage returns as blanks, so reads go untranslated, at full speed.
    if (type == 1 && access != 1) mode |= QIODevice::Text;
    if (QFileInfo(rec->file.fileName()).isDir()) {
        fileError = "it is a folder";
        return -1;
    }
    if (!rec->file.open(mode)) {
        fileError = rec->file.errorString().toUtf8();
        return -1;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i]) {
            files[i] = std::move(rec);
            return static_cast<int>(i) + 1;
        }
    }
    files.push_back(std::move(rec));
    return static_cast<int>(files.size());
}

int CloseFile(int handle) {
    FileRec* r = record(handle);
    if (!r) return -1;
    r->file.close();
    files[static_cast<std::size_t>(handle) - 1].reset();
    return 0;
}

long long SetFilePtr(int handle, long long offset, int origin) {
    FileRec* r = record(handle);
    if (!r || origin < 0 || origin > 2) return -1;
    long long here = r->file.pos() - static_cast<long long>(r->len - r->pos);
    if (origin == 1 && offset == 0) return here;
    long long target = offset + (origin == 0 ? 0 : origin == 1 ? here : r->file.size());
    if (target < 0) return -1;
    r->pos = r->len = 0;
    r->eof = false;
    r->buf[0] = '\0';
    return r->file.seek(target) ? target : -1;
}

int FmtFileV(int handle, const char* format, std::initializer_list<FmtArg> args) {
    FileRec* r = record(handle);
    if (!r) return -1;
    char small[512];
    fmtlang::Sink out{small, sizeof small, 0};
    fmtlang::format(out, format ? format : "", args.begin(), args.size());
    std::vector<char> big;
    const char* text = small;
    if (out.len >= sizeof small) {  // a long text: format again into room of its own
        big.resize(out.len + 1);
        fmtlang::Sink again{big.data(), big.size(), 0};
        fmtlang::format(again, format, args.begin(), args.size());
        text = big.data();
    }
    r->dropReadAhead();
    qint64 at = r->file.pos();
    qint64 n = r->file.write(text, static_cast<qint64>(out.len));
    if (n == static_cast<qint64>(out.len)) return static_cast<int>(n);
    // A full disk or a size limit cut the text short: take back what part of it was
    // written, so the file holds whole lines only.
    fileError = r->file.errorString().toUtf8();
    r->file.resize(at);
    return -1;
}

int WriteFileData(int handle, const char* data, std::size_t size) {
    FileRec* r = record(handle);
    if (!r || !data) return -1;
    r->dropReadAhead();
    qint64 at = r->file.pos();
    if (r->file.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size)) return 0;
    fileError = r->file.errorString().toUtf8();
    r->file.resize(at);
    return -1;
}

int ScanFileV(int handle, const char* format, std::initializer_list<ScanArg> targets) {
    FileRec* r = record(handle);
    if (!r) return -1;
    if (!format) format = "";
    if (fmtlang::plainReals(format)) {
        // Reading a recording: straight over the buffer, with room for any number it holds.
        r->ensure(4096);
        const char* p = r->buf.get() + r->pos;
        int filled = fmtlang::scanRealsFast(p, r->buf.get() + r->len, r->eof, format, targets.begin(), targets.size());
        if (filled >= 0) {
            r->pos = static_cast<std::size_t>(p - r->buf.get());
            return filled;
        }
    }
    FileSource src{r};
    return fmtlang::scan(src, format, targets.begin(), targets.size());
}

const char* PeekFile(int handle, std::size_t n, std::size_t* available) {
    FileRec* r = record(handle);
    if (!r) return nullptr;
    r->ensure(n);
    *available = r->len - r->pos;
    return r->buf.get() + r->pos;
}

void SkipFile(int handle, std::size_t n) {
    if (FileRec* r = record(handle)) r->pos += std::min(n, r->len - r->pos);
}

bool ReadFileChunks(const char* path, const std::function<void(const char*, std::size_t)>& take) {
    const int file = OpenFile(path, 1, 2, 0);
    if (file <= 0) return false;
    for (std::size_t n = 0; const char* p = PeekFile(file, kReadChunk, &n);) {
        if (n == 0) break;
        take(p, n);
        SkipFile(file, n);
    }
    CloseFile(file);
    return true;
}

bool ReadFileLines(const char* path, const std::function<void(std::string_view)>& line, std::string* rest) {
    std::string pending;
    const bool read = ReadFileChunks(path, [&](const char* p, std::size_t n) {
        pending.append(p, n);
        std::size_t at = 0;
        for (std::size_t nl; (nl = pending.find('\n', at)) != std::string::npos; at = nl + 1)
            line(std::string_view(pending).substr(at, nl - at));
        pending.erase(0, at);
    });
    if (rest) *rest = read ? pending : std::string();
    return read;
}

// The window of a FileReader: its own descriptor read with pread, so the handle's position
// and read-ahead stay the program thread's.
struct FileReader::Window {
    explicit Window(std::size_t size) : chunk(std::max<std::size_t>(size, 64)) {}
    const std::size_t chunk;
    int fd = -1;
#ifndef Q_OS_UNIX
    QFile file;
#endif
    std::unique_ptr<char[]> buf{new char[chunk + 17]()};
    std::size_t pos = 0, len = 0;
    long long at = 0;  // file offset of buf[len]
    bool eof = false;

    long long readAt(char* into, std::size_t n) {
#ifdef Q_OS_UNIX
        for (;;) {
            ssize_t got = ::pread(fd, into, n, static_cast<off_t>(at));
            if (got >= 0 || errno != EINTR) return got;
        }
#else
        return file.seek(at) ? file.read(into, static_cast<qint64>(n)) : -1;
#endif
    }
    void ensure(std::size_t n) {
        if (len - pos >= n || eof) return;
        std::memmove(buf.get(), buf.get() + pos, len - pos);
        len -= pos;
        pos = 0;
        while (len < n && !eof) {
            long long got = readAt(buf.get() + len, chunk - len);
            if (got <= 0) {
                eof = true;
            } else {
                len += static_cast<std::size_t>(got);
                at += got;
            }
        }
        buf[len] = '\0';
    }
};

FileReader::FileReader(int handle, std::size_t chunk) : w_(std::make_unique<Window>(chunk)) {
    FileRec* r = record(handle);
    if (!r) return;
#ifdef Q_OS_UNIX
    w_->fd = ::fcntl(r->file.handle(), F_DUPFD_CLOEXEC, 0);
#else
    w_->file.setFileName(r->file.fileName());
    if (w_->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) w_->fd = 0;
#endif
}

FileReader::~FileReader() {
#ifdef Q_OS_UNIX
    if (w_->fd >= 0) ::close(w_->fd);
#endif
}

bool FileReader::ok() const { return w_->fd >= 0; }

const char* FileReader::peek(std::size_t n, std::size_t* available) {
    if (w_->fd < 0) return nullptr;
    w_->ensure(n);
    *available = w_->len - w_->pos;
    return w_->buf.get() + w_->pos;
}

void FileReader::skip(std::size_t n) { w_->pos += std::min(n, w_->len - w_->pos); }

long long FileReader::tell() const { return w_->at - static_cast<long long>(w_->len - w_->pos); }

void FileReader::seek(long long offset) {
    w_->at = std::max(offset, 0LL);
    w_->pos = w_->len = 0;
    w_->eof = false;
    w_->buf[0] = '\0';
}

int LockFile(int handle) {
    FileRec* r = record(handle);
    if (!r) return -1;
    return ::flock(r->file.handle(), LOCK_EX | LOCK_NB) == 0 ? 0 : -1;
}
