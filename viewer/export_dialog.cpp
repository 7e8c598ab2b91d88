// SPDX-License-Identifier: GPL-3.0-or-later
// "Export CSV…": the table's form asked, a name that is no recording chosen, the export run
// under a progress and told to the event log; the name checks the report's dialog shares.
#include "viewer.h"

#include "export.h"
#include "audit.h"
#include "feed.h"
#include "handles.h"
#include "info.h"
#include "io.h"
#include "ui.h"

#include <cstring>
#include <string>

namespace {

const char kCommaForm[] = "Semicolons and decimal commas (for spreadsheets in German and other languages that write 1,5)";

}  // namespace

namespace {

// A name without `ending` (".csv") gets it: the dialog's result for the name now, 1 an existing
// file, 2 a new one; -1 when the ending does not fit.
int with_ending(char (&path)[kMaxPathname], int result, const char* ending) {
    const char* base = std::strrchr(path, '/') ? std::strrchr(path, '/') + 1 : path;
    if (std::strchr(base, '.')) return result;
    if (std::strlen(path) + std::strlen(ending) >= kMaxPathname) return -1;
    std::strcat(path, ending);
    long long size = 0;
    return GetFileInfo(path, &size) == 1 ? 1 : 2;
}

// The viewed file itself, or any file with a recording info beside it.
bool is_recording(const char* path) {
    if (SameFile(path, viewedPath)) return true;
    RecordingInfo info;
    std::string why;
    return info_read(path, &info, &why) != 0;
}

}  // namespace

bool choose_output(char (&path)[kMaxPathname], const char* title, const char* ending, const char* popupTitle,
                   const char* refusal) {
    const std::string pattern = std::string("*") + ending, filters = pattern + ";*.*;";
    int r;
    do {
        r = FileSelectPopup("", pattern.c_str(), filters.c_str(), title, 0, 0, 0, 1, 1, path);
        if (r > 0) r = with_ending(path, r, ending);
        if (r > 0 && is_recording(path)) {
            MessagePopup(popupTitle, refusal);
            r = 1;
            continue;
        }
        if (r == 1 && ConfirmPopup("File already exists !", "Do you want to overwrite it ?")) r = 2;
    } while (r == 1);
    return r == 2;
}

int export_pressed(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || !viewer_file_shown()) return 0;
    const RecordingInfo* info = viewed_info();
    double from = 0.0, to = 0.0;
    bool whole = GetGraphView(psc, PSC_GRAPH, &from, &to, nullptr, nullptr) != 0;
    char title[128], csv[kMaxPathname];
    if (whole)
        Fmt(title, "Export CSV: the whole file");
    else
        Fmt(title, "Export CSV: %f[p1] s to %f[p1] s, the range in view", from, to);
    FormField f[2] = {{"", kFormNote, ""}, {kCommaForm, kFormCheck, "0"}};
    Fmt(f[0].value, "%s", title);
    if (FormPopup("Export CSV", f, 2, nullptr) != 1) return 0;
    const int form = f[1].value[0] == '1' ? kCsvComma : kCsvPoint;
    if (!choose_output(csv, title, ".csv", "Export CSV",
                       "That is a recording: the table is never written over one. Choose another name."))
        return 0;
    ProgressBegin("Export CSV", "Writing the table\u2026");
    CsvExport done = csv_export(viewedPath, csv, info, whole, from, to, form);
    ProgressEnd();
    char details[2 * kMaxPathname + 64];
    Fmt(details, "file=%s csv=%s rows=%s %s", viewedPath, csv, std::to_string(done.rows).c_str(),
        done.cancelled ? "cancelled" : done.failed ? "failed" : "written");
    feed_event("export", (details + audit_details("")).c_str());
    if (done.failed) MessagePopup("Export CSV", "The table could not be written; no file was left.");
    return 0;
}
