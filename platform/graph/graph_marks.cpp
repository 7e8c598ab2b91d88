// SPDX-License-Identifier: GPL-3.0-or-later
// What the graph shows beside its plots: the band behind them, the limit lines, the clock-time
// axis and the note above the plot.
#include "graph_internal.h"

#include <qcustomplot.h>
#include <QDateTime>

#include <algorithm>
#include <cmath>

using namespace platform;

// Copies the x, lo and hi arrays into a new Band with its own filled curve on the "band" layer,
// then redraws. Returns -1 without a graph control, with a null array or a negative count;
// otherwise the band count after the push, so the first band gives 1. A count of 0 is accepted and
// makes an empty band.
int PlotBand(int p, int ctrl, const double* x, const double* lo, const double* hi, int count, int color) {
    Control* c = graphControl(p, ctrl);
    if (!c || !x || !lo || !hi || count < 0) return -1;
    GraphState& g = *c->graph;
    Band b;
    auto n = static_cast<std::size_t>(count);
    b.x.assign(x, x + n);
    b.lo.assign(lo, lo + n);
    b.hi.assign(hi, hi + n);
    b.color = color & 0xFFFFFF;
    auto* curve = new QCPCurve(g.plot->xAxis, g.plot->yAxis);
    curve->setLayer(QStringLiteral("band"));
    curve->setPen(QPen(rgb(b.color), 1));
    curve->setBrush(QBrush(rgb(b.color)));
    b.curve = curve;
    g.bands.push_back(std::move(b));
    graphRedraw(*c);
    return static_cast<int>(g.bands.size());
}

// Replaces every limit line. Old items are removed from the plot before the list is cleared, so a
// null `y` or a count of 0 simply removes all levels.
int SetGraphLevels(int p, int ctrl, const double* y, const char* const* texts, int count, int color) {
    Control* c = graphControl(p, ctrl);
    if (!c) return -1;
    GraphState& g = *c->graph;
    for (Level& l : g.levels) {
        g.plot->removeItem(static_cast<QCPItemStraightLine*>(l.line));
        g.plot->removeItem(static_cast<QCPItemText*>(l.label));
    }
    g.levels.clear();
    QPen pen(rgb(color & 0xFFFFFF), 1.5, Qt::DashLine);
    for (int i = 0; y && i < count; ++i) {
        // Non-finite values get no line but still use their index, so texts[i] stays paired with
        // y[i].
        if (!std::isfinite(y[i])) continue;
        Level l;
        l.y = y[i];
        l.text = QString::fromUtf8(texts && texts[i] ? texts[i] : "");
        l.color = color & 0xFFFFFF;
        auto* line = new QCPItemStraightLine(g.plot);
        line->setPen(pen);
        // x 0 and 1 only give the straight line its direction: the item is infinite, so it spans
        // the whole axis at height y.
        line->point1->setCoords(0.0, l.y);
        line->point2->setCoords(1.0, l.y);
        auto* label = new QCPItemText(g.plot);
        // The label's x is a share of the axis rect width and its y is a plot value. At 0.995,
        // aligned right and bottom, it sits just above its line at the right edge.
        label->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
        label->position->setTypeY(QCPItemPosition::ptPlotCoords);
        label->position->setCoords(0.995, l.y);
        label->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
        label->setColor(pen.color());
        label->setText(l.text);
        label->setClipToAxisRect(true);
        l.line = line;
        l.label = label;
        g.levels.push_back(l);
    }
    graphRedraw(*c);
    return 0;
}

