// SPDX-License-Identifier: GPL-3.0-or-later
// Recorded-file viewer: loads, thins and plots a recording file.
#pragma once

#include "io.h"

constexpr int kViewerPoints = 1000;  // slots of the viewer's arrays

extern char viewedPath[260];  // path of the viewed file
extern int viewedFile;       // handle of the viewed file while it is read

class Pass;

// A reading in display mode `mode`'s form and unit ("1.230000e+01 ppm O2", "12.30 mV"), with at
// least the four significant digits the graph's axis shows: the viewer's readout and statistics
// and the report use it alike.
void reading_text(char (&out)[32], double v, int mode);
struct HalvesPlan;
struct RecordingInfo;

int open_pressed(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
void view_file();
// The recorder graph's callback: the cursor readout, the Follow light and, for a viewed file,
// a closer look when the operator zooms or pans and the whole file again at the full view.
int graph_event(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// "Reset view": the graph back to its full view.
int reset_view_pressed(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Reads groups of `step` lines from `file` into time and value (1000 slots each), the last
// line of each group; returns the points to draw (998 when all 999 groups were read).
int read_group(int file, long long step, double* time, double* value);
// The same, with every line read also going to `pass`, each group in a group of its own, and
// the least and greatest value of each drawn group in lo and hi (1000 slots each). Each group
// is a step of the progress (ProgressStep, the share of a file of `size` bytes); -1 when the
// operator cancelled.
int read_group(int file, long long step, double* time, double* value, Pass* pass, double* lo, double* hi,
          long long size = 0);
// The file's remaining lines into `pass`, in groups of `step` lines, each a step of the
// progress; false when the operator cancelled.
bool read_rest(int file, long long step, Pass* pass, long long size = 0);
// The whole load: what read_group with a pass and then read_rest read, a long file's stretch of
// recorder lines read in two halves at once (as `plan` says); the count, or -1 when the
// operator cancelled.
int read_whole(int file, long long step, double* time, double* value, Pass* pass, double* lo, double* hi,
               long long size);
int read_whole(int file, long long step, double* time, double* value, Pass* pass, double* lo, double* hi,
               long long size, const HalvesPlan& plan);
// The display mode whose value text a recording's values take: its unit's, else its own.
int recording_mode(const RecordingInfo& info);
// Whether the graph shows the viewed file (no recording drew over it since); its recording
// info, checked to belong to it, or null.
bool viewer_file_shown();
const RecordingInfo* viewed_info();
// The unit of the viewed file on the graph, by its recording info; kFeedUnknown without.
int viewed_unit();
// "Report (PDF)…" in the graph's menu: the viewed file, or the range in view, as a report.
int report_pressed(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// The file dialog titled `title` until the operator chooses a name that is no recording (the
// viewed file, or one with a recording info; refused with `refusal` in a popup titled
// `popupTitle`), a name without an ending given `ending` (".csv"), an existing file only once
// they agree to overwrite it. True with the name in `path`; false when they cancelled.
bool choose_output(char (&path)[kMaxPathname], const char* title, const char* ending, const char* popupTitle,
                   const char* refusal);
// "Export CSV…": the viewed file, or the range in view, as a table.
int export_pressed(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// "Elapsed / Clock time": the x axis of a viewed file with its info.
int time_axis_chosen(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// An event of the feed: at a recording's start the graph leaves the viewed file (elapsed
// seconds, no note, no toggle, no export).
void viewer_event(const char* kind, const char* details);
