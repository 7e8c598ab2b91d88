// SPDX-License-Identifier: GPL-3.0-or-later
// The recording core: the file, its lines, its info, naming and resume, with no screen.
#include "recording.h"

#include "audit.h"
#include "config.h"
#include "feed.h"
#include "link.h"
#include "recording_line.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

RecordingState state;

void info_save() {
    if (info_write(state.path, state.info) != 0) {
        char details[kMaxPathname + 32];
        Fmt(details, "file=%s%s not written", state.path, kInfoSuffix);
        feed_event("recording-info", details);
    }
}

// The info of a recording to a file that starts at `unixMs`.
void info_begin(long long unixMs) {
    RecordingInfo& info = state.info;
    info = RecordingInfo{};
    state.failing = false;
    char at[64];
    LocalTimeTextAt(unixMs, at, sizeof at, 1);
    info.start = at;
    info.startUnixMs = unixMs;
    info.unit = feed_unit();
    info.displayMode = state.displayMode;
    info.interval_s = state.interval;
    if (feed_unit() != kFeedUnknown) {
        info.moduleType = module_settings().typeCode;
        info.settingsWord = module_settings().s[0];
    }
    const int port = link_state().port;
    info.port = port;
    char device[kMaxPathname];
    if (ComPortDevice(port, device, sizeof device) == 0) info.device = device;
    info.programVersion = PAVRO_VERSION;
    info.limits = {state.limits};
    info.limits.back().time = at;
    info_save();
}

// A recording begun before the module's settings could be read: its unit, module type and
// settings word in the info as soon as a settings read holds.
void unit_when_known() {
    RecordingInfo& info = state.info;
    if (info.unit != kFeedUnknown || feed_unit() == kFeedUnknown) return;
    info.unit = feed_unit();
    info.moduleType = module_settings().typeCode;
    info.settingsWord = module_settings().s[0];
    info_save();
}

void info_finish(const char* endedBy) {
    RecordingInfo& info = state.info;
    char at[64];
    LocalTimeText(at, sizeof at, 1);
    info.ended = true;
    info.end = at;
    info.samples = state.samples;
    info.endedBy = endedBy;
    GetFileInfo(state.path, &info.bytes);
    if (state.sealBytes >= 0) {
        info.bytes = state.sealBytes;
        info.sha256 = state.seal.hex();
    }
    info_save();
}

// A recording's start or stop to the feed.
void recording_event(const char* kind, const char* endedBy) {
    char details[kMaxPathname + 160];
    const char* file = state.toFile ? state.path : "";
    if (endedBy)
        Fmt(details, "file=%s samples=%d ended_by=%s", file, static_cast<int>(state.samples), endedBy);
    else
        Fmt(details, "file=%s interval_s=%f display_mode=%d unit=%s", file, state.interval,
            static_cast<int>(state.displayMode), unit_name(feed_unit()));
    feed_event(kind, (details + audit_details("")).c_str());
}

// The time of a sample as the recording line holds it [s].
double written_time(double elapsed) {
    char text[64];
    Fmt(text, "%f[p1]", elapsed);
    double t = elapsed;
    Scan(text, "%f", &t);
    return t;
}

// Failed samples in runs for the recording info, each run saved once it ends.
void note_failed(double elapsed, bool ok) {
    RecordingInfo& info = state.info;
    if (!ok) {
        double t = written_time(elapsed);
        if (state.failing)
            info.failed.back().last_s = t;
        else
            info.failed.push_back({t, t});
        state.failing = true;
    } else if (state.failing) {
        state.failing = false;
        info_save();
    }
}

// The sample's line; one that cannot be written is counted and said once in the log.
bool write_line(double elapsed, double value) {
    char line[128];
    const int n = Fmt(line, kRecordingLine, elapsed, value);
    if (n > 0 && n < static_cast<int>(sizeof line) - 1 && WriteFileData(state.file, line, static_cast<std::size_t>(n)) == 0) {
        if (state.sealBytes >= 0) {
            state.seal.add(line, static_cast<std::size_t>(n));
            state.sealBytes += n;
        }
        return true;
    }
    if (state.info.linesLost++ == 0) {
        char details[kMaxPathname + 160];
        std::snprintf(details, sizeof details, "file=%s reason=%s", state.path, FileErrorText());
        feed_event("recording-write-failed", details);
    }
    return false;
}

// Says why the last recording cannot be taken up, on the log and on stderr, one line.
void not_resumed(const ResumeCheck& c) {
    if (c.why.empty()) return;
    char details[kMaxPathname + 300];
    std::snprintf(details, sizeof details, "file=%s why=%s", c.path.c_str(), c.why.c_str());
    std::fprintf(stderr, "pavro: the recording in %s is not resumed: %s\n", c.path.c_str(), c.why.c_str());
    feed_event("resume-refused", details);
}

