// SPDX-License-Identifier: GPL-3.0-or-later
// Panels built from their descriptions: widgets, callbacks bound by name, events wired.
#include "disk_internal.h"
#include "io.h"
#include "panel_file.h"
#include "screen_internal.h"
#include "ui_model.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// ----- binding -----------------------------------------------------------------------------

template <class T>
T findCallback(const LoadContext& ctx, const QString& name, T CallbackEntry::*field, const char* form) {
    // The name is matched exactly, byte for byte in UTF-8, against each registered entry in turn,
    // and the first entry with that name decides the outcome.
    QByteArray n = name.toUtf8();
    for (const CallbackEntry& e : callbackTable()) {
        if (std::strcmp(e.name, n.constData()) == 0) {
            // An entry with the right name but no callback of the wanted kind (control, menu or
            // panel, as chosen by `field`) is reported as a load failure. No later entry with the
            // same name is tried.
            if (!(e.*field))
                ctx.fail(QStringLiteral("callback '%1' is not a %2 callback").arg(name, QLatin1String(form)));
            return e.*field;
        }
    }
    ctx.fail(QStringLiteral("unknown callback '%1'").arg(name));
}

// What the operator typed into a numeric control as its value: the whole text a number (a
// decimal comma read as a point), within the control's range. False, with the reason in
// words, for anything else.
bool readTyped(const Control& c, const QString& typed, double* v, QString* why) {
    // Surrounding white space is dropped first. For a Double control every comma becomes a point,
    // so "3,5" reads as 3.5, but "1,000" reads as 1.000, that is 1.
    QByteArray b = typed.trimmed().toUtf8();
    if (c.type == DataType::Double) b.replace(',', '.');
    const char* p = b.constData();
    const char* end = p + b.size();
    // from_chars reads a leading minus but not a plus, so one leading plus is stepped over here.
    if (p < end && *p == '+') ++p;
    bool read = false;
    if (c.type == DataType::Double) {
        auto r = std::from_chars(p, end, *v);
        // The number must use up the whole text (r.ptr == end), so "12abc" is refused. The p < end
        // test refuses empty text and a lone "+". isfinite refuses the infinities and NaN that
        // from_chars can read.
        read = p < end && r.ec == std::errc() && r.ptr == end && std::isfinite(*v);
    } else {
        int i = 0;
        // Int and UChar controls both read an int here. "2.5" stops at the point and is refused,
        // and a number beyond int's range comes back as an error and is refused as not a number.
        auto r = std::from_chars(p, end, i);
        read = p < end && r.ec == std::errc() && r.ptr == end;
        *v = i;
    }
    if (!read) {
        *why = QStringLiteral("not a number");
        return false;
    }
    // Both bounds are inclusive: with min 0 and max 10, "10" is taken and "10.5" is refused. The
    // message prints the bounds with up to 12 significant digits.
    if (c.ranged && (*v < c.min || *v > c.max)) {
        *why = QStringLiteral("not from %1 to %2").arg(c.min, 0, 'g', 12).arg(c.max, 0, 'g', 12);
        return false;
    }
    return true;
}

// Takes what the operator typed into a numeric control. Text it cannot take never becomes a
// value: the control keeps the one it had, and says (its frame, its tooltip, to assistive
// technology) that it refused the text. False then.
bool acceptTyped(Control& c, const QString& typed) {
    double v = 0.0;
    QString why;
    bool taken = readTyped(c, typed, &v, &why);
    if (taken) {
        if (c.type == DataType::Double)
            c.dval = v;
        else
            c.ival = static_cast<int>(v);
    }
    // The field is refreshed whether or not the text was taken, so refused text is replaced by the
    // kept value. The message names that kept value through numericText.
    refreshNumeric(c);
    QString said = taken ? QString() : QStringLiteral("\u201c%1\u201d refused: %2; %3 kept")
                                           .arg(typed.trimmed(), why, numericText(c));
    // The "refused" property is what the style sheet keys on. Unpolishing and polishing again
    // makes Qt re-apply style rules after the dynamic property changes.
    c.body->setProperty("refused", !taken);
    // Once text is taken, the panel file's tooltip comes back and the accessible description is
    // cleared, because `said` is then empty.
    c.body->setToolTip(taken ? c.tooltip : said);
    c.body->setAccessibleDescription(said);
    c.body->style()->unpolish(c.body);
    c.body->style()->polish(c.body);
    return taken;
}

