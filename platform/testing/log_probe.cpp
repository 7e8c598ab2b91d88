// SPDX-License-Identifier: GPL-3.0-or-later
// The event log window seen and worked by a test: its rows under a filter and a search, its
// copy, its picture.
#include "testing.h"

#include "screen_internal.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace seam {

// Finds the event log window among the top-level widgets as the first one holding a tree and a
// label named status, and works it only through those child widgets. LogWindowRows sets the kind
// filter and the search text, then reads back the rows still shown; LogWindowCopy selects shown
// rows by position and clicks the Copy button, returning what lands on the clipboard. Each
// function gives an empty result or false when no such window is open.
static QWidget* logWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->findChild<QTreeWidget*>() && w->findChild<QLabel*>(QStringLiteral("status"))) return w;
    return nullptr;
}

std::vector<std::string> LogWindowRows(const std::string& kind, const std::string& search, std::string* status) {
    std::vector<std::string> out;
    QWidget* w = logWindow();
    if (!w) return out;
    auto* kinds = w->findChild<QComboBox*>();
    // An empty kind or a kind not in the list selects index 0, the first entry.
    int k = kind.empty() ? 0 : kinds->findText(QString::fromStdString(kind));
    kinds->setCurrentIndex(k < 0 ? 0 : k);
    w->findChild<QLineEdit*>()->setText(QString::fromStdString(search));
    auto* list = w->findChild<QTreeWidget*>();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        // Rows hidden by the filter or search are skipped; each shown row becomes its columns
        // joined by tabs.
        if (item->isHidden()) continue;
        QStringList cols;
        for (int c = 0; c < list->columnCount(); ++c) cols << item->text(c);
        out.push_back(cols.join(QLatin1Char('\t')).toStdString());
    }
    // The status text is written only when the caller passed somewhere to put it.
    if (status) *status = w->findChild<QLabel*>(QStringLiteral("status"))->text().toStdString();
    return out;
}

std::string LogWindowCopy(int first, int last) {
    QWidget* w = logWindow();
    if (!w) return "";
    auto* list = w->findChild<QTreeWidget*>();
    list->clearSelection();
    // shown counts visible rows only, so first and last are inclusive positions among them; 1 to 2
    // selects the second and third visible rows.
    for (int i = 0, shown = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        if (item->isHidden()) continue;
        if (shown >= first && shown <= last) item->setSelected(true);
        ++shown;
    }
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("&Copy")) b->click();
    return QApplication::clipboard()->text().toStdString();
}

bool SaveLogWindowImage(const std::string& path) {
    QWidget* w = logWindow();
    if (!w) return false;
    // Pending events run first so the picture shows the latest filter and rows.
    QApplication::processEvents();
    return w->grab().save(QString::fromStdString(path), "PNG");
}

void RefreshLogWindow() { platform::refreshLogWindow(); }

void CloseLogWindow() {
    if (QWidget* w = logWindow()) {
        w->close();
        // Deferred deletions are flushed here, so a window deleted on close is gone before the
        // next lookup.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace seam