// The file at state.path open: synced, locked, its samples written.
void file_taken() {
    SetComTime(link_state().port, kTimeoutRecording);
    KeepFileSynced(state.path);  // a power cut loses at most the last second of it
    LockFile(state.file);        // no other pavro takes it up while it is recorded
    state.toFile = true;
    state.seal = Sha256{};
    state.sealBytes = 0;
}

// The seal taken over what the file holds: a recording taken up goes on from there. False when
// it cannot be read.
bool seal_what_it_holds() { return file_digest(state.path, &state.seal, &state.sealBytes); }

}  // namespace

const RecordingState& recording_state() { return state; }

void recording_reset() { state = RecordingState{}; }

void recording_limits(const InfoLimits& limits) {
    const bool changed = !state.limits.same(limits);
    state.limits = limits;
    state.limits.time.clear();
    if (!changed || !state.begun || !state.toFile) return;
    char at[64];
    LocalTimeText(at, sizeof at, 1);
    state.info.limits.push_back(state.limits);
    state.info.limits.back().time = at;
    info_save();
}

void recording_settings(double interval, const int autoscale[2], const double scale[4]) {
    state.interval = interval;
    state.autoscale[0] = autoscale[0];
    state.autoscale[1] = autoscale[1];
    for (int i = 0; i < 4; ++i) state.scale[i] = scale[i];
}

void recording_scale(int autoscale, double yMin, double yMax) {
    state.autoscale[0] = autoscale;
    state.scale[0] = yMin;
    state.scale[1] = yMax;
}

bool interval_valid(double interval) { return interval > 0.0 && interval <= kMaxInterval; }

bool recording_interval(double interval) {
    if (interval == state.interval) return false;
    state.interval = interval;
    if (state.running && state.toFile) {
        state.info.changes.push_back({state.samples, interval});
        info_save();
    }
    return true;
}

bool recording_open(const char* path, bool overwrite) {
    if (path != state.path) std::snprintf(state.path, sizeof state.path, "%s", path);
    state.file = OpenFile(state.path, 0, overwrite ? 0 : 3, 1);
    if (state.file <= 0) {
        char details[kMaxPathname + 160];
        std::snprintf(details, sizeof details, "file=%s reason=%s", state.path, FileErrorText());
        feed_event("recording-file-failed", details);
        return false;
    }
    last_recording_remember(state.path);
    file_taken();
    return true;
}

