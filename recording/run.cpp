// SPDX-License-Identifier: GPL-3.0-or-later
// A recording run by the core: begun with its first sample and the sampler on its schedule, each
// sample of the feed a line, a new file when the namer names one, resumed, re-timed and ended;
// the service's recording with nobody asked. The recorder panel starts and stops it through these
// and shows what they did; headless nothing else is needed.
#include "recording.h"

#include "feed.h"
#include "live.h"

#include <string>

namespace {

const RecordingState& state = recording_state();

// The file the namer gives now, when it is another, ends the recording ("new file"); the sample
// that began at `since` is the first of the next, so none is lost or written twice.
void next_file_if_named(double since) {
    const double interval = state.interval;
    const char* want = recording_renamed();
    if (!want) return;
    recording_stops("new file");
    recording_close();
    if (recording_take_free_name(want)) recording_open(state.path);
    recording_begin(state.displayMode, since);
    // The namer may bring the next file's interval; the clock keeps its phase otherwise.
    if (state.interval != interval) sampler_recording_clock(state.interval);
    recording_started_event();
}

// The recording from its first sample on: the sample taken, then the recording's schedule.
void first_sample() {
    sampler_recording_clock(state.interval);
    take_sample();
    recording_running(true);
    sampler_record(true);
}

}  // namespace

void recording_take_reading(const FeedReading& r) {
    if (r.source != kSourceRecorder || !state.begun) return;
    next_file_if_named(r.since);
    recording_sample(r.since - state.startedAt, r.value, r.ok);
}

void recording_run() {
    recording_begin(display_mode());
    first_sample();
    recording_started_event();
}

bool recording_resume_run(std::string path) {
    recording_withdraw_offer();
    ResumeCheck c;
    if (!recording_resume_open(path, c)) return false;
    set_live_polling(false, kLiveRecording);
    // At the recording's own interval, whatever the settings file says (it is written only at
    // a clean close, which a cut-off recording never had).
    const double own = recording_own_interval(c);
    if (interval_valid(own)) recording_interval(own);
    const double elapsed = recording_resumed(c, display_mode());
    first_sample();
    recording_resume_event(c, elapsed);
    return true;
}

// ----- a recording with nobody asked ---------------------------------------------------------

int record_to(const char* path) {
    if (state.running || !path || !*path) return -1;
    recording_named_as(path);
    if (state.resumeMode == kResumeOffer) recording_look_at_last();
    // The recording cut off last is taken up whatever free name it was given beside `path`.
    ResumeCheck last = resume_check();
    ResumeCheck c = last.resumable && named_after(last.path, path) ? last : resume_check_file(path);
    if (c.resumable && recording_resume_run(c.path)) return state.toFile ? 0 : -1;
    recording_withdraw_offer();
    set_live_polling(false, kLiveRecording);
    if (recording_take_free_name(path)) {
        recording_open(state.path);
    } else {
        recording_path_without_file(path);
        feed_event("recording-file-failed", ("file=" + std::string(path) + " reason=no free name beside it").c_str());
    }
    recording_run();
    return state.toFile ? 0 : -1;
}

bool recording_link_up() {
    if (state.resumeMode != kResumeAlways || state.running) return false;
    recording_look_at_last();
    return state.offered.resumable && recording_resume_run(state.offered.path);
}

bool recording_retime(double interval) {
    if (!interval_valid(interval) || !recording_interval(interval)) return false;
    sampler_recording_clock(interval);
    return true;
}

bool recording_end(const char* endedBy) {
    const bool running = state.running;
    recording_stops(endedBy);
    recording_running(false);
    recording_close();
    sampler_record(false);
    if (running) live_again();
    return running;
}
