// SPDX-License-Identifier: GPL-3.0-or-later
// Private to platform/ and its testing room: the graph room's pieces, the plot (graph.cpp) and
// the operator's view of it (graph_view.cpp).
#pragma once

#include "ui_model.h"

class QColor;
class QMenu;

namespace platform {

// The graph control's kind, for the screen (see useGraphKind).
const GraphKind& graphControls();
// The graph control at (panel, control), null where there is none.
Control* graphControl(int panel, int control);
// 0xRRGGBB as a colour.
QColor rgb(int color);

// Graph operations (graph.cpp). plotPoints gives a plot's points as it would draw them now.
void plotPoints(const Plot& p, std::vector<double>& x, std::vector<double>& y);
void graphCreate(Control& c, QWidget* parent);
void graphRedraw(Control& c);
// The graph widget with the operator's zoom, pan, cursor and picture menu (graph_view.cpp).
QCustomPlot* makeChart(GraphState& g, QWidget* parent);
// Renders the graph `width` pixels wide (0: its own size) as PNG, PDF or SVG by the path's
// extension and writes it whole or not at all. Empty on success, else the reason.
QString writePicture(QCustomPlot* plot, const QString& path, int width);
// For the testing seam: deliver a pending view change now; the graph's context menu, built but
// not shown; a zoom to times x0 to x1.
void settleChart(QCustomPlot* plot);
QMenu* chartMenu(QCustomPlot* plot);
void zoomChart(QCustomPlot* plot, double x0, double x1);


}  // namespace platform
