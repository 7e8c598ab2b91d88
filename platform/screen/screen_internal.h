// SPDX-License-Identifier: GPL-3.0-or-later
// Private to platform/ and its testing room: the screen's popups and panel loading as the
// other rooms use them, and the screen's seams, where a test answers in place of the operator.
#pragma once

#include "ui.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

class QFileDialog;
class QMessageBox;

namespace platform {

// What FileSelectPopup was asked to show.
struct FileSelectArgs {
    std::string directory, defaultSpec, filters, title;
    int buttonLabel = 0, restrictExtension = 0, allowMakeDirectory = 0;
};

// The answers to the popups.
struct Popups {
    virtual ~Popups() = default;
    virtual void message(const char* title, const char* text) = 0;
    virtual int confirm(const char* title, const char* text) = 0;
    // 0 nothing chosen, negative an error, positive a path chosen into `path`.
    virtual int fileSelect(const FileSelectArgs& args, std::string* path) = 0;
    // Where a picture of a graph goes and how wide: 1 chosen, 0 cancelled.
    virtual int pictureSave(int graphWidth, std::string* path, int* width) = 0;
    // A form of these labels, `values` holding the fields' values: 1 applied with `values`
    // edited, 0 cancelled.
    virtual int form(const std::string& title, const std::vector<std::string>& labels,
                     std::vector<std::string>* values) = 0;
};
// Null: the real dialogs.
void usePopups(Popups* popups);
// Nobody at the screen: every popup told to `told` and answered the safe way.
void answerUnattended(PopupTold told);
// True while popups are answered in place of the operator: nothing may wait for a person.
bool popupsReplaced();
// The answers in force, null for the real dialogs.
Popups* givenPopups();

// The dialog FileSelectPopup shows for these arguments, built but not run.
std::unique_ptr<QFileDialog> fileDialog(const FileSelectArgs& a);
// Asks where to save a picture of a graph and how wide (the graph's width offered). 1 when
// chosen, 0 when cancelled.
int savePictureDialog(int graphWidth, std::string* path, int* width);

// A picture of the next FormPopup's dialog as PNG, taken as it opens.
void pictureOfNextForm(const std::string& path);
// A message box (QMessageBox icon and buttons) wide enough for its title.
std::unique_ptr<QMessageBox> popupBox(int icon, const char* title, const char* message, int buttons);
// The next form shows for real and gets these keys (Qt key codes) once it shows, as typed.
void keysToNextForm(const std::vector<int>& keys);

// A progress window shown after `showAfter` seconds (negative: as the program has it), and its
// Cancel pressed once the work reaches `cancelAt` (above 1: never); for the next progress only.
void progressScript(double cancelAt, double showAfter);
// Whether the last progress showed its window.
bool progressShown();

// The open log window asks its source now, as its timer does each second.
void refreshLogWindow();

// LoadPanel without ending the program on a faulty file: -1 and the problem in `error`.
// A panel left half-built stays loaded until the panels are discarded.
int tryLoadPanel(int parent, const char* file, int resource, QString* error);

}  // namespace platform
