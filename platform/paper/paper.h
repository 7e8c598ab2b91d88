// SPDX-License-Identifier: GPL-3.0-or-later
// A document drawn page by page into a PDF file, in millimetres from each page's top left:
// text, lines and traces as vector graphics, the fonts embedded. The file is created new (a
// link or an entry already at the path is refused) and is complete once close() says so.
#pragma once

#include <cstddef>
#include <memory>

enum PaperAlign { kPaperLeft = 0, kPaperRight = 1, kPaperCentre = 2 };

// True when the locale measures in inches and prints on Letter (the United States and a few
// more), false for A4.
bool PaperLetterByLocale();

class Paper {
public:
    Paper();
    ~Paper();
    Paper(const Paper&) = delete;
    Paper& operator=(const Paper&) = delete;

    // Begins the document at `path` (a new file: false when one is there or it cannot be made;
    // the reason in why()). Letter or A4, portrait; `title` and `creator` go into its properties.
    bool open(const char* path, bool letter, const char* title, const char* creator);
    double width() const;   // the page's [mm]
    double height() const;  // [mm]
    void newPage();

    // A line of UTF-8 text whose baseline is at y; `pt` the font's size in points.
    void text(double x, double y, const char* utf8, double pt, bool bold = false, int align = kPaperLeft,
              unsigned rgb = 0x000000);
    double textWidth(const char* utf8, double pt, bool bold = false) const;  // [mm]
    void line(double x0, double y0, double x1, double y1, double widthMm, unsigned rgb, bool dashed = false);
    void rect(double x, double y, double w, double h, double widthMm, unsigned rgb);
    void fillRect(double x, double y, double w, double h, unsigned rgb);
    // Points joined in order; a NaN in x or y parts the trace (a gap), never a line across it.
    // Clipped to the rectangle (cx, cy, cw, ch).
    void trace(const double* x, const double* y, std::size_t count, double widthMm, unsigned rgb, double cx, double cy,
               double cw, double ch);

    // Finishes the document; false when the file could not be written whole.
    bool close();
    const char* why() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
