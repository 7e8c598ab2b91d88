// SPDX-License-Identifier: GPL-3.0-or-later
// The recording core, with no screen: the recording file and its lines, the recording info,
// failed runs, naming beside a pattern, a cut-off recording taken up again, the sync. What the
// operator sees of it (the recorder panel, the strip chart) is the recorder's, above.
#pragma once

#include "crypto.h"
#include "feed.h"
#include "info.h"
#include "io.h"
#include "resume.h"

#include <string>

// The recording's state: one record, changed only by this floor's functions.
struct RecordingState {
    bool running = false;          // a recording runs: a sample is taken at each interval
    bool toFile = false;           // its file is open: every sample is a line of it
    char path[kMaxPathname] = {};  // the recording file's path, the last one chosen
    int file = 0;                  // the file's handle while it is open
    double interval = 1.0;         // [s] between samples
    int autoscale[2] = {1, 1};     // [0]: the chart's y axis scales itself; [1]: carried only
    double scale[4] = {0.0, 10.0, 0.0, 10.0};  // [0], [1]: the y axis' range; [2], [3]: carried
    unsigned char displayMode = 0;  // the main panel's display mode at the start
    double startedAt = 0.0;         // Timer() at the recording's time 0 [s]
    long long samples = 0;          // taken in the current recording
    int starts = 0;                 // recordings started since the program began
    bool begun = false;             // begun: its samples are taken (its first before it runs)
    double sampleAt = 0.0;          // the last sample: when its exchange began [s since time 0]
    bool lineWritten = true;        // the last sample's line was written (or none was due)
    RecordingInfo info;             // of the recording to a file that runs
    InfoLimits limits;              // the alarm limits in force (no time)
    Sha256 seal;                    // of every byte its file holds, taken as they are written
    long long sealBytes = 0;        // how many that is; -1 no seal (what it held could not be read)
    bool failing = false;           // the last sample failed: info.failed's last run goes on
    const char* (*namer)() = nullptr;  // the service's: the file each sample belongs in
    std::string namedAs;               // what the namer gave for the running recording's file
    int resumeMode = kResumeOffer;     // [recording] resume: a ResumeMode
    bool lookedAtLast = false;         // the last recording looked at since the program began
    ResumeCheck offered;               // the cut-off recording, resumable while offered
};
const RecordingState& recording_state();
// As a new start finds it: nothing running, the settings file's defaults.
void recording_reset();
// The alarm limits in force from now on; a recording to a file notes a change in its info, so a
// report of it later shows the limits of its own time.
void recording_limits(const InfoLimits& limits);

// The settings file's interval, autoscale flags and scale.
void recording_settings(double interval, const int autoscale[2], const double scale[4]);
// The chart's autoscale flag and y range, as the operator set them on the panel.
void recording_scale(int autoscale, double yMin, double yMax);
// The interval from now on, as the panel's control gives it; a recording to a file notes the
// change in its info. False when it already was the interval.
bool recording_interval(double interval);
constexpr double kMaxInterval = 86400.0;  // [s] the greatest interval
// Above 0 and at most a day: an interval a file or a reload may give.
bool interval_valid(double interval);

// The recording file at `path` opened: a new one made there (never over an entry, never
// through a link) or, `overwrite`, the existing file the operator chose; kept synced, locked
// and remembered as the last recording. False (its event logged) when it cannot be opened.
bool recording_open(const char* path, bool overwrite = false);
// `path`, or where an entry holds what must be kept, the first free NAME-2.EXT, NAME-3.EXT ...
// beside it, as the next recording's path; false when none is free.
bool recording_take_free_name(const char* path);
// The path a recording that runs without a file is said to have.
void recording_path_without_file(const char* path);
// Whether `file` is `path` or one of the free names beside it.
bool named_after(const std::string& file, const std::string& path);
// The name the namer gave the recording that starts now.
void recording_named_as(const char* path);
// The service's namer: before each sample, the file it belongs in now. Null: none.
void recording_namer(const char* (*namer)());
// The file the namer gives now when it is another than the running recording's (taken as
// named), else null.
const char* recording_renamed();

// A recording from its first sample: time 0 now (or at `at`, Timer() s), `displayMode` taken, its
// info begun when it goes to a file. `running` is set once its first sample is taken.
void recording_begin(unsigned char displayMode);
void recording_begin(unsigned char displayMode, double at);
void recording_running(bool running);
// A recording run from now, to the file already opened (or none): time 0 now with the main
// panel's display mode, its first sample taken, then the sampler on the recording's schedule.
void recording_run();
// The cut-off recording in `path` taken up and run from its next sample (live polling off), at
// its own interval. False (why said) when it cannot be.
bool recording_resume_run(std::string path);
// The port confirmed: under [recording] resume=always, the cut-off recording taken up and run
// without asking. True when it runs.
bool recording_link_up();
// A recording to `path` with nobody asked (the service's): the cut-off recording in it is taken
// up again; where the file holds anything else, the first free NAME-2.EXT ... beside it is
// taken. 0 when it runs with its file; -1 when no file could be made (it runs without, and says
// why), or a recording already runs.
int record_to(const char* path);
// The interval from now on, also for a running recording: the recording's clock follows it and
// a recording to a file notes it. False when it is no interval or already was the interval.
bool recording_retime(double interval);
// The recording ended by `endedBy` and its file closed; live polling back where it ran. True
// when one was running.
bool recording_end(const char* endedBy);
// A recording that starts: its event.
void recording_started_event();
// One sample at `elapsed` [s since time 0]: its line written, a failed one noted in a run, the
// unit noted once known; kept as the last sample. False when the line could not be written
// (counted and said once).
bool recording_sample(double elapsed, double value, bool ok);
// The feed's listener: each reading of the recording's schedule is a sample of it, at the time its
// exchange began. Before it, the file the namer gives, when it is another, ends the recording
// ("new file") and this sample is the first of the next.
void recording_take_reading(const FeedReading& r);
// A recording's end by `endedBy`: its event, and its info finished when it goes to a file.
void recording_stops(const char* endedBy);
// The recording file closed, its last second synced.
void recording_close();

// Once per program run: the last recording looked at, when resuming it is not switched off.
void recording_look_at_last();
// The offer withdrawn: taken, or a recording started otherwise.
void recording_withdraw_offer();
// [recording] resume: a ResumeMode; the last recording looked at afresh.
void recording_resume_mode(int mode);
// The cut-off recording in `path` checked again and opened to go on, its half line cut, into
// `check`. False (why said on the log and stderr) when it cannot be taken up.
bool recording_resume_open(const std::string& path, ResumeCheck& check);
// The interval the recording ran at last.
double recording_own_interval(const ResumeCheck& check);
// The recording taken up: time 0 at its original start (never after its last line), its samples
// counted on, the interruption and any other interval in its info. Returns its time now [s].
double recording_resumed(const ResumeCheck& check, unsigned char displayMode);
// Its event, once its first sample is taken.
void recording_resume_event(const ResumeCheck& check, double elapsed);
