// SPDX-License-Identifier: GPL-3.0-or-later
// The sampler: which schedule the link serves, the live poll and the recording's sample, each
// sample handed to the feed as a reading.
#include "sampler.h"

#include "feed.h"
#include "handles.h"
#include "io.h"
#include "live.h"
#include "live_record.h"
#include "protocol.h"
#include "ui.h"

LiveState live;

namespace {

constexpr double kSamplePause = 0.05;  // [s] after each sample of the recording

// The poll's main reading to the feed, with the values shown beside it.
void poll_to_feed(bool ok, const char* status, double since) {
    const double* u = live.values.u;
    const double aux[4] = {u[1], u[3], u[5], u[6]};
    feed_reading({ok ? live.values.reading : 0.0, ok, feed_unit(), kSourceLive, status, aux, Timer(), since});
}

// Ends the poll after a link failure.
void poll_failed(const Reply& r, double since) {
    show_link_failure(r);
    live.lastPollFailed = true;
    live.fresh = false;
    poll_to_feed(false, "NO CONNECTION", since);
}

}  // namespace

const LiveState& live_state() { return live; }

void live_reset() { live = LiveState{}; }

const char kLiveNoPort[] = "no port confirmed yet";
const char kLiveRecording[] = "a recording is running";

void set_live_polling(bool on, const char* why) {
    if (!on || !live.polling) live.fresh = false;  // on: nothing read yet; off: nothing from now
    live.polling = on;
    show_not_live(on ? nullptr : why ? why : "live polling is off");
}

void live_hold() { live.polling = false; }

void live_again() {
    if (live.polling) return;
    if (!ComPortConfigured(link_state().port)) return set_live_polling(false, kLiveNoPort);
    set_live_polling(true);
    ResetTimer(p1, P1_TIMER);
}

int live_timer_tick(int, int, int, void*, int, int) {
    if (live.polling) live_poll();
    return 0;
}

void live_poll() {
    SetCtrlVal(p1, P1_BUSY, 1);
    const double since = Timer();
    LiveValues& v = live.values;
    char line[kBufSize];
    // The first reply is read into a cleared buffer, so a short one never carries the tail
    // of what the exchange before the poll left there.
    clear_reply();
    for (int i = 1; i <= 6; ++i) {
        Fmt(line, kCommands[kCmdU].format, i, kCR);
        const Reply r = exchange(line, ReplyTaken::First);
        reply_double(kCmdU, r.text, &v.u[i]);
        if (r.error != 0) return poll_failed(r, since);
        if (!reply_letter_ok(kCmdU, r.text)) {
            SetCtrlVal(p1, P1_STATUS, r.text);
            synchronise();
        }
        clear_reply();
    }
    Fmt(line, kCommands[kCmdM2].format, kCR);
    const Reply r = exchange(line, ReplyTaken::First);
    reply_double(kCmdM2, r.text, &v.reading);
    const bool reading = reply_letter_ok(kCmdM2, r.text);
    if (!reading) v.reading = 0.0;
    live.lastPollFailed = !reading;
    clear_reply();
    if (r.error != 0) return poll_failed(r, since);
    live.fresh = true;
    poll_to_feed(reading, reading ? "ok" : r.text, since);
}

// ----- the recording's schedule -----------------------------------------------------------------

void sampler_record(bool on) { live.recording = on; }

void sampler_busy_light(int panel, int control) {
    live.busyPanel = panel;
    live.busyControl = control;
}

void sampler_recording_clock(double interval) { SetCtrlAttribute(psc, PSC_TIMER, ATTR_INTERVAL, interval); }

int recording_timer_tick(int, int, int event, void*, int, int) {
    if (event == EVENT_TIMER_TICK && live.recording) take_sample();
    return 0;
}

void take_sample() {
    if (live.busyPanel) SetCtrlVal(live.busyPanel, live.busyControl, 1);
    const double since = Timer();
    char line[kBufSize];
    Fmt(line, kCommands[kCmdM2].format, kCR);
    const bool wasDown = link_down();
    const Reply r = exchange(line, ReplyTaken::Own, true);
    double value = 0.0;
    reply_double(kCmdM2, r.text, &value);
    const bool reading = reply_letter_ok(kCmdM2, r.text);
    if (!reading) value = 0.0;
    const bool ok = reading && r.error == 0;
    char status[kBufSize];
    Fmt(status, "%s", ok ? "ok" : r.text);
    if (r.error != 0) {
        Fmt(status, "NO CONNECTION");
        show_link_failure(r);
    }
    // The link back through this sample: the main panel no longer says it is lost, as the
    // next poll would (its values stay "not live").
    if (wasDown && !link_down()) show_status(status);
    feed_reading({value, ok, feed_unit(), kSourceRecorder, status, nullptr, Timer(), since});
    Delay(kSamplePause);
    if (live.busyPanel) SetCtrlVal(live.busyPanel, live.busyControl, 0);
}
