// SPDX-License-Identifier: GPL-3.0-or-later
// The panel file (JSON) read into plain descriptions. No widget is made here, so the reader
// can be run and fuzzed on any text alone.
#include "panel_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace platform {
namespace {

// Returns an empty string when the key is missing or its value is not a string.
QString str(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }
// Returns `fallback` when the key is missing or its value is not a number.
int num(const QJsonObject& o, const char* key, int fallback) { return o.value(QLatin1String(key)).toInt(fallback); }

// Looks the name up in the ten-entry table with an exact, case-sensitive match. A missing kind
// arrives as an empty string and fails like an unknown one; `fail` never returns, so no value
// follows it.
Kind parseKind(const LoadContext& ctx, const QString& k) {
    static const std::pair<const char*, Kind> kinds[] = {
        {"numeric", Kind::Numeric}, {"string", Kind::String},    {"textbox", Kind::TextBox}, {"switch", Kind::Switch},
        {"led", Kind::Led},         {"ring", Kind::Ring},        {"button", Kind::Button},   {"timer", Kind::Timer},
        {"graph", Kind::Graph},     {"colorbox", Kind::ColorBox}};
    for (auto& [name, kind] : kinds)
        if (k == QLatin1String(name)) return kind;
    ctx.fail(QStringLiteral("unknown control kind '%1'").arg(k));
}

DataType parseType(const LoadContext& ctx, const QString& t) {
    // A control with no "type" key is allowed and gets `DataType::None`. Any other unlisted name
    // throws.
    if (t.isEmpty()) return DataType::None;
    if (t == QLatin1String("double")) return DataType::Double;
    if (t == QLatin1String("int")) return DataType::Int;
    if (t == QLatin1String("uchar")) return DataType::UChar;
    if (t == QLatin1String("string")) return DataType::Text;
    ctx.fail(QStringLiteral("unknown data type '%1'").arg(t));
}

// Unlike `num`, a missing or non-number key throws instead of taking a default.
int requireInt(const LoadContext& ctx, const QJsonObject& o, const char* key) {
    QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) ctx.fail(QStringLiteral("'%1' missing or not a number").arg(QLatin1String(key)));
    return v.toInt();
}

// "#RRGGBB", "RRGGBB" or a number; the fallback for anything else.
int parseColor(const QJsonValue& v, int fallback) {
    if (v.isString()) {
        bool ok = false;
        // Every '#' is removed before reading hex, so "#FF8000" becomes 0xFF8000. Text that is not
        // hex gives the fallback.
        int c = v.toString().remove(QLatin1Char('#')).toInt(&ok, 16);
        return ok ? c : fallback;
    }
    return v.isDouble() ? v.toInt() : fallback;
}

ControlSpec readControl(const LoadContext& ctx, const QJsonObject& o) {
    ControlSpec s;
    Control& c = s.model;
    c.id = requireInt(ctx, o, "id");
    c.name = str(o, "name");
    c.kind = parseKind(ctx, str(o, "kind"));
    c.type = parseType(ctx, str(o, "type"));
    c.indicator = o.value(QLatin1String("indicator")).toBool(false);
    c.labelText = str(o, "label");
    c.precision = num(o, "precision", 2);
    // Any other format, or none at all, is floating point.
    c.format = str(o, "format") == QLatin1String("scientific") ? VAL_SCIENTIFIC_FORMAT : VAL_FLOATING_PT_FORMAT;
    // A range is taken only when both bounds are present; a lone "min" or "max" is ignored.
    if (o.contains(QLatin1String("min")) && o.contains(QLatin1String("max"))) {
        c.ranged = true;
        c.min = o.value(QLatin1String("min")).toDouble();
        c.max = o.value(QLatin1String("max")).toDouble();
    }
    // One "value" feeds all three fields. A string such as "abc" leaves `dval` and `ival` at 0 and
    // sets `text` to "abc"; a number leaves `text` empty.
    QJsonValue init = o.value(QLatin1String("value"));
    c.dval = init.toDouble(0.0);
    c.ival = init.toInt(0);
    c.text = init.isString() ? init.toString() : QString();
    // A text box keeps its text as lines: "a\nb" gives ["a", "b"].
    if (c.kind == Kind::TextBox) c.lines = c.text.split(QLatin1Char('\n'));
    // The fallback is the control's own default colour, so an absent or unreadable colour keeps
    // it.
    c.color = parseColor(o.value(QLatin1String("color")), c.color);
    c.onColor = parseColor(o.value(QLatin1String("on_color")), c.onColor);
    c.interval = o.value(QLatin1String("interval")).toDouble(1.0);
    c.visible = o.value(QLatin1String("visible")).toBool(true);
    // A missing "items" key gives no items. An entry that is not an object gives an empty label
    // and value 0.
    for (const QJsonValue& it : o.value(QLatin1String("items")).toArray())
        c.items.push_back({str(it.toObject(), "label"), num(it.toObject(), "value", 0)});
    s.callback = str(o, "callback");
    c.callbackName = s.callback;
    s.x = num(o, "x", 0);
    s.y = num(o, "y", 0);
    s.w = num(o, "w", 80);
    s.h = num(o, "h", 24);
    // Without an "accessible" key the label text is used; a key given as "" stays empty.
    s.accessible = o.contains(QLatin1String("accessible")) ? str(o, "accessible") : c.labelText;
    s.tooltip = str(o, "tooltip");
    s.text = str(o, "text");
    s.style = str(o, "style");
    s.labelLeft = str(o, "label_side") == QLatin1String("left");
    s.fontSize = num(o, "font_size", 0);
    s.bold = o.value(QLatin1String("bold")).toBool(false);
    // The file's "enabled" key decides whether a timer runs from the start.
    s.running = o.value(QLatin1String("enabled")).toBool(true);
    return s;
}

