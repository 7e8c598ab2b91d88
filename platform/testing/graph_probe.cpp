// SPDX-License-Identifier: GPL-3.0-or-later
// The graph seen and worked by a test: its plots, axes, bands, limits, gaps and note; the
// operator's wheel, drag, keys, pointer and picture menu.
#include "testing.h"

#include "graph_internal.h"
#include "seam_internal.h"

#include <qcustomplot.h>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace platform;

namespace seam {

// Reads back what a test graph holds and drives it as an operator would. Readers look a control up
// with need or control, then copy points, axis ranges, bands, levels, gap marks, the note, the x
// label and tick labels out of the graph's own records and the QCustomPlot behind it. Drivers go
// through chart, which aborts when the control is no graph and replots at once, then send made-up
// wheel, mouse, leave and key events straight to the plot with sendEvent. The menu functions build
// a fresh menu with chartMenu on each call and delete it after reading, triggering or grabbing it.
std::vector<PlotInfo> Plots(int p, int graph) {
    Control& c = need(p, graph);
    std::vector<PlotInfo> out;
    // A control that exists but is no graph gives an empty list here rather than aborting as chart
    // does.
    if (!c.graph) return out;
    for (const Plot& pl : c.graph->plots) {
        // x and y start empty and plotPoints fills them from the plot; the colour and refers are
        // copied as they stand.
        PlotInfo info{{}, {}, pl.color, pl.refers};
        plotPoints(pl, info.x, info.y);
        out.push_back(std::move(info));
    }
    return out;
}

// Pairs the program's own autoscale flag with the range QCustomPlot shows now, and reports log
// only for a logarithmic scale type.
static AxisInfo axisInfo(const Axis& a, QCPAxis* ax) {
    return {a.autoscale, ax->range().lower, ax->range().upper, ax->scaleType() == QCPAxis::stLogarithmic};
}

AxisInfo XAxis(int p, int graph) {
    Control& c = need(p, graph);
    return axisInfo(c.graph->x, c.graph->plot->xAxis);
}

AxisInfo YAxis(int p, int graph) {
    Control& c = need(p, graph);
    return axisInfo(c.graph->y, c.graph->plot->yAxis);
}

std::vector<BandInfo> Bands(int p, int graph) {
    std::vector<BandInfo> out;
    // Bands come back as stored, in stored order, with no replot.
    for (const Band& b : need(p, graph).graph->bands) out.push_back({b.x, b.lo, b.hi, b.color});
    return out;
}

// Every driver goes through here, so pixel coordinates are mapped against the layout just drawn
// rather than an older range.
static QCustomPlot* chart(int p, int graph) {
    Control& c = need(p, graph);
    if (!c.graph) {
        std::fprintf(stderr, "seam: control %d on panel %d is no graph\n", graph, p);
        std::abort();
    }
    c.graph->plot->replot(QCustomPlot::rpImmediateRefresh);  // pixels as drawn now
    return c.graph->plot;
}

// Turns data coordinates into widget pixels for Hover, Drag, Wheel and DoubleClick, rounding to
// the nearest; a pixel of 101.5 becomes 102.
std::pair<int, int> GraphPixel(int p, int graph, double x, double y) {
    QCustomPlot* qp = chart(p, graph);
    return {static_cast<int>(std::lround(qp->xAxis->coordToPixel(x))),
            static_cast<int>(std::lround(qp->yAxis->coordToPixel(y)))};
}

static void mouse(QCustomPlot* qp, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
                  Qt::KeyboardModifiers mods) {
    // The global position is mapped from the same local point, so handlers reading either one
    // agree.
    QMouseEvent e(type, QPointF(at), qp->mapToGlobal(QPointF(at)), button, held, mods);
    QApplication::sendEvent(qp, &e);
}

void Wheel(int p, int graph, int px, int py, int notches, bool shift) {
    QCustomPlot* qp = chart(p, graph);
    QPointF at(px, py);
    // One notch is 120 units of angle delta, so notches 2 sends 240 and a negative count scrolls
    // the other way; the pixel delta stays empty and Shift is the only modifier offered.
    QWheelEvent e(at, qp->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                  shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(qp, &e);
    settleChart(qp);
}

void Drag(int p, int graph, int fromX, int fromY, int toX, int toY, bool ctrl) {
    QCustomPlot* qp = chart(p, graph);
    Qt::KeyboardModifiers mods = ctrl ? Qt::ControlModifier : Qt::NoModifier;
    // Press, a move to the midpoint, a move to the end and a release make up one drag with Ctrl
    // held throughout if asked; from (10,20) to (51,60) the midpoint is (30,40), since integer
    // division drops the half.
    mouse(qp, QEvent::MouseButtonPress, {fromX, fromY}, Qt::LeftButton, Qt::LeftButton, mods);
    mouse(qp, QEvent::MouseMove, {(fromX + toX) / 2, (fromY + toY) / 2}, Qt::NoButton, Qt::LeftButton, mods);
    mouse(qp, QEvent::MouseMove, {toX, toY}, Qt::NoButton, Qt::LeftButton, mods);
    // The release names LeftButton as the button that changed and leaves no buttons held.
    mouse(qp, QEvent::MouseButtonRelease, {toX, toY}, Qt::LeftButton, Qt::NoButton, mods);
}

void ZoomGraph(int p, int graph, double x0, double x1) { zoomChart(chart(p, graph), x0, x1); }

void RepaintGraph(int p, int graph) {
    QCustomPlot* qp = need(p, graph).graph->plot;
    // Replots into the buffer first, then repaints the widget at once, so a grab right after sees
    // the fresh pixels.
    qp->replot(QCustomPlot::rpImmediateRefresh);
    qp->repaint();
}

void DoubleClick(int p, int graph, int px, int py) {
    mouse(chart(p, graph), QEvent::MouseButtonDblClick, {px, py}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
}

void Hover(int p, int graph, int px, int py) {
    // With no button held the chart sees a plain pointer move, as when hovering.
    mouse(chart(p, graph), QEvent::MouseMove, {px, py}, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
}

void LeaveGraph(int p, int graph) {
    // A bare Leave event tells the chart the pointer has gone, as when the mouse exits the widget.
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(chart(p, graph), &e);
}

void Key(int p, int graph, const std::string& key) {
    // Only these seven names are known; at throws std::out_of_range for any other, after chart has
    // replotted but before an event is sent.
    static const std::map<std::string, int> kKeys = {
        {"Home", Qt::Key_Home}, {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right}, {"Up", Qt::Key_Up},
        {"Down", Qt::Key_Down}, {"+", Qt::Key_Plus},    {"-", Qt::Key_Minus}};
    QCustomPlot* qp = chart(p, graph);
    QKeyEvent e(QEvent::KeyPress, kKeys.at(key), Qt::NoModifier);
    QApplication::sendEvent(qp, &e);
    settleChart(qp);
}

std::vector<std::string> GraphMenu(int p, int graph) {
    // The menu is built anew on each call and deleted once read; separators are skipped so only
    // entry texts remain.
    QMenu* m = chartMenu(chart(p, graph));
    std::vector<std::string> out;
    for (QAction* a : m->actions())
        if (!a->isSeparator()) out.push_back(a->text().toStdString());
    delete m;
    return out;
}

void ChooseGraphMenu(int p, int graph, const std::string& entry) {
    QMenu* m = chartMenu(chart(p, graph));
    QAction* chosen = nullptr;
    // Texts must match exactly, any & marker included; when two entries match, the last one wins.
    for (QAction* a : m->actions())
        if (a->text().toStdString() == entry) chosen = a;
    if (!chosen) {
        std::fprintf(stderr, "seam: the graph's menu has no \"%s\"\n", entry.c_str());
        std::abort();
    }
    // The action's handler runs before the menu is deleted.
    chosen->trigger();
    delete m;
}

bool SaveGraphMenuImage(int p, int graph, const std::string& path) {
    QMenu* m = chartMenu(chart(p, graph));
    // The menu is never shown, so adjustSize sizes it to its entries before grab takes the
    // picture.
    m->adjustSize();
    bool saved = m->grab().save(QString::fromStdString(path), "PNG");
    delete m;
    return saved;
}

std::vector<LevelInfo> GraphLevels(int p, int graph) {
    std::vector<LevelInfo> out;
    // control rather than need, so an unknown control or one that is no graph gives an empty list
    // instead of aborting.
    Control* c = control(p, graph);
    if (c && c->graph)
        for (const Level& l : c->graph->levels)
            out.push_back({l.y, l.text.toStdString(), l.color, static_cast<QCPAbstractItem*>(l.line)->visible()});
    return out;
}

std::vector<double> GapMarks(int p, int graph) {
    std::vector<double> out;
    Control* c = control(p, graph);
    if (c && c->graph)
        for (void* m : c->graph->gapMarks) out.push_back(static_cast<QCPItemLine*>(m)->start->coords().x());
    return out;
}

std::string GraphNote(int p, int graph) {
    Control* c = control(p, graph);
    if (!c || !c->graph || !c->graph->note) return "";
    auto* note = static_cast<QCPTextElement*>(c->graph->note);
    // A hidden note reads as empty, the same as having no note.
    return note->visible() ? note->text().toStdString() : "";
}

bool GraphNoteAbovePlot(int p, int graph) {
    Control* c = control(p, graph);
    if (!c || !c->graph || !c->graph->note) return false;
    // The replot lays the chart out so both rects are current; the one pixel of slack still counts
    // a note bottom of 41 above an axis rect top of 40.
    c->graph->plot->replot();
    auto* note = static_cast<QCPTextElement*>(c->graph->note);
    return note->outerRect().bottom() <= c->graph->plot->axisRect()->outerRect().top() + 1;
}

std::string GraphXLabel(int p, int graph) {
    Control* c = control(p, graph);
    return c && c->graph ? c->graph->plot->xAxis->label().toStdString() : "";
}

std::vector<std::string> GraphXTicks(int p, int graph) {
    std::vector<std::string> out;
    Control* c = control(p, graph);
    if (!c || !c->graph) return out;
    // Tick labels are made during the replot, so they follow the range as it stands now.
    c->graph->plot->replot(QCustomPlot::rpImmediateRefresh);
    for (const QString& t : c->graph->plot->xAxis->tickVectorLabels()) out.push_back(t.toStdString());
    return out;
}

}  // namespace seam
