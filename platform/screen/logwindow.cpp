// SPDX-License-Identifier: GPL-3.0-or-later
// A window of log rows, newest first: a filter on the kind column, a text search, copy of the
// selected rows; it asks its source for new rows every second while it is open.
#include "screen_internal.h"
#include "ui.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <set>

namespace {

// The window polls its source once a second while it exists; closing it deletes it.
class LogWindow : public QWidget {
public:
    // `headers` must hold kLogColumns strings, since the loop below reads that many.
    LogWindow(const char* title, const char* const* headers, LogSource source) : source_(source) {
        setWindowTitle(QString::fromUtf8(title));
        // Closing the window deletes it, and its destroyed signal clears `shown`, so the next
        // ShowLogWindow opens a new one.
        setAttribute(Qt::WA_DeleteOnClose);
        resize(900, 520);
        auto* filters = new QHBoxLayout;
        kind_ = new QComboBox;
        // Index 0 means no filter on kind; every other entry is a kind seen in the rows.
        kind_->addItem(QStringLiteral("All kinds"));
        kind_->setAccessibleName(QStringLiteral("Kind"));
        search_ = new QLineEdit;
        search_->setPlaceholderText(QStringLiteral("Search"));
        search_->setClearButtonEnabled(true);
        search_->setAccessibleName(QStringLiteral("Search"));
        auto* copy = new QPushButton(QStringLiteral("&Copy"));
        copy->setToolTip(QStringLiteral("The selected lines to the clipboard (Ctrl+C)"));
        filters->addWidget(new QLabel(QStringLiteral("Kind")));
        filters->addWidget(kind_);
        filters->addWidget(search_, 1);
        filters->addWidget(copy);
        list_ = new QTreeWidget;
        list_->setRootIsDecorated(false);
        list_->setUniformRowHeights(true);
        list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list_->setAlternatingRowColors(true);
        QStringList h;
        for (int i = 0; i < kLogColumns; ++i) h << QString::fromUtf8(headers[i]);
        list_->setHeaderLabels(h);
        list_->header()->setStretchLastSection(true);
        status_ = new QLabel;
        status_->setObjectName(QStringLiteral("status"));
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(filters);
        layout->addWidget(list_, 1);
        layout->addWidget(status_);
        connect(kind_, &QComboBox::currentIndexChanged, this, [this] { filter(); });
        connect(search_, &QLineEdit::textChanged, this, [this] { filter(); });
        connect(copy, &QPushButton::clicked, this, [this] { copySelected(); });
        auto* shortcut = new QShortcut(QKeySequence::Copy, list_);
        connect(shortcut, &QShortcut::activated, this, [this] { copySelected(); });
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { refresh(); });
        timer->start(1000);
        // The first rows are fetched at once, not after the first second.
        refresh();
    }
    void refresh() {
        std::vector<LogRow> rows;
        std::string status;
        // Rows are added to those already shown, unless the source returns true, which clears the
        // list and the known kinds first.
        bool reset = source_(&rows, &status);
        status_->setText(QString::fromStdString(status));
        if (reset) {
            list_->clear();
            kinds_.clear();
        }
        // Newest first: each new row goes on top.
        for (const LogRow& r : rows) {
            auto* item = new QTreeWidgetItem;
            for (int i = 0; i < kLogColumns; ++i) item->setText(i, QString::fromStdString(r.columns[i]));
            list_->insertTopLevelItem(0, item);
            // Column 1 is the kind; each distinct kind is added to the combo box once, in the
            // order it first appears.
            if (kinds_.insert(r.columns[1]).second) kind_->addItem(QString::fromStdString(r.columns[1]));
            // A new row that does not match the current filter is hidden at once.
            item->setHidden(!shows(item));
        }
        // The first column is sized to its contents only after a reset, not on every tick.
        if (reset && list_->topLevelItemCount()) list_->resizeColumnToContents(0);
    }

private:
    // When a kind is chosen, column 1 must equal it exactly. The search text may then appear in
    // any column, ignoring case, so "err" matches "Error".
    bool shows(const QTreeWidgetItem* item) const {
        if (kind_->currentIndex() > 0 && item->text(1) != kind_->currentText()) return false;
        const QString s = search_->text();
        if (s.isEmpty()) return true;
        for (int i = 0; i < kLogColumns; ++i)
            if (item->text(i).contains(s, Qt::CaseInsensitive)) return true;
        return false;
    }
    // After either filter control changes, the filter is applied again to every row.
    void filter() {
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list_->topLevelItem(i);
            item->setHidden(!shows(item));
        }
    }
    // Only rows that are both selected and visible are copied, in the order shown (newest first):
    // columns joined by tabs, and each line ending with a newline.
    void copySelected() {
        QStringList lines;
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list_->topLevelItem(i);
            if (!item->isSelected() || item->isHidden()) continue;
            QStringList cols;
            for (int c = 0; c < kLogColumns; ++c) cols << item->text(c);
            lines << cols.join(QLatin1Char('\t'));
        }
        if (!lines.isEmpty()) QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    LogSource source_;
    QComboBox* kind_;
    QLineEdit* search_;
    QTreeWidget* list_;
    QLabel* status_;
    // These are the kinds already in the combo box, so none is added twice.
    std::set<std::string> kinds_;
};

// This is the one window that is open, or null when none is.
LogWindow* shown = nullptr;

}  // namespace

// This lets other platform code show new rows at once, rather than waiting for the next tick.
void platform::refreshLogWindow() {
    if (shown) shown->refresh();
}

// Returns -1 when the source or the headers are null. A second call raises the open window instead
// of opening another, and a null title becomes empty.
int ShowLogWindow(const char* title, const char* const* headers, LogSource source) {
    if (!source || !headers) return -1;
    if (shown) {
        shown->raise();
        shown->activateWindow();
        return 0;
    }
    shown = new LogWindow(title ? title : "", headers, source);
    QObject::connect(shown, &QObject::destroyed, [] { shown = nullptr; });
    shown->show();
    return 0;
}
