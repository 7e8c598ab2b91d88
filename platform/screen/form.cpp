// SPDX-License-Identifier: GPL-3.0-or-later
// The form popup: labelled fields in a modal dialog, checked before they are taken.
#include "screen_internal.h"
#include "ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The value is copied as UTF-8 into the fixed-size `value` array, cut at its size minus one byte
// so that the terminator always fits.
void setValue(FormField& f, const QString& v) {
    QByteArray b = v.toUtf8();
    std::size_t n = qMin(static_cast<std::size_t>(b.size()), sizeof f.value - 1);
    std::memcpy(f.value, b.constData(), n);
    f.value[n] = '\0';
}

// The next FormPopup call uses this path and then clears it, so exactly one picture is taken.
std::string pictureNext;  // where a picture of the next form goes, "" none
// runDialog swaps these out, so they reach one dialog only; while any wait, FormPopup shows a real
// dialog instead of the given popups.
std::vector<int> keysNext;  // keys the next form is given once it shows (Qt key codes), none: a person's

// The dialog of these fields, built but not shown.
struct FormDialog {
    // The dialog's parent is whichever window is active at the time; every widget added below is a
    // child of `d` and is destroyed with it.
    QDialog d{QApplication::activeWindow()};
    // editors[i] belongs to fields[i], in the same order, so runDialog can cast each editor by its
    // field's kind.
    std::vector<QWidget*> editors;
    QLabel* problem = nullptr;
    QPushButton* apply = nullptr;

    FormDialog(const char* title, const std::vector<FormField>& fields) {
        d.setWindowTitle(QString::fromUtf8(title));
        auto* outer = new QVBoxLayout(&d);
        auto* form = new QFormLayout;
        outer->addLayout(form);
        for (const FormField& f : fields) {
            QString label = QString::fromUtf8(f.label);
            QString value = QString::fromUtf8(f.value);
            QWidget* w = nullptr;
            if (f.kind == kFormCheck) {
                auto* c = new QCheckBox(label);
                // The box is checked only when the value is exactly "1".
                c->setChecked(value == QLatin1String("1"));
                form->addRow(QString(), c);
                w = c;
            } else if (f.kind == kFormNote) {
                // A note shows its value as wrapped text with nothing to edit; runDialog leaves a
                // note's value as it was.
                auto* l = new QLabel(value);
                l->setWordWrap(true);
                l->setMaximumWidth(420);
                l->setObjectName(QStringLiteral("formNote"));
                form->addRow(label.isEmpty() ? QString() : label, l);
                w = l;
            } else if (f.kind == kFormChoice) {
                // A choice's label carries its options after newlines. For example,
                // "Port\nCOM1\nCOM2" gives the label "Port" and the items COM1 and COM2; the box
                // is editable, so a value that is not listed can still be typed.
                QStringList lines = label.split(QLatin1Char('\n'));
                label = lines.takeFirst();
                auto* c = new QComboBox;
                c->setEditable(true);
                c->addItems(lines);
                c->setEditText(value);
                c->setAccessibleName(label);
                c->setMinimumWidth(300);
                form->addRow(label, c);
                w = c;
            } else {
                // Every other kind gets a line edit; a secret stays hidden except while it is
                // being edited.
                auto* e = new QLineEdit(value);
                e->setAccessibleName(label);
                if (f.kind == kFormSecret) e->setEchoMode(QLineEdit::PasswordEchoOnEdit);
                form->addRow(label, e);
                w = e;
            }
            editors.push_back(w);
        }
        // The problem label stays hidden until a check refuses the values.
        problem = new QLabel;
        problem->setObjectName(QStringLiteral("formProblem"));
        problem->setStyleSheet(QStringLiteral("color: #B00020; font-weight: bold;"));
        problem->setWordWrap(true);
        problem->hide();
        outer->addWidget(problem);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Cancel);
        outer->addWidget(buttons);  // in the dialog first: a default button is the dialog's
        apply = buttons->button(QDialogButtonBox::Apply);
        // Enter applies wherever the focus is; Cancel only when it is pressed (or Escape).
        for (QAbstractButton* b : buttons->buttons())
            if (auto* pb = qobject_cast<QPushButton*>(b)) pb->setAutoDefault(false);
        // Only Apply is auto-default, so Enter applies the form whichever editor has the focus.
        apply->setAutoDefault(true);
        apply->setDefault(true);
        // Only Cancel is connected here; runDialog connects Apply so that the check runs before
        // the dialog is accepted.
        QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    }
};