// Each item must carry a numeric id or the load fails. Repeated ids are not checked here.
MenuSpec readMenu(const LoadContext& ctx, const QJsonObject& m) {
    MenuSpec menu;
    menu.label = str(m, "label");
    for (const QJsonValue& iv : m.value(QLatin1String("items")).toArray()) {
        QJsonObject io = iv.toObject();
        MenuItemSpec item;
        item.id = requireInt(ctx, io, "id");
        item.name = str(io, "name");
        item.label = str(io, "label");
        item.callback = str(io, "callback");
        item.shortcut = str(io, "shortcut");
        menu.items.push_back(item);
    }
    return menu;
}

}  // namespace

void readPanel(const QByteArray& text, int resource, LoadContext& ctx, PanelSpec& spec) {
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    // `fromJson` gives a null document on a parse error. Valid JSON whose top level is not an
    // object yields no panels and fails below instead.
    if (doc.isNull())
        ctx.fail(QStringLiteral("not valid JSON at offset %1: %2").arg(err.offset).arg(err.errorString()));
    QJsonObject po;
    // When several panels share the number, the last one wins. A panel without "resource" reads as
    // 0 and so matches resource 0.
    for (const QJsonValue& v : doc.object().value(QLatin1String("panels")).toArray())
        if (v.toObject().value(QLatin1String("resource")).toInt() == resource) po = v.toObject();
    // A panel found but written as {} is treated as not found too.
    if (po.isEmpty()) ctx.fail(QStringLiteral("no panel with resource number %1").arg(resource));
    // Setting `panelName` here makes every later failure read "panel NAME: …"; earlier ones carry
    // only the problem.
    ctx.panelName = spec.name = str(po, "name");
    spec.title = str(po, "title");
    spec.callback = str(po, "callback");
    spec.defaultButton = str(po, "default_button");
    spec.width = num(po, "width", 400);
    spec.height = num(po, "height", 300);
    spec.x = num(po, "x", 0);
    spec.y = num(po, "y", 0);
    // The key alone sets this, even when it lists no menus.
    spec.hasMenuBar = po.contains(QLatin1String("menubar"));
    for (const QJsonValue& mv : po.value(QLatin1String("menubar")).toObject().value(QLatin1String("menus")).toArray())
        spec.menus.push_back(readMenu(ctx, mv.toObject()));
    for (const QJsonValue& fv : po.value(QLatin1String("frames")).toArray()) {
        QJsonObject fo = fv.toObject();
        spec.frames.push_back({num(fo, "x", 0), num(fo, "y", 0), num(fo, "w", 0), num(fo, "h", 0), str(fo, "title")});
    }
    std::set<int> ids;
    // A failure inside `readControl` comes first. Then the id must be positive and unused: a
    // second control numbered 3 fails with "control number 3 invalid or repeated".
    for (const QJsonValue& cv : po.value(QLatin1String("controls")).toArray()) {
        ControlSpec c = readControl(ctx, cv.toObject());
        if (c.model.id <= 0 || !ids.insert(c.model.id).second)
            ctx.fail(QStringLiteral("control number %1 invalid or repeated").arg(c.model.id));
        spec.controls.push_back(std::move(c));
    }
}

}  // namespace platform
