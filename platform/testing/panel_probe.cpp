// SPDX-License-Identifier: GPL-3.0-or-later
// The panels seen and worked by a test: events delivered, typing, each control's value, look
// and state, pictures of panels and controls.
#include "testing.h"

#include "seam_internal.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace platform;

namespace seam {

// Lets a test drive and inspect panels and their controls. need resolves a panel and control id
// and aborts with a message on a miss, so per-control readers can return fields straight from the
// Control record or its widget; the panel-level functions use panel instead and give false, empty,
// -1 or nothing when the panel is absent. Events reach the program through deliverControl,
// deliverPanel and deliverMenu, while typing sets a line edit and emits its signals directly. The
// picture functions run pending events first and then grab a widget into a PNG.
Control& need(int panel, int ctrl) {
    Control* c = control(panel, ctrl);
    if (!c) {
        std::fprintf(stderr, "seam: no control %d on panel %d\n", ctrl, panel);
        std::abort();
    }
    return *c;
}

void Commit(int panel, int ctrl) { deliverControl(panel, ctrl, EVENT_COMMIT); }
void Close(int panel) { deliverPanel(panel, EVENT_CLOSE); }
void Tick(int panel, int ctrl) { deliverControl(panel, ctrl, EVENT_TIMER_TICK); }
void ChooseMenuItem(int mb, int item) { deliverMenu(mb, item); }

void Type(int panel, int ctrl, const std::string& text) {
    auto* e = qobject_cast<QLineEdit*>(need(panel, ctrl).body);
    // Only a line edit that is not read-only takes text; anything else aborts.
    if (!e || e->isReadOnly()) {
        std::fprintf(stderr, "seam: control %d on panel %d takes no typing\n", ctrl, panel);
        std::abort();
    }
    e->setText(QString::fromStdString(text));
    // Marking the edit modified and then emitting returnPressed and editingFinished, in that
    // order, stands in for pressing Enter without a key event.
    e->setModified(true);
    emit e->returnPressed();
    emit e->editingFinished();
}

bool PanelVisible(int p) {
    Panel* pp = panel(p);
    return pp && pp->widget->isVisible();
}

std::string PanelTitle(int p) {
    Panel* pp = panel(p);
    return pp ? pp->widget->windowTitle().toStdString() : std::string();
}

std::string Text(int p, int ctrl) {
    Control& c = need(p, ctrl);
    // The reading depends on the widget: a line edit's or label's text, a check box as "1" or "0",
    // otherwise the stored ival in decimal.
    if (auto* e = qobject_cast<QLineEdit*>(c.body)) return e->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(c.body)) return l->text().toStdString();
    if (auto* s = qobject_cast<QCheckBox*>(c.body)) return s->isChecked() ? "1" : "0";
    return std::to_string(c.ival);
}

std::string TextBoxLine(int p, int ctrl, int line) {
    Control& c = need(p, ctrl);
    // A line past the stored lines reads as empty.
    return line < c.lines.size() ? c.lines[line].toStdString() : std::string();
}

bool Dimmed(int p, int ctrl) { return need(p, ctrl).dimmed; }
bool Visible(int p, int ctrl) { return need(p, ctrl).visible; }
int Top(int p, int ctrl) { return need(p, ctrl).body->y(); }
std::string Label(int p, int ctrl) { return need(p, ctrl).labelText.toStdString(); }
int Format(int p, int ctrl) { return need(p, ctrl).format; }
int Precision(int p, int ctrl) { return need(p, ctrl).precision; }
int Color(int p, int ctrl) { return need(p, ctrl).color; }
// Qt keeps times in milliseconds, so 2500 reads as 2.5 seconds; for a stopped timer remainingTime
// is -1, which reads as -0.001.
double TimerInterval(int p, int ctrl) { return need(p, ctrl).timer->interval() / 1000.0; }
bool TimerRunning(int p, int ctrl) { return need(p, ctrl).timer->isActive(); }
double TimerRemaining(int p, int ctrl) { return need(p, ctrl).timer->remainingTime() / 1000.0; }
int TimerRestarts(int p, int ctrl) { return need(p, ctrl).timerRestarts; }
std::string AccessibleName(int p, int ctrl) { return need(p, ctrl).body->accessibleName().toStdString(); }
std::string PlateText(int p, int ctrl) { return platform::plateText(need(p, ctrl)).toStdString(); }

void ResizePanel(int p, int width, int height) {
    if (Panel* pp = panel(p)) pp->widget->resize(width, height);
    // Events run even when the panel is missing, so layout has answered the resize before the test
    // reads sizes.
    QApplication::processEvents();
}

bool SaveControlImage(int p, int ctrl, const std::string& path, bool focused) {
    Control& c = need(p, ctrl);
    QWidget* top = c.body->window();
    // The window is shown and made active so that focus can land; when focus was asked for and did
    // not arrive, nothing is saved and false comes back.
    top->show();
    top->activateWindow();
    QApplication::setActiveWindow(top);
    if (focused)
        c.body->setFocus(Qt::TabFocusReason);
    else
        c.body->clearFocus();
    QApplication::processEvents();
    if (focused && !c.body->hasFocus()) return false;
    return c.body->grab().save(QString::fromStdString(path), "PNG");
}

std::string AccessibleDescription(int p, int ctrl) { return need(p, ctrl).body->accessibleDescription().toStdString(); }
std::string ToolTip(int p, int ctrl) { return need(p, ctrl).body->toolTip().toStdString(); }

int PanelHeight(int p) {
    Panel* pp = panel(p);
    return pp ? pp->widget->height() : -1;
}

std::pair<int, int> ClipboardImage() {
    // An empty clipboard gives a null image, which reads as 0 by 0.
    QImage i = QApplication::clipboard()->image();
    return {i.width(), i.height()};
}

bool SavePanelImage(int p, const std::string& path) {
    Panel* pp = panel(p);
    if (!pp) return false;
    QApplication::processEvents();
    return pp->widget->grab().save(QString::fromStdString(path), "PNG");
}

std::vector<std::pair<int, std::string>> Controls(int p) {
    std::vector<std::pair<int, std::string>> out;
    if (Panel* pp = panel(p))
        for (auto& [id, c] : pp->controls) out.emplace_back(id, c.name.toStdString());
    return out;
}

}  // namespace seam
