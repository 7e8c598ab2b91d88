// SPDX-License-Identifier: GPL-3.0-or-later
// The popups scripted: every popup, form and file dialog recorded and answered from the
// script; the progress window's script; the start of a test's run-time with them in place.
#include "testing.h"

#include "disk_internal.h"
#include "screen_internal.h"
#include "ui_model.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>

using namespace platform;

namespace {

// One recorded popup; kind is "message", "confirm", "file", "picture" or "form".
struct PopupRecord {
    std::string kind, title, text;
};

// Answers from the script, in order; every popup is recorded instead of shown.
struct ScriptedPopups : platform::Popups {
    bool quiet = false;  // message popups are not echoed on stderr
    // Each queue is consumed from the front, one entry per popup of its kind, in the order the
    // script pushed them.
    std::deque<int> confirms;
    std::deque<std::pair<int, std::string>> files;
    std::deque<std::pair<std::string, int>> pictures;
    std::deque<std::pair<bool, std::map<std::string, std::string>>> forms;
    std::vector<PopupRecord> shown;
    platform::FileSelectArgs lastFile;
    std::function<void()> whileFile;  // a test's look at the panels while the file dialog is open

    // Aborts so that a popup the script did not foresee ends the test with its kind, title and
    // text named, instead of waiting for an operator who is not there.
    [[noreturn]] static void unanswered(const char* kind, const char* title, const char* text) {
        std::fprintf(stderr, "pavro test: %s \"%s\" / \"%s\" has no scripted answer\n", kind, title, text);
        std::abort();
    }
    void message(const char* title, const char* text) override {
        shown.push_back({"message", title, text});
        if (!quiet) std::fprintf(stderr, "popup: \"%s\" \"%s\"\n", title, text);
    }
    int confirm(const char* title, const char* text) override {
        shown.push_back({"confirm", title, text});
        if (confirms.empty()) unanswered("ConfirmPopup", title, text);
        int a = confirms.front();
        confirms.pop_front();
        return a;
    }
    // Records the title and default spec, and keeps the arguments for LastFileDialog. whileFile
    // runs before the answer is taken, so a test's look sees the panels as they are while the
    // dialog is open.
    int fileSelect(const platform::FileSelectArgs& args, std::string* path) override {
        shown.push_back({"file", args.title, args.defaultSpec});
        lastFile = args;
        if (whileFile) whileFile();
        if (files.empty()) unanswered("FileSelectPopup", args.title.c_str(), args.defaultSpec.c_str());
        auto [result, name] = files.front();
        files.pop_front();
        *path = name;
        return result;
    }
    // The scripted width is handed back even when the path is empty. An empty path returns 0, as
    // if the operator chose nothing; any other path returns 1.
    int pictureSave(int graphWidth, std::string* path, int* width) override {
        shown.push_back({"picture", "Save picture", std::to_string(graphWidth)});
        if (pictures.empty()) unanswered("Save picture", "", "");
        *path = pictures.front().first;
        *width = pictures.front().second;
        pictures.pop_front();
        return path->empty() ? 0 : 1;
    }
    // Only the labels named in the script are changed; the other values keep what the caller
    // passed in. A label that is not in the form aborts the test. std::find takes the first field
    // with that label. For example, with labels {"Host","Port"} and a script of {"Port":"8080"},
    // values[1] becomes "8080" and lastForm holds both fields.
    int form(const std::string& title, const std::vector<std::string>& labels,
             std::vector<std::string>* values) override {
        shown.push_back({"form", title, ""});
        if (forms.empty()) unanswered("FormPopup", title.c_str(), "");
        auto [apply, given] = forms.front();
        forms.pop_front();
        for (auto& [label, value] : given) {
            auto at = std::find(labels.begin(), labels.end(), label);
            if (at == labels.end()) {
                std::fprintf(stderr, "seam: the form \"%s\" has no field \"%s\"\n", title.c_str(), label.c_str());
                std::abort();
            }
            (*values)[static_cast<std::size_t>(at - labels.begin())] = value;
        }
        lastForm.clear();
        for (std::size_t i = 0; i < labels.size(); ++i) lastForm[labels[i]] = (*values)[i];
        return apply ? 1 : 0;
    }
    std::map<std::string, std::string> lastForm;
};
ScriptedPopups popups;

}  // namespace