namespace {

// Where a path's extension begins (its last dot after the last slash), or its end without one.
std::size_t extension_at(const std::string& path) {
    std::size_t slash = path.rfind('/'), dot = path.rfind('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
}

}  // namespace

bool recording_take_free_name(const char* path) {
    const std::string p = path;
    const std::size_t dot = extension_at(p);
    for (int n = 1; n < 1000; ++n) {
        std::string name = n == 1 ? p : p.substr(0, dot) + "-" + std::to_string(n) + p.substr(dot);
        std::string json = name + kInfoSuffix;
        if (name.size() >= kMaxPathname) return false;
        // Any entry is taken, a link (a dangling one too) as much as a file.
        if (!EntryExists(name.c_str()) && !EntryExists(json.c_str())) {
            std::snprintf(state.path, sizeof state.path, "%s", name.c_str());
            return true;
        }
    }
    return false;
}

void recording_path_without_file(const char* path) { std::snprintf(state.path, sizeof state.path, "%s", path); }

bool named_after(const std::string& file, const std::string& path) {
    if (file == path) return true;
    const std::size_t dot = extension_at(path);
    const std::string stem = path.substr(0, dot) + "-", ext = path.substr(dot);
    if (file.size() <= stem.size() + ext.size() || file.compare(0, stem.size(), stem) != 0 ||
        file.compare(file.size() - ext.size(), ext.size(), ext) != 0)
        return false;
    const std::string n = file.substr(stem.size(), file.size() - stem.size() - ext.size());
    return n.find_first_not_of("0123456789") == std::string::npos && n[0] != '0';
}

void recording_named_as(const char* path) { state.namedAs = path; }

void recording_namer(const char* (*namer)()) { state.namer = namer; }

const char* recording_renamed() {
    if (!state.namer || !state.running) return nullptr;
    const char* want = state.namer();
    if (!want || !*want || state.namedAs == want) return nullptr;
    state.namedAs = want;
    return want;
}

void recording_begin(unsigned char displayMode, double at) {
    ++state.starts;
    state.begun = true;
    state.displayMode = displayMode;
    state.startedAt = at;
    state.samples = 0;
    if (state.toFile) info_begin(UnixTimeMs());
}

void recording_begin(unsigned char displayMode) { recording_begin(displayMode, Timer()); }

void recording_running(bool running) {
    state.running = running;
    state.begun = running;
}

void recording_started_event() { recording_event("recording-start", nullptr); }

bool recording_sample(double elapsed, double value, bool ok) {
    bool written = true;
    if (state.toFile) {
        note_failed(elapsed, ok);
        written = write_line(elapsed, value);
        unit_when_known();
    }
    ++state.samples;
    state.sampleAt = elapsed;
    state.lineWritten = written;
    return written;
}

void recording_stops(const char* endedBy) {
    if (!state.running) return;
    recording_event("recording-stop", endedBy);
    if (state.toFile) info_finish(endedBy);
}

void recording_close() {
    if (state.toFile) {
        CloseFile(state.file);
        StopFileSynced(state.path);
    }
    state.toFile = false;
}

// ----- a recording taken up again ----------------------------------------------------------------

void recording_resume_mode(int mode) {
    state.resumeMode = mode;
    state.lookedAtLast = false;
    state.offered = ResumeCheck{};
}

void recording_look_at_last() {
    if (state.lookedAtLast || state.resumeMode == kResumeNever) return;
    state.lookedAtLast = true;
    state.offered = resume_check();
    not_resumed(state.offered);
}

void recording_withdraw_offer() {
    state.offered = ResumeCheck{};
    state.lookedAtLast = true;
}

bool recording_resume_open(const std::string& path, ResumeCheck& c) {
    c = resume_check_file(path.c_str());  // again: the file may have changed since
    auto refuse = [&](const std::string& why) {
        c.resumable = false;
        c.why = why;
    };
    if (c.resumable && c.info.unit != kFeedUnknown && feed_unit() != kFeedUnknown && feed_unit() != c.info.unit)
        refuse(std::string("the module measures in ") + unit_name(feed_unit()) + " now, the recording in " +
               unit_name(c.info.unit));
    if (c.resumable && c.path.size() >= kMaxPathname) refuse("its path is too long");
    if (c.resumable && c.keep < c.size && TruncateFile(c.path.c_str(), c.keep) != 0)
        refuse("its half last line cannot be cut");
    if (c.resumable) {
        std::snprintf(state.path, sizeof state.path, "%s", c.path.c_str());
        state.file = OpenFile(state.path, 0, 1, 1);
        if (state.file <= 0) refuse(std::string("the file cannot be opened: ") + FileErrorText());
    }
    if (!c.resumable) {
        if (c.why.empty()) c.why = "it ended";
        not_resumed(c);
        return false;
    }
    ++state.starts;
    file_taken();
    if (!seal_what_it_holds()) state.sealBytes = -1;  // no seal: what it held could not be read
    return true;
}

double recording_resumed(const ResumeCheck& c, unsigned char displayMode) {
    // On from the original start; a clock set back since never makes time run backward.
    long long nowMs = UnixTimeMs();
    double elapsed = static_cast<double>(nowMs - c.info.startUnixMs) / 1000.0;
    if (!(elapsed >= c.last_s)) elapsed = c.last_s;
    state.displayMode = displayMode;
    state.begun = true;
    state.startedAt = Timer() - elapsed;
    state.samples = c.samples;
    RecordingInfo& info = state.info;
    info = c.info;
    state.failing = false;
    char at[64];
    LocalTimeTextAt(nowMs, at, sizeof at, 1);
    info.interruptions.push_back({c.samples, c.last_s, at, nowMs, state.sealBytes >= 0 ? state.seal.hex() : "", std::max(state.sealBytes, 0LL)});
    double last = info.changes.empty() ? info.interval_s : info.changes.back().interval_s;
    if (state.interval != last) info.changes.push_back({state.samples, state.interval});
    if (info.limits.empty() || !info.limits.back().same(state.limits)) {
        info.limits.push_back(state.limits);
        info.limits.back().time = at;
    }
    info_save();
    return elapsed;
}

void recording_resume_event(const ResumeCheck& c, double elapsed) {
    char details[kMaxPathname + 200];
    std::snprintf(details, sizeof details, "file=%s samples=%lld last_s=%.1f gap_s=%.1f cut_bytes=%lld",
                  c.path.c_str(), c.samples, c.last_s, elapsed - c.last_s, c.size - c.keep);
    feed_event("recording-resume", details);
}

double recording_own_interval(const ResumeCheck& c) {
    return c.info.changes.empty() ? c.info.interval_s : c.info.changes.back().interval_s;
}
