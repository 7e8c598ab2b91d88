// SPDX-License-Identifier: GPL-3.0-or-later
// "Report (PDF)…" in the viewer's graph menu: a name that is no recording chosen, the report of
// the viewed file (or the range in view) written under a progress and told to the event log;
// the paper from [report] page or the locale.
#include "report.h"
#include "viewer.h"

#include "audit.h"
#include "feed.h"
#include "handles.h"
#include "io.h"
#include "paper.h"
#include "ui.h"
#include "watch_file.h"

#include <cstring>
#include <string>

// Backs the graph menu's report command: report_pressed acts only on commit while a file is shown,
// takes the view's range (the whole file when GetGraphView returns nonzero), asks for an output
// name that is no recording, reads the paper with report_letter, writes between ProgressBegin and
// ProgressEnd, then logs the outcome with report_event. A failed write is told to the operator;
// otherwise any paper problem is.
bool report_letter(std::string* problem) {
    IniEntry e[1] = {{"page", "", false}};
    problem->clear();
    // An unreadable settings file is noted but not fatal; the checks below still choose a paper.
    if (watch_file_group("report", e, 1) < 0) *problem = "pavro-watch.ini cannot be read: the locale's paper is used";
    // A missing or empty page value is no problem: the locale decides without a note.
    if (!e[0].found || !e[0].value[0]) return PaperLetterByLocale();
    if (!std::strcmp(e[0].value, "a4")) return false;
    if (!std::strcmp(e[0].value, "letter")) return true;
    *problem = std::string("[report] page=") + e[0].value + " is neither a4 nor letter: the locale's paper is used";
    return PaperLetterByLocale();
}

void report_event(const char* dataPath, const char* pdfPath, const ReportOutcome& r, bool whole) {
    std::string details = std::string("file=") + dataPath + " range=";
    char range[96];
    // Both forms log the reported seconds; `whole` only marks them, so a whole-file report still
    // carries its bounds.
    if (whole)
        Fmt(range, "whole(%f[p1]-%f[p1])", r.from, r.to);
    else
        Fmt(range, "%f[p1]-%f[p1]", r.from, r.to);
    details += range;
    details += std::string(" output=") + pdfPath;
    // Each of the three outcomes ends in audit_details(""); only a failure adds why after it.
    if (r.status == kReportWritten)
        details += " sha256=" + r.sha256 + audit_details("");
    else if (r.status == kReportCancelled)
        details += " cancelled" + audit_details("");
    else
        details += " failed" + audit_details("") + " why=" + r.why;  // last: the words have blanks
    feed_event("report", details.c_str());
}

int report_pressed(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || !viewer_file_shown()) return 0;
    ReportRange range;
    range.whole = GetGraphView(psc, PSC_GRAPH, &range.from, &range.to, nullptr, nullptr) != 0;
    char title[128], pdf[kMaxPathname] = "";
    if (range.whole)
        Fmt(title, "Report (PDF): the whole file");
    else
        Fmt(title, "Report (PDF): %f[p1] s to %f[p1] s, the range in view", range.from, range.to);
    char dataPath[kMaxPathname];
    Fmt(dataPath, "%s", viewedPath);
    if (!choose_output(pdf, title, ".pdf", "Report (PDF)",
                       "That is a recording: a report is never written over one. Choose another name."))
        return 0;
    // The paper is read before writing, but its problem is shown only after a written or cancelled
    // report, so it never hides a failure.
    std::string problem;
    const bool letter = report_letter(&problem);
    char folder[kMaxPathname] = "";
    // The project folder is where report_write looks for the event log.
    GetProjectDir(folder);
    ProgressBegin("Report (PDF)", "Writing the report\u2026");
    const ReportOutcome done = report_write(dataPath, pdf, range, letter, folder);
    // Ended whatever the outcome, cancel and failure included.
    ProgressEnd();
    // Every outcome is logged, a cancelled or failed one too.
    report_event(dataPath, pdf, done, range.whole);
    // A cancel shows no message of its own.
    if (done.status != kReportWritten && done.status != kReportCancelled)
        MessagePopup("Report (PDF)", ("The report could not be written; no file was left. " + done.why).c_str());
    else if (!problem.empty())
        MessagePopup("Report (PDF)", problem.c_str());
    return 0;
}