namespace seam {

// QT_QPA_PLATFORM must be set before RuntimeInit creates the application object, which reads it.
// The scripted popups are installed after that.
void Init(int& argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    RuntimeInit(argc, argv);
    platform::usePopups(&popups);
}

void SetProjectDir(const std::string& dir) { setProjectDirOverride(QString::fromStdString(dir)); }
void DiscardPanels() { discardPanels(); }

// The problem text is copied only when error is non-null; h is returned either way.
int TryLoadPanel(int parent, const std::string& file, int resource, std::string* error) {
    QString problem;
    int h = tryLoadPanel(parent, file.c_str(), resource, &problem);
    if (error) *error = problem.toStdString();
    return h;
}

void AnswerConfirm(int answer) { popups.confirms.push_back(answer); }
void AnswerFileSelect(int result, const std::string& path) { popups.files.emplace_back(result, path); }
void WhileFileDialog(std::function<void()> look) { popups.whileFile = std::move(look); }

// The records are moved out and cleared, so each popup is reported once.
std::vector<Popup> TakePopups() {
    std::vector<Popup> out;
    for (auto& r : popups.shown) out.push_back({r.kind, r.title, r.text});
    popups.shown.clear();
    return out;
}

// The forms queue and lastForm are left as they are.
void ResetPopups() {
    popups.confirms.clear();
    popups.files.clear();
    popups.pictures.clear();
    popups.shown.clear();
    popups.whileFile = nullptr;
}

void QuietPopups(bool quiet) { popups.quiet = quiet; }

// A non-null told hands popups to the headless answers. Null reinstalls the scripted popups, with
// their queues as they stand.
void UnattendedPopups(void (*told)(const char* kind, const char* title, const char* text)) {
    if (told)
        platform::answerUnattended(told);
    else
        platform::usePopups(&popups);
}

// Builds a new dialog from the last file arguments; nothing is shown. The accept text comes from
// the Open button, or from Save when there is no Open button, and is empty when there is neither.
// newFolder needs the button to be found, not hidden and enabled.
FileDialogLook LastFileDialog() {
    auto d = platform::fileDialog(popups.lastFile);
    auto* box = d->findChild<QDialogButtonBox*>();
    QPushButton* accept = box ? box->button(QDialogButtonBox::Open) : nullptr;
    if (!accept && box) accept = box->button(QDialogButtonBox::Save);
    auto* folder = d->findChild<QToolButton*>(QStringLiteral("newFolderButton"));
    bool newFolder = folder && !folder->isHidden() && folder->isEnabled();
    return {d->windowTitle().toStdString(), accept ? accept->text().toStdString() : std::string(), newFolder};
}

void AnswerPictureSave(const std::string& path, int width) { popups.pictures.emplace_back(path, width); }
void SaveNextFormImage(const std::string& path) { platform::pictureOfNextForm(path); }

// Any name other than "Return", "Escape" or "Tab" becomes key code 0.
void KeysToNextForm(const std::vector<std::string>& keys) {
    std::vector<int> codes;
    for (const std::string& k : keys)
        codes.push_back(k == "Return" ? Qt::Key_Return : k == "Escape" ? Qt::Key_Escape : k == "Tab" ? Qt::Key_Tab : 0);
    platform::keysToNextForm(codes);
}

void AnswerForm(const std::map<std::string, std::string>& values, bool apply) { popups.forms.emplace_back(apply, values); }
std::map<std::string, std::string> LastForm() { return popups.lastForm; }

// The box is built but not shown. The second number is the title's width measured in the box's own
// font.
std::pair<int, int> PopupWidths(const std::string& title, const std::string& message) {
    auto box = platform::popupBox(QMessageBox::Question, title.c_str(), message.c_str(),
                                  QMessageBox::Yes | QMessageBox::No);
    return {box->sizeHint().width(), box->fontMetrics().horizontalAdvance(QString::fromStdString(title))};
}

void ProgressScript(double cancelAt, double showAfter) { platform::progressScript(cancelAt, showAfter); }
bool ProgressShown() { return platform::progressShown(); }

}  // namespace seam