// ----- building ----------------------------------------------------------------------------

// The widget of a control, its events wired to the control's callback.
QWidget* makeBody(Control& c, const ControlSpec& s, int handle, QWidget* parent) {
    // The lambdas capture the handle and id, not the Control, and look the control up again at
    // each event. Once the panel is gone, control() finds nothing and they do nothing.
    int id = c.id;
    switch (c.kind) {
    case Kind::Numeric: {
        auto* e = new QLineEdit(parent);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setReadOnly(c.indicator);
        e->setObjectName(c.indicator ? QStringLiteral("indicator") : QStringLiteral("numeric"));
        // An indicator is read-only, takes no focus and gets no signal connections.
        if (c.indicator) {
            e->setFocusPolicy(Qt::NoFocus);
            return e;
        }
        // A finished edit takes the typed value and commits it, once.
        // Refused text commits nothing, and Enter then presses no button either.
        auto finish = [handle, id, e] {
            Control* cc = control(handle, id);
            // With no edit since the last finish, finish succeeds unless the text is still marked
            // refused. Pressing Enter again after a refusal, without typing, therefore presses
            // nothing. A control that has vanished counts as success.
            if (!cc || !e->isModified()) return !cc || !cc->body->property("refused").toBool();
            // The modified flag is cleared before the text is taken. When one Enter brings both
            // returnPressed and editingFinished, only the first of them commits.
            e->setModified(false);
            if (!acceptTyped(*cc, e->text())) return false;
            deliverControl(handle, id, EVENT_COMMIT);
            return true;
        };
        QObject::connect(e, &QLineEdit::editingFinished, e, finish);
        // Enter finishes the edit, then presses the panel's default button.
        QObject::connect(e, &QLineEdit::returnPressed, e, [handle, finish] {
            if (!finish()) return;
            Panel* pp = panel(handle);
            // A defaultButton of 0 means the panel has none. Otherwise the default button's
            // control gets a commit, just as a click would give it.
            if (pp && pp->defaultButton) deliverControl(handle, pp->defaultButton, EVENT_COMMIT);
        });
        return e;
    }
    case Kind::String: {
        auto* e = new QLineEdit(parent);
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        e->setObjectName(QStringLiteral("indicator"));
        return e;
    }
    case Kind::TextBox: {
        auto* l = new QLabel(parent);
        l->setObjectName(QStringLiteral("textbox"));
        l->setWordWrap(true);
        return l;
    }
    case Kind::Switch: {
        auto* sw = new QCheckBox(s.text, parent);
        // clicked comes only from the operator's clicks, so a value set by the program raises no
        // commit.
        QObject::connect(sw, &QCheckBox::clicked, sw, [handle, id](bool on) {
            Control* cc = control(handle, id);
            if (!cc) return;
            cc->ival = on ? 1 : 0;
            deliverControl(handle, id, EVENT_COMMIT);
        });
        return sw;
    }
    case Kind::Ring: {
        auto* r = new QComboBox(parent);
        // Each item carries its value as item data. The control's ival becomes that value, not the
        // item's index.
        for (const RingItem& it : c.items) r->addItem(it.label, it.value);
        QObject::connect(r, &QComboBox::activated, r, [handle, id, r](int index) {
            Control* cc = control(handle, id);
            if (!cc) return;
            cc->ival = r->itemData(index).toInt();
            deliverControl(handle, id, EVENT_COMMIT);
        });
        return r;
    }
    case Kind::Button: {
        auto* b = new QPushButton(c.labelText, parent);
        // The spec's style becomes the object name, which the style sheet can select on.
        b->setObjectName(s.style);
        QObject::connect(b, &QPushButton::clicked, b, [handle, id] { deliverControl(handle, id, EVENT_COMMIT); });
        return b;
    }
    case Kind::Timer: {
        auto* t = new QTimer(parent);
        t->setTimerType(Qt::PreciseTimer);
        // The interval is held in seconds and converted to rounded milliseconds: 0.25 becomes 250.
        t->setInterval(static_cast<int>(std::lround(c.interval * 1000.0)));
        QObject::connect(t, &QTimer::timeout, t, [handle, id] { deliverControl(handle, id, EVENT_TIMER_TICK); });
        if (s.running) t->start();
        // A timer has no widget. It returns null, so buildControl stops right after makeBody, and
        // the timer gets no label, font, tooltip or geometry.
        c.timer = t;
        return nullptr;
    }
    case Kind::Led:
        return makeLed(c, parent);
    case Kind::ColorBox:
        return makeColorBox(c, parent);
    case Kind::Graph:
        // Without the graph room (a program that draws none) the graph stays an empty place.
        if (const GraphKind* g = graphKind())
            g->create(c, parent);
        else
            c.body = new QWidget(parent);
        // In either branch c.body is the widget returned.
        return c.body;
    }
    return nullptr;
}