// The operator's dialog: 1 with `edited` holding the values that passed the check, 0 cancelled.
int runDialog(const char* title, const std::vector<FormField>& fields, std::vector<FormField>& edited,
              FormCheck check) {
    FormDialog f(title, fields);
    // `edited` starts as a copy of `fields`, so notes keep their values; every other kind takes
    // its editor's current text.
    QObject::connect(f.apply, &QPushButton::clicked, &f.d, [&] {
        edited = fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].kind == kFormCheck)
                setValue(edited[i], static_cast<QCheckBox*>(f.editors[i])->isChecked() ? QStringLiteral("1")
                                                                                       : QStringLiteral("0"));
            else if (fields[i].kind == kFormText || fields[i].kind == kFormSecret)
                setValue(edited[i], static_cast<QLineEdit*>(f.editors[i])->text());
            else if (fields[i].kind == kFormChoice)
                setValue(edited[i], static_cast<QComboBox*>(f.editors[i])->currentText());
        }
        // The check returns null to accept, or else a message. On a message the dialog stays open
        // and shows it, and `edited` holds the refused values until the next Apply.
        const char* wrong = check ? check(edited.data(), static_cast<int>(edited.size())) : nullptr;
        if (!wrong) return f.d.accept();
        f.problem->setText(QString::fromUtf8(wrong));
        f.problem->show();
    });
    if (!keysNext.empty()) {
        std::vector<int> keys;
        keys.swap(keysNext);
        // A zero time-out fires once exec()'s event loop runs, after the dialog is shown. Each key
        // is sent to the focused widget, or to the dialog when nothing has focus. Capturing `f` by
        // reference holds because `f` lives until exec() returns.
        QTimer::singleShot(0, &f.d, [&f, keys] {
            for (int key : keys) {
                QWidget* to = f.d.focusWidget() ? f.d.focusWidget() : &f.d;
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier), release(QEvent::KeyRelease, key, Qt::NoModifier);
                QCoreApplication::sendEvent(to, &press);
                QCoreApplication::sendEvent(to, &release);
            }
            if (f.d.isVisible()) f.d.reject();  // the keys did not end it: nobody else will
        });
    }
    // exec() blocks in a modal event loop until Apply passes the check, or the dialog is
    // cancelled.
    return f.d.exec() == QDialog::Accepted ? 1 : 0;
}

}  // namespace

void platform::pictureOfNextForm(const std::string& path) { pictureNext = path; }
void platform::keysToNextForm(const std::vector<int>& keys) { keysNext = keys; }

int FormPopup(const char* title, FormField* fields, int count, FormCheck check) {
    // A null array or a count of zero or less returns 0 without showing anything.
    if (!fields || count <= 0) return 0;
    // `before` is a copy, and `fields` is written only on success, so a cancel or a refused check
    // leaves the caller's array unchanged.
    std::vector<FormField> before(fields, fields + count), edited;
    // The picture is taken from a separate dialog, built for the same fields, sized, grabbed and
    // destroyed before the real form is shown.
    if (!pictureNext.empty()) {
        FormDialog f(title ? title : "", before);
        f.d.adjustSize();
        f.d.grab().save(QString::fromStdString(pictureNext), "PNG");
        pictureNext.clear();
    }
    // The given popups are used only when no keys are waiting, because keys need a real dialog to
    // be typed into.
    if (platform::Popups* given = keysNext.empty() ? platform::givenPopups() : nullptr) {
        std::vector<std::string> labels, values;
        for (const FormField& f : before) {
            // A choice's label is cut at its first newline, so the given popup sees only the
            // label, not the options.
            const char* end = f.kind == kFormChoice ? std::strchr(f.label, '\n') : nullptr;
            labels.emplace_back(end ? std::string(f.label, static_cast<std::size_t>(end - f.label)) : std::string(f.label));
            values.emplace_back(f.value);
        }
        if (given->form(title ? title : "", labels, &values) != 1) return 0;
        // Notes keep their values; every other field takes the value returned for it at the same
        // index.
        edited = before;
        for (int i = 0; i < count; ++i)
            if (edited[static_cast<std::size_t>(i)].kind != kFormNote)
                setValue(edited[static_cast<std::size_t>(i)], QString::fromStdString(values[static_cast<std::size_t>(i)]));
        // What the dialog would show and stay open with: the script's operator then gives up.
        if (const char* wrong = check ? check(edited.data(), count) : nullptr) {
            given->message(title ? title : "", wrong);
            return 0;
        }
    } else if (runDialog(title ? title : "", before, edited, check) != 1) {
        return 0;
    }
    // The accepted values are copied back over the caller's array.
    std::copy(edited.begin(), edited.end(), fields);
    return 1;
}
