// SPDX-License-Identifier: GPL-3.0-or-later
// The connection to the module: port open, first settings read, re-synchronisation. The one
// place that knows the link, live polling and the settings together.
#include "app.h"

#include "config.h"
#include "feed.h"
#include "handles.h"
#include "io.h"
#include "link.h"
#include "live.h"
#include "plant.h"
#include "publish.h"
#include "recorder.h"
#include "ui.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr double kSettingsAgain = 10.0;  // [s] between settings reads while none has held

// The settings read again while none has held: one record, changed only here.
struct SettingsAgain {
    double tried = 0.0;        // Timer() of the last settings read tried
    bool linkWasDown = false;  // a reading failed for want of an answer since that try
};
SettingsAgain again;

}  // namespace

// Synchronises with the module, reads its settings and enables polling.
static void synchronise_and_read() {
    synchronise();
    again.tried = Timer();
    read_settings();
    again.linkWasDown = feed_unit() == kFeedUnknown;  // the first reading that answers tries again
    set_live_polling(true);
}

// While no settings read has held since the port was confirmed (a module silent at the start,
// powered or plugged later), readings carry no unit and nothing may be judged by them: the
// settings are read again as soon as the module answers after a failure, and at most every
// 10 s while it answers otherwise.
void settings_until_known(const FeedReading& r) {
    if (feed_unit() != kFeedUnknown || !ComPortConfigured(link_state().port)) return;
    if (!r.ok && r.status && !std::strcmp(r.status, "NO CONNECTION")) {
        again.linkWasDown = true;
        return;
    }
    if (!again.linkWasDown && Timer() - again.tried < kSettingsAgain) return;
    again.tried = Timer();
    again.linkWasDown = false;
    read_settings();
}

int confirm_port(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    int port = 0;
    GetCtrlVal(p4, P4_PORT, &port);
    link_start(port);
    OpenComConfig(port, "", 9600, 0, 8, 1, 128, 24);
    const bool opened = *_GetRs232Err() == 0;
    char device[kMaxPathname], target[kMaxPathname];
    if (ComPortDevice(port, device, sizeof device) != 0) device[0] = '\0';
    std::string details = "number=" + std::to_string(port) + " device=" + device + (opened ? " opened" : " failed");
    if (ComPortTarget(port, target, sizeof target) == 0) details += std::string(" target=") + target;
    if (!opened) details += std::string(" reason=") + ComOpenFailure(port);
    publish_start(port);  // the prefix names the port
    feed_event("port", details.c_str());
    if (!opened) {
        MessagePopup("", "COM-PORT kann nicht geoeffnet werden !");
        // The settings file keeps its previous contents; the run's end is logged and told.
        // Headless, nobody saw the popup: a supervisor must see a failure.
        feed_event("end", "the serial port cannot be opened");
        publish_stop();
        plant_stop();
        std::fflush(nullptr);
        std::exit(RuntimeHeadless() ? 1 : 0);
    }
    SetComTime(port, kTimeoutNormal);
    feed_set_unit(kFeedUnknown);  // known again only from this module's settings
    HidePanel(p4);
    synchronise_and_read();
    service_ready();
    // Under [recording] resume=always, a cut-off recording goes on; headless, [service] record
    // is the service's own recording, made by the core with no panel.
    if (RuntimeHeadless()) {
        service_record_start();
        recording_link_up();
    } else {
        recorder_link_up();
    }
    return 0;
}

int resynchronise(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    synchronise_and_read();
    return 0;
}