void buildControl(const LoadContext& ctx, Panel& p, ControlSpec& s) {
    // The callback is resolved before the spec's model is moved into the panel.
    if (!s.callback.isEmpty()) s.model.callback = findCallback(ctx, s.callback, &CallbackEntry::control, "control");
    // Nodes of a std::map keep their address when more controls are inserted. That is why the lamp
    // and the colour plate can hold a reference to their Control.
    Control& c = p.controls.emplace(s.model.id, std::move(s.model)).first->second;  // its final address
    QWidget* parent = p.widget;
    c.body = makeBody(c, s, p.handle, parent);
    // Only a timer reaches this return, since every other kind has made a body.
    if (!c.body) return;

    // Buttons, colour plates and switches show their label themselves.
    bool ownLabel = c.kind == Kind::Button || c.kind == Kind::ColorBox || c.kind == Kind::Switch;
    if (!c.labelText.isEmpty() && !ownLabel) {
        c.label = new QLabel(c.labelText, parent);
        c.label->setObjectName(QStringLiteral("ctrlLabel"));
        // A label sits above the control with an 18 px gap, aligned to its bottom, unless
        // labelLeft places it beside the control, right-aligned. applyGeometry reads labelGap.
        c.labelGap = s.labelLeft ? 0 : 18;
        c.label->setAlignment(s.labelLeft ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignBottom);
        c.label->setBuddy(c.body);
    }
    // A font size of 0 or less keeps the inherited font, and bold only takes effect when a size is
    // given.
    if (s.fontSize > 0) {
        QFont f = c.body->font();
        f.setPointSize(s.fontSize);
        f.setBold(s.bold);
        c.body->setFont(f);
    }
    c.body->setAccessibleName(s.accessible.isEmpty() ? c.name : s.accessible);
    // Also true when the file gives no accessible name but the control has a label: "" differs
    // from "Speed". A later label change then becomes the accessible description instead of the
    // name.
    c.namedApart = s.accessible != c.labelText;
    // The file's tooltip is kept so acceptTyped and plateTooltip can put it back.
    c.tooltip = s.tooltip;
    c.body->setToolTip(s.tooltip);
    // Placement comes after the label is made, so the control and its label are placed together.
    applyGeometry(c, s.x, s.y, s.w, s.h);
    refreshShown(c);
}

void buildMenuBar(const LoadContext& ctx, Panel& p, const std::vector<MenuSpec>& menus) {
    auto mb = std::make_unique<MenuBar>();
    mb->panel = p.handle;
    mb->widget = new QMenuBar(p.widget);
    // The bar is registered first, so its handle exists for the item lambdas. `bar` is then the
    // registered object, reached through that handle.
    int mbHandle = addMenuBar(std::move(mb));
    MenuBar& bar = *menuBar(mbHandle);
    for (const MenuSpec& m : menus) {
        QMenu* menu = bar.widget->addMenu(m.label);
        for (const MenuItemSpec& is : m.items) {
            MenuItem item;
            item.id = is.id;
            item.name = is.name;
            item.label = is.label;
            if (!is.callback.isEmpty()) item.callback = findCallback(ctx, is.callback, &CallbackEntry::menu, "menu");
            QAction* a = menu->addAction(item.label);
            if (!is.shortcut.isEmpty()) a->setShortcut(QKeySequence(is.shortcut));
            int itemId = item.id;
            QObject::connect(a, &QAction::triggered, a, [mbHandle, itemId] { deliverMenu(mbHandle, itemId); });
            bar.items.emplace(item.id, std::move(item));
        }
    }
    // The bar spans the panel's width at its top. Its height is measured after all menus are
    // added, so the size hint covers them.
    bar.widget->setGeometry(0, 0, p.widget->width(), bar.widget->sizeHint().height());
    p.menuBar = mbHandle;
}

