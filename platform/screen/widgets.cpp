// SPDX-License-Identifier: GPL-3.0-or-later
// The screen's widgets of its own: a panel's window, whose close only tells the panel's
// callback; the round lamp; the colour plate with its label inside, elided to its width.
#include "ui_model.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

namespace platform {
namespace {

class PanelWidget : public QWidget {
public:
    PanelWidget(int handle, QWidget* parent) : QWidget(parent), handle_(handle) {}

protected:
    void closeEvent(QCloseEvent* e) override {
        // Closing only tells the panel's callback; the callback decides what happens.
        e->ignore();
        deliverPanel(handle_, EVENT_CLOSE);
    }

private:
    int handle_;
};

QColor rgb(int c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// A round lamp: lit in its on-colour, dark grey when off.
class Led : public QWidget {
public:
    Led(const Control& c, QWidget* parent) : QWidget(parent), c_(c) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        int d = qMin(width(), height()) - 2;
        QColor fill = c_.ival ? rgb(c_.onColor) : QColor(0x55, 0x5A, 0x60);
        if (!isEnabled()) fill = fill.lighter(150);
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
        p.setBrush(fill);
        p.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
    }

private:
    const Control& c_;
};

constexpr int kPlateMargin = 8;  // [px] left and right of a plate's text

}  // namespace

// A text longer than the plate keeps its start (the words that matter come first) and loses
// its end; the whole text is then the tooltip.
QString plateText(const Control& c) {
    QFont f = c.body->font();
    f.setBold(true);
    return QFontMetrics(f).elidedText(c.labelText, Qt::ElideRight, c.body->width() - 2 * kPlateMargin);
}

void plateTooltip(const Control& c) {
    c.body->setToolTip(plateText(c) == c.labelText ? c.tooltip : c.labelText);
}

namespace {

// A coloured plate with its label inside, for state indicators.
class ColorBox : public QWidget {
public:
    ColorBox(const Control& c, QWidget* parent) : QWidget(parent), c_(c) {}

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        plateTooltip(c_);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = rgb(c_.color);
        p.setPen(QPen(fill.darker(130), 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 5, 5);
        p.setPen(fill.lightness() > 140 ? Qt::black : Qt::white);
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        p.drawText(rect().adjusted(kPlateMargin, 0, -kPlateMargin, 0), Qt::AlignCenter, plateText(c_));
    }

private:
    const Control& c_;
};

}  // namespace

QWidget* makePanelWidget(int handle, QWidget* parent) { return new PanelWidget(handle, parent); }
QWidget* makeLed(const Control& c, QWidget* parent) { return new Led(c, parent); }
QWidget* makeColorBox(const Control& c, QWidget* parent) { return new ColorBox(c, parent); }

}  // namespace platform
