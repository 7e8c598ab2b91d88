// SPDX-License-Identifier: GPL-3.0-or-later
// Paper through Qt's PDF writer: one QPdfWriter on a file this room created, one QPainter.
#include "paper.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QString>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The writer is set to this resolution in open(), so every painter coordinate is in these dots; a
// millimetre is 1200 / 25.4, about 47.24 dots.
constexpr int kDotsPerInch = 1200;
constexpr double kDotsPerMm = kDotsPerInch / 25.4;

// Every public coordinate and width is in millimetres and passes through here; for example 10 mm
// becomes about 472.4 dots.
double dots(double mm) { return mm * kDotsPerMm; }

// `rgb` is read as 0xRRGGBB: bits 16 to 23 red, 8 to 15 green, 0 to 7 blue, and any higher bits
// are ignored; 0xB00020 gives red 176, green 0, blue 32.
QColor colour(unsigned rgb) { return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                                             static_cast<int>(rgb & 0xFF)); }

}  // namespace

// Letter when the system locale uses the US imperial measurement system, or its territory is one
// of the five countries listed; A4 for every other locale.
bool PaperLetterByLocale() {
    const QLocale::Country c = QLocale::system().territory();
    return QLocale::system().measurementSystem() == QLocale::ImperialUSSystem || c == QLocale::Canada ||
           c == QLocale::Mexico || c == QLocale::Philippines || c == QLocale::Chile || c == QLocale::Colombia;
}

// The three members are chained: the painter paints on the writer, and the writer writes into the
// file. `open` is true only between a successful open() and close(), and `why` keeps the last
// failure's text.
struct Paper::Impl {
    QFile file;
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
    // These are A4 portrait sizes until open() sets the chosen page's own size.
    double widthMm = 210.0, heightMm = 297.0;
    std::string why;
    bool open = false;

    // A new font is built on each call from the size and weight, and both text() and textWidth()
    // use it, so a measured width matches what is drawn.
    QFont font(double pt, bool bold) const {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(pt);
        f.setBold(bold);
        f.setStyleStrategy(QFont::PreferNoShaping);  // no ligatures: "file" stays four letters for a search
        return f;
    }
};

Paper::Paper() : impl_(std::make_unique<Impl>()) {}
// An open document is finished here, but close()'s result is lost; a caller that needs to know
// whether the file is whole calls close() itself.
Paper::~Paper() {
    if (impl_->open) close();
}

bool Paper::open(const char* path, bool letter, const char* title, const char* creator) {
    Impl& d = *impl_;
    // A new file only: never through a link, never over an entry.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // The errno text becomes the reason, for example when the path already exists or is a symbolic
    // link.
    if (fd < 0) {
        d.why = std::strerror(errno);
        return false;
    }
    // With AutoCloseHandle, QFile closes the descriptor once it is itself closed; when QFile fails
    // to take the descriptor, it is closed by hand here.
    if (!d.file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        d.why = d.file.errorString().toStdString();
        return false;
    }
    // The writer writes into `d.file`, so the file must outlive it; close() resets the writer
    // before it closes the file.
    d.writer = std::make_unique<QPdfWriter>(&d.file);
    d.writer->setResolution(kDotsPerInch);
    const QPageSize size(letter ? QPageSize::Letter : QPageSize::A4);
    // Zero margins put the painter's origin at the paper's own top left corner, which is where the
    // millimetre coordinates start.
    d.writer->setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    d.writer->setTitle(QString::fromUtf8(title));
    d.writer->setCreator(QString::fromUtf8(creator));
    // The reported size comes from the chosen page size itself: 210 x 297 mm for A4, 215.9 x 279.4
    // mm for Letter.
    const QSizeF mm = size.size(QPageSize::Millimeter);
    d.widthMm = mm.width();
    d.heightMm = mm.height();
    // When painting cannot start, the writer and file are released, but the file already created
    // at `path` is not removed, so a later open() of the same path is refused.
    if (!d.painter.begin(d.writer.get())) {
        d.why = "the PDF writer did not start";
        d.writer.reset();
        d.file.close();
        return false;
    }
    d.painter.setRenderHint(QPainter::Antialiasing, true);
    d.open = true;
    return true;
}

double Paper::width() const { return impl_->widthMm; }
double Paper::height() const { return impl_->heightMm; }

// On a document that is not open, this does nothing.
void Paper::newPage() {
    if (impl_->open) impl_->writer->newPage();
}