int buildPanel(int parent, int resource, const LoadContext& ctx, PanelSpec& spec) {
    // Parent 0 means a top-level window. An unknown non-zero parent returns -1 without any load
    // failure.
    Panel* parentPanel = parent ? panel(parent) : nullptr;
    if (parent && !parentPanel) return -1;
    auto p = std::make_unique<Panel>();
    p->resource = resource;
    p->parent = parent;
    // The panel callback is resolved before the panel is registered, so a bad name leaves no panel
    // behind.
    if (!spec.callback.isEmpty()) p->callback = findCallback(ctx, spec.callback, &CallbackEntry::panel, "panel");
    Panel& pr = *panel(addPanel(std::move(p)));
    auto* w = makePanelWidget(pr.handle, parentPanel ? parentPanel->widget : nullptr);
    w->setObjectName(parent ? QStringLiteral("childPanel") : QStringLiteral("panel"));
    w->setAttribute(Qt::WA_StyledBackground);
    w->setWindowTitle(spec.title);
    w->resize(spec.width, spec.height);
    if (parent)
        w->move(spec.x, spec.y);
    else
        w->setFixedSize(w->size());
    if (!parent && *InstanceName()) w->setWindowRole(QStringLiteral("pavro-") + QString::fromUtf8(InstanceName()));
    // The panel stays hidden until it is displayed.
    w->hide();
    pr.widget = w;

    if (spec.hasMenuBar) buildMenuBar(ctx, pr, spec.menus);
    for (const FrameSpec& f : spec.frames) {
        // Frames are made before the controls, so the controls, as later siblings, are drawn above
        // them.
        auto* frame = new QLabel(w);
        frame->setObjectName(QStringLiteral("frame"));
        frame->setGeometry(f.x, f.y, f.w, f.h);
        auto* title = new QLabel(f.title, w);
        title->setObjectName(QStringLiteral("frameTitle"));
        title->move(f.x + 10, f.y + 6);
        title->adjustSize();
    }
    for (ControlSpec& c : spec.controls) buildControl(ctx, pr, c);
    // The default button is found by name. If several controls share the name, the last one in id
    // order wins. An empty name leaves it at 0.
    for (auto& [id, c] : pr.controls)
        if (!spec.defaultButton.isEmpty() && c.name == spec.defaultButton) pr.defaultButton = id;
    return pr.handle;
}

int loadPanel(int parent, const char* file, int resource) {
    // A null file name becomes an empty name. A relative path is taken inside the project
    // directory.
    QString name = QString::fromUtf8(file ? file : "");
    QString path = QFileInfo(name).isAbsolute() ? name : QDir(projectDir()).filePath(name);
    LoadContext ctx{path, {}};
    QFile f(path);
    // A file that cannot be opened goes through ctx.fail with Qt's reason as the problem.
    if (!f.open(QIODevice::ReadOnly)) ctx.fail(f.errorString());
    PanelSpec spec;
    readPanel(f.readAll(), resource, ctx, spec);
    return buildPanel(parent, resource, ctx, spec);
}

[[noreturn]] void loadError(const QString& file, const QString& problem) {
    // The message always goes to stderr. A dialog is shown only when popups are not replaced and
    // the platform is not offscreen. The exit status is 2.
    QString msg = QStringLiteral("Cannot load the panel file %1: %2").arg(file, problem);
    std::fprintf(stderr, "pavro: %s\n", msg.toUtf8().constData());
    if (!popupsReplaced() && QGuiApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::critical(nullptr, QStringLiteral("pavro"), msg);
    std::exit(2);
}

}  // namespace
}  // namespace platform

int LoadPanel(int parent, const char* file, int resource) {
    // Any load failure ends the program here. tryLoadPanel reports it as -1 with the problem text
    // instead.
    try {
        return platform::loadPanel(parent, file, resource);
    } catch (const platform::LoadFailure& f) {
        platform::loadError(f.file, f.problem);
    }
}

int platform::tryLoadPanel(int parent, const char* file, int resource, QString* error) {
    try {
        return loadPanel(parent, file, resource);
    } catch (const LoadFailure& f) {
        // An unknown parent also gives -1, but from buildPanel, and leaves *error unset.
        if (error) *error = f.problem;
        return -1;
    }
}
