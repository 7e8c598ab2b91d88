// SPDX-License-Identifier: GPL-3.0-or-later
// Modal popups: Qt's message boxes and file dialog, or the answers a test gives in their place.
#include "io.h"
#include "screen_internal.h"
#include "ui.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QToolButton>

#include <cstring>

namespace {

platform::Popups* given = nullptr;  // answers in place of the dialogs

QWidget* owner() { return QApplication::activeWindow(); }

constexpr int kTitleBarButtons = 140;  // [px] a title bar's icon and buttons beside its text

// "*.dat;*.*;" → "*.dat;;*.*" with readable names, the first entry the default.
QString qtFilters(const char* list) {
    QStringList out;
    for (const QString& f : QString::fromLatin1(list ? list : "").split(QLatin1Char(';'), Qt::SkipEmptyParts))
        out << (f == QLatin1String("*.*") ? QStringLiteral("All files (*)")
                                          : QStringLiteral("%1 files (%2)").arg(f.mid(2), f));
    return out.join(QStringLiteral(";;"));
}

// The accept button's text by the button-label code.
QString acceptLabel(int code) {
    static const char* const kLabels[] = {"OK", "Save", "Select", "Load"};
    return QString::fromLatin1(code >= 0 && code <= 3 ? kLabels[code] : kLabels[0]);
}

}  // namespace

// A short message under a longer title ("CALIBRATION" over "Reset Zero Point ?") would make a
// box too narrow for its title bar: the box is made wide enough for the title and its buttons.
std::unique_ptr<QMessageBox> platform::popupBox(int icon, const char* title, const char* message, int buttons) {
    auto box = std::make_unique<QMessageBox>(static_cast<QMessageBox::Icon>(icon), QString::fromUtf8(title ? title : ""),
                                             QString::fromUtf8(message ? message : ""),
                                             static_cast<QMessageBox::StandardButtons>(buttons), owner());
    int need = box->fontMetrics().horizontalAdvance(box->windowTitle()) + kTitleBarButtons;
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(need, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
    return box;
}

std::unique_ptr<QFileDialog> platform::fileDialog(const FileSelectArgs& a) {
    auto d = std::make_unique<QFileDialog>(owner(), QString::fromUtf8(a.title.c_str()),
                                           QString::fromUtf8(a.directory.c_str()), qtFilters(a.filters.c_str()));
    // Qt's own dialog on every desktop, so the button text and the folder rule hold everywhere.
    d->setOption(QFileDialog::DontUseNativeDialog);
    d->setOption(QFileDialog::DontConfirmOverwrite);
    bool load = a.buttonLabel == 3;
    d->setAcceptMode(load ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    d->setFileMode(load ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    d->setLabelText(QFileDialog::Accept, acceptLabel(a.buttonLabel));
    d->setWindowTitle(QString::fromUtf8(a.title.c_str()));
    if (!a.allowMakeDirectory) {
        d->setOption(QFileDialog::ReadOnly);  // no new folder, no rename, no delete
        if (auto* b = d->findChild<QToolButton*>(QStringLiteral("newFolderButton"))) b->hide();
    }
    return d;
}

int platform::savePictureDialog(int graphWidth, std::string* path, int* width) {
    if (given) return given->pictureSave(graphWidth, path, width);
    QFileDialog d(owner(), QStringLiteral("Save picture"), QString(),
                  QStringLiteral("PNG picture (*.png);;PDF document (*.pdf);;SVG drawing (*.svg)"));
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setDefaultSuffix(QStringLiteral("png"));
    QObject::connect(&d, &QFileDialog::filterSelected, [&d](const QString& filter) {
        d.setDefaultSuffix(filter.section(QLatin1String("*."), 1).left(3));
    });
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return 0;
    bool ok = false;
    int w = QInputDialog::getInt(owner(), QStringLiteral("Save picture"), QStringLiteral("Width in pixels:"),
                                 graphWidth, 100, 10000, 100, &ok);
    if (!ok) return 0;
    *path = d.selectedFiles().front().toStdString();
    *width = w;
    return 1;
}

namespace {

// The answers when nobody is there: each popup told, then the answer that changes nothing.
struct Unattended : platform::Popups {
    PopupTold told = nullptr;
    void tell(const char* kind, const char* title, const char* text) {
        if (told) told(kind, title, text);
    }
    void message(const char* title, const char* text) override { tell("message", title, text); }
    int confirm(const char* title, const char* text) override {
        tell("confirm", title, text);
        return 0;
    }
    int fileSelect(const platform::FileSelectArgs& args, std::string*) override {
        tell("file", args.title.c_str(), args.defaultSpec.c_str());
        return 0;
    }
    int pictureSave(int, std::string*, int*) override {
        tell("picture", "Save picture", "");
        return 0;
    }
    int form(const std::string& title, const std::vector<std::string>&, std::vector<std::string>*) override {
        tell("form", title.c_str(), "");
        return 0;
    }
};
Unattended unattended;

}  // namespace

void platform::answerUnattended(PopupTold told) {
    unattended.told = told;
    given = &unattended;
}

void platform::usePopups(Popups* popups) { given = popups; }
bool platform::popupsReplaced() { return given != nullptr; }
platform::Popups* platform::givenPopups() { return given; }

int MessagePopup(const char* title, const char* message) {
    if (given) {
        given->message(title ? title : "", message ? message : "");
        return 0;
    }
    auto box = platform::popupBox(QMessageBox::Information, title, message, QMessageBox::Ok);
    box->exec();
    return 0;
}

int ConfirmPopup(const char* title, const char* message) {
    if (given) return given->confirm(title ? title : "", message ? message : "");
    auto box = platform::popupBox(QMessageBox::Question, title, message, QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    return box->exec() == QMessageBox::Yes;
}

int FileSelectPopup(const char* directory, const char* defaultSpec, const char* filters, const char* title,
                    int buttonLabel, int /*restrictDirectory*/, int restrictExtension, int /*allowCancel*/,
                    int allowMakeDirectory, char* path) {
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    platform::FileSelectArgs args{text(directory), text(defaultSpec), text(filters),     text(title),
                                  buttonLabel,     restrictExtension, allowMakeDirectory};
    QString chosen;
    if (given) {
        std::string name;
        int result = given->fileSelect(args, &name);
        if (result <= 0) {
            path[0] = '\0';
            return result;
        }
        chosen = QString::fromUtf8(name.c_str());
    } else {
        auto dialog = platform::fileDialog(args);
        if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            chosen = dialog->selectedFiles().first();
        // A name typed without extension takes the default one, as the list asks.
        QString ext = QString::fromLatin1(args.defaultSpec.c_str()).mid(1);
        if (buttonLabel != 3 && !chosen.isEmpty() && restrictExtension && !ext.isEmpty() && !chosen.endsWith(ext))
            chosen += ext;
        if (chosen.isEmpty()) {
            path[0] = '\0';
            return 0;
        }
    }
    QByteArray b = chosen.toUtf8();
    if (static_cast<std::size_t>(b.size()) >= kMaxPathname) {  // a path that does not fit is no choice
        path[0] = '\0';
        return -1;
    }
    std::memcpy(path, b.constData(), static_cast<std::size_t>(b.size()) + 1);
    return QFileInfo::exists(chosen) ? 1 : 2;
}