namespace {

// Ticks of clock time for an x axis of seconds after `origin`: at whole seconds, minutes or
// hours of the local clock, labelled with the time of day (and the date when they span days).
class ClockTicker : public QCPAxisTicker {
public:
    explicit ClockTicker(long long originMs) : originMs_(originMs) {
        offset_ = QDateTime::fromMSecsSinceEpoch(originMs).offsetFromUtc();
    }

protected:
    // The step is the first table entry at least as large as span / tickCount; past the table it
    // is whole days. For a 600 s span and 5 ticks, ideal is 120, so the step is 120 s. For a
    // 100-day span, ideal is 1728000, so the step is 20 days.
    double getTickStep(const QCPRange& range) override {
        static const double steps[] = {0.1,   0.2,   0.5,   1,     2,     5,     10,     15,     30,    60,
                                       120,   300,   600,   900,   1800,  3600,  7200,   10800,  21600, 43200,
                                       86400, 172800, 604800};
        span_ = range.size();
        double ideal = span_ / std::max(1, tickCount());
        step_ = std::ceil(ideal / 86400.0) * 86400.0;
        for (double s : steps)
            if (s >= ideal) {
                step_ = s;
                break;
            }
        return step_;
    }
    QVector<double> createTickVector(double step, const QCPRange& range) override {
        QVector<double> ticks;
        // In local clock seconds, so that minutes and hours fall where the clock has them.
        double local0 = static_cast<double>(originMs_) / 1000.0 + offset_;
        // The first tick is the first multiple of `step` in local clock seconds at or after
        // range.lower, shifted back to seconds after the origin. With step 3600, ticks fall on the
        // local whole hours. At most 1000 ticks are made.
        double first = std::ceil((local0 + range.lower) / step) * step - local0;
        for (double t = first; t <= range.upper && ticks.size() < 1000; t += step) ticks.append(t);
        return ticks;
    }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override {
        QDateTime at = QDateTime::fromMSecsSinceEpoch(originMs_ + std::llround(tick * 1000.0));
        // span_ and step_ come from the latest getTickStep. Spans over a day show the date, and
        // sub-second steps show milliseconds.
        if (span_ > 86400.0) return at.toString(QStringLiteral("yyyy-MM-dd\nHH:mm"));
        return at.toString(step_ < 1.0 ? QStringLiteral("HH:mm:ss.z") : QStringLiteral("HH:mm:ss"));
    }

private:
    long long originMs_;
    int offset_ = 0;  // [s] the local clock's offset from UTC at the origin
    double step_ = 1.0, span_ = 0.0;
};

}  // namespace

int SetGraphClock(int p, int ctrl, long long originUnixMs) {
    Control* c = graphControl(p, ctrl);
    if (!c) return -1;
    GraphState& g = *c->graph;
    // Any negative origin is stored as -1 and means plain seconds on the default ticker.
    g.clockOrigin = originUnixMs < 0 ? -1 : originUnixMs;
    if (g.clockOrigin < 0) {
        g.plot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
        g.plot->xAxis->setLabel(QStringLiteral("Time [s]"));
    } else {
        g.plot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new ClockTicker(g.clockOrigin)));
        g.plot->xAxis->setLabel(QStringLiteral("Clock time"));
    }
    graphRedraw(*c);
    return 0;
}

// Replaces the program's entries in the context menu; chartMenu reports a chosen entry by its
// index here.
int SetGraphMenuEntries(int p, int ctrl, const char* const* texts, int count) {
    Control* c = graphControl(p, ctrl);
    if (!c) return -1;
    c->graph->menuEntries.clear();
    for (int i = 0; i < count; ++i) c->graph->menuEntries.push_back(QString::fromUtf8(texts[i]));
    return 0;
}

int SetGraphNote(int p, int ctrl, const char* text) {
    Control* c = graphControl(p, ctrl);
    if (!c) return -1;
    GraphState& g = *c->graph;
    // A line of its own above the plot: it never covers the trace; without a note the plot has
    // the room.
    auto* note = static_cast<QCPTextElement*>(g.note);
    QString t = QString::fromUtf8(text ? text : "");
    QCPLayoutGrid* layout = g.plot->plotLayout();
    // An empty text removes the note's row, and simplify() closes the gap. The first non-empty
    // text inserts row 0 above the axis rect. Later texts only change the existing element.
    if (t.isEmpty() && note) {
        layout->remove(note);
        layout->simplify();
        g.note = nullptr;
    } else if (!t.isEmpty() && !note) {
        layout->insertRow(0);
        QFont f = g.plot->font();
        f.setPointSize(9);
        note = new QCPTextElement(g.plot, t, f);
        note->setTextColor(QColor(0x44, 0x4C, 0x56));
        note->setTextFlags(Qt::AlignLeft | Qt::AlignVCenter);
        note->setMargins(QMargins(8, 4, 8, 0));
        layout->addElement(0, 0, note);
        g.note = note;
    } else if (note) {
        note->setText(t);
    }
    graphRedraw(*c);
    return 0;
}