void Paper::text(double x, double y, const char* utf8, double pt, bool bold, int align, unsigned rgb) {
    Impl& d = *impl_;
    if (!d.open) return;
    const QString s = QString::fromUtf8(utf8);
    const QFont f = d.font(pt, bold);
    d.painter.setFont(f);
    d.painter.setPen(colour(rgb));
    // The text is measured on the writer, so `w` is in writer dots, the same unit as `at`.
    double w = QFontMetricsF(f, d.writer.get()).horizontalAdvance(s);
    double at = dots(x);
    // Right alignment ends the text at x and centre alignment puts its middle there; a 20 mm wide
    // string centred at x = 105 starts at 95 mm.
    if (align == kPaperRight) at -= w;
    if (align == kPaperCentre) at -= w / 2.0;
    d.painter.drawText(QPointF(at, dots(y)), s);
}

double Paper::textWidth(const char* utf8, double pt, bool bold) const {
    const Impl& d = *impl_;
    // A writer exists only between a successful open() and close(), so the width is 0 before and
    // after.
    if (!d.writer) return 0.0;
    // The advance is measured in dots, and dividing by kDotsPerMm turns it into millimetres.
    return QFontMetricsF(d.font(pt, bold), d.writer.get()).horizontalAdvance(QString::fromUtf8(utf8)) / kDotsPerMm;
}

void Paper::line(double x0, double y0, double x1, double y1, double widthMm, unsigned rgb, bool dashed) {
    Impl& d = *impl_;
    if (!d.open) return;
    QPen pen(colour(rgb), dots(widthMm));
    if (dashed) pen.setStyle(Qt::DashLine);
    // Flat caps end the stroke exactly at both end points, rather than half the line's width
    // beyond them.
    pen.setCapStyle(Qt::FlatCap);
    d.painter.setPen(pen);
    d.painter.drawLine(QPointF(dots(x0), dots(y0)), QPointF(dots(x1), dots(y1)));
}

void Paper::rect(double x, double y, double w, double h, double widthMm, unsigned rgb) {
    Impl& d = *impl_;
    if (!d.open) return;
    d.painter.setPen(QPen(colour(rgb), dots(widthMm)));
    d.painter.setBrush(Qt::NoBrush);
    d.painter.drawRect(QRectF(dots(x), dots(y), dots(w), dots(h)));
}

// The rectangle is filled with no outline, unlike rect(), which only strokes its edges.
void Paper::fillRect(double x, double y, double w, double h, unsigned rgb) {
    Impl& d = *impl_;
    if (!d.open) return;
    d.painter.fillRect(QRectF(dots(x), dots(y), dots(w), dots(h)), colour(rgb));
}

void Paper::trace(const double* x, const double* y, std::size_t count, double widthMm, unsigned rgb, double cx,
                  double cy, double cw, double ch) {
    Impl& d = *impl_;
    if (!d.open) return;
    QPainterPath path;
    bool drawing = false;
    for (std::size_t i = 0; i < count; ++i) {
        // Any non-finite coordinate, NaN or infinity, ends the current subpath, and the next
        // finite point starts a new one with moveTo. For example, (0,0), (1,1), NaN, (2,2), (3,3)
        // draws two separate segments.
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
            drawing = false;
            continue;
        }
        const QPointF p(dots(x[i]), dots(y[i]));
        if (drawing)
            path.lineTo(p);
        else
            path.moveTo(p);
        drawing = true;
    }
    // save() and restore() keep this clip, pen and brush from affecting any later drawing.
    d.painter.save();
    d.painter.setClipRect(QRectF(dots(cx), dots(cy), dots(cw), dots(ch)));
    QPen pen(colour(rgb), dots(widthMm));
    pen.setJoinStyle(Qt::RoundJoin);
    d.painter.setPen(pen);
    d.painter.setBrush(Qt::NoBrush);
    d.painter.drawPath(path);
    d.painter.restore();
}

bool Paper::close() {
    Impl& d = *impl_;
    if (!d.open) return false;
    // `open` is cleared first, so a second close(), or the destructor, returns at once.
    d.open = false;
    bool ok = d.painter.end();
    d.writer.reset();
    // The result is true only when the painter ended, the flush succeeded and the file reports no
    // error.
    ok = d.file.flush() && ok;
    if (d.file.error() != QFileDevice::NoError) {
        d.why = d.file.errorString().toStdString();
        ok = false;
    }
    d.file.close();
    // This general reason is used only when no more specific one was recorded.
    if (!ok && d.why.empty()) d.why = "the PDF could not be written whole";
    return ok;
}

// The pointer stays valid until the next failure changes the reason.
const char* Paper::why() const { return impl_->why.c_str(); }
