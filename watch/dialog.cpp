// SPDX-License-Identifier: GPL-3.0-or-later
// The limits dialog: the watch's rules as a form, checked by the same rules as the settings
// file, applied, written to pavro-watch.ini and told to the event log; and the same file's
// [alarm] group taken again at a reload.
#include "watch.h"

#include "audit.h"
#include "feed.h"
#include "io.h"
#include "settings.h"
#include "ui.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Indexes the form's fields, kFields (12) of them. kPpmHigh to kMvLow must stay adjacent and in
// this order, because fields_to_rules reaches the four limits as kPpmHigh + i.
enum Field { kUnitNote, kPpmHigh, kPpmLow, kMvHigh, kMvLow, kReadings, kHysteresis, kLatching, kNoReading,
             kSound, kSoundNote, kFileNote, kFields };

// One label per Field, in the same order. The labels also name a field in fields_to_rules'
// messages, and the unit note has none.
const char* const kLabel[kFields] = {"",
                                     "High limit, ppm",
                                     "Low limit, ppm",
                                     "High limit, mV",
                                     "Low limit, mV",
                                     "Readings in a row",
                                     "Hysteresis",
                                     "Latching: stays raised until acknowledged",
                                     "No reading after [s]",
                                     "Alarm tone",
                                     "Sound",
                                     "Settings file"};

// A number as the operator types it: with a decimal point, or a decimal comma as every
// numeric field of the panels reads it ("0,5"). The file keeps the point.
bool typed_number(const char* text, double* v) {
    // A comma becomes a point only when there is exactly one comma and no point, so "0,5" reads as
    // 0.5. "1,000.5" and "1,2" stay as typed, and number_from_text refuses them.
    std::string t = text;
    if (t.find(',') != std::string::npos && t.find(',') == t.rfind(',') && t.find('.') == std::string::npos)
        t[t.find(',')] = '.';
    return number_from_text(t.c_str(), v);
}

// Whitespace-only or empty text means no limit, and it succeeds. Only leading spaces are skipped
// here; number_from_text trims the rest.
bool limit_field(const FormField& f, bool* has, double* v) {
    const char* t = f.value;
    while (*t == ' ') ++t;
    if (!*t) return *has = false, true;
    // A failed number also leaves *has false.
    return *has = typed_number(t, v);
}

// Holds the message built for a bad limit; the pointer returned stays valid only until the next
// bad limit is reported.
char problem[160];

// The dialog's fields read into `r`; the message that says what is wrong, or null.
const char* fields_to_rules(const FormField* f, WatchRules* r) {
    // Pairs entry i with f[kPpmHigh + i], in Field order: ppm high, ppm low, mV high, mV low.
    bool* has[4] = {&r->ppm.hasHigh, &r->ppm.hasLow, &r->mv.hasHigh, &r->mv.hasLow};
    double* v[4] = {&r->ppm.high, &r->ppm.low, &r->mv.high, &r->mv.low};
    for (int i = 0; i < 4; ++i)
        if (!limit_field(f[kPpmHigh + i], has[i], v[i])) {
            std::snprintf(problem, sizeof problem, "%s: not a number (leave it empty for no limit).", kLabel[kPpmHigh + i]);
            return problem;
        }
    double n = 0.0;
    // A readings value must be whole: 12 passes, while 12.5 fails because its truncation, 12,
    // differs from it. The range 1 to 1000 matches the settings file's.
    if (!typed_number(f[kReadings].value, &n) || n != static_cast<double>(static_cast<long long>(n)) || n < 1 ||
        n > 1000)
        return "Readings in a row: a whole number from 1 to 1000.";
    r->readings = static_cast<int>(n);
    // Only whether these parse is checked here; a negative hysteresis or time is refused by
    // rules_problem below.
    if (!typed_number(f[kHysteresis].value, &r->hysteresis)) return "Hysteresis: not a number.";
    if (!typed_number(f[kNoReading].value, &r->noReadingS)) return "No reading after [s]: not a number.";
    // Check boxes hold "1" or "0", as the dialog fills them with put.
    r->latching = f[kLatching].value[0] == '1';
    r->sound = f[kSound].value[0] == '1';
    // Checks across fields last: a low limit above the high one, and negative values.
    return rules_problem(*r);
}

// The form's validator reads into a local WatchRules, so the watch's rules stay as they were while
// the form is refused.
const char* check(const FormField* f, int) {
    WatchRules r;
    return fields_to_rules(f, &r);
}

void put(FormField& f, const char* text) { std::snprintf(f.value, sizeof f.value, "%s", text); }

// No limit is written as empty text, which limit_field reads back as no limit.
void put_limit(FormField& f, bool has, double v) {
    f.value[0] = '\0';
    if (has) number_text(v, f.value, sizeof f.value);
}

// Each setting the dialog changed, before and after, as the file names them, and who did it
// (`who`: the dialog's operator and reason; none: the account, for a file read again).
void limits_changed_event(const WatchRules& before, const WatchRules& after, const std::string& who = "") {
    // Compares the two rule sets by their file text, key by key, so only keys whose written value
    // differs are told. For example, readings going from 3 to 5 and ppm_low being cleared give
    // "readings 3 -> 5; ppm_low 20 -> none".
    IniEntry a[kAlarmKeys], b[kAlarmKeys];
    rules_to_entries(before, a);
    rules_to_entries(after, b);
    std::string details;
    for (int i = 0; i < kAlarmKeys; ++i) {
        if (!std::strcmp(a[i].value, b[i].value)) continue;
        if (!details.empty()) details += "; ";
        details += std::string(kAlarmKey[i]) + " " + (a[i].value[0] ? a[i].value : "none") + " -> " +
                   (b[i].value[0] ? b[i].value : "none");
    }
    // Nothing changed: no event.
    if (details.empty()) return;
    // Without `who`, the account's user name stands for the person; a given `who` is appended as
    // it is and carries its own separator.
    if (who.empty()) {
        char user[64], host[64];
        GetUserAndHost(user, host);
        details += std::string(" user=") + user;
    } else {
        details += who;
    }
    feed_event("limits-changed", details.c_str());
}

}  // namespace

void limits_dialog() {
    std::string reason;
    // The dialog opens only when audit_allow permits it; the reason it returns goes into the
    // change event.
    if (!audit_allow("Alarm limits", &reason)) return;
    FormField f[kFields];
    for (int i = 0; i < kFields; ++i) {
        f[i].label = kLabel[i];
        f[i].kind = kFormText;
        f[i].value[0] = '\0';
    }
    f[kUnitNote].kind = f[kSoundNote].kind = f[kFileNote].kind = kFormNote;
    f[kLatching].kind = f[kSound].kind = kFormCheck;
    int unit = feed_unit();
    if (unit == kFeedUnknown)
        put(f[kUnitNote], "The unit of the readings is not known until the module's settings have been read: until "
                          "then no limit applies.");
    else
        std::snprintf(f[kUnitNote].value, sizeof f[kUnitNote].value,
                      "The readings are in %s (the display mode the module was last read or saved with): its "
                      "limits apply. Leave a limit empty for none.",
                      unit_name(unit));
    // The form starts from the rules in force.
    const WatchRules& r = watch_state().rules;
    put_limit(f[kPpmHigh], r.ppm.hasHigh, r.ppm.high);
    put_limit(f[kPpmLow], r.ppm.hasLow, r.ppm.low);
    put_limit(f[kMvHigh], r.mv.hasHigh, r.mv.high);
    put_limit(f[kMvLow], r.mv.hasLow, r.mv.low);
    std::snprintf(f[kReadings].value, sizeof f[kReadings].value, "%d", r.readings);
    number_text(r.hysteresis, f[kHysteresis].value, sizeof f[kHysteresis].value);
    number_text(r.noReadingS, f[kNoReading].value, sizeof f[kNoReading].value);
    put(f[kLatching], r.latching ? "1" : "0");
    put(f[kSound], r.sound ? "1" : "0");
    put(f[kSoundNote], SoundAvailable() ? "available" : "unavailable: no sound output, the alarm is shown only");
    char path[kMaxPathname];
    // With no path the file note falls back to the empty path, unless the file has a problem to
    // show, which takes precedence.
    if (!watch_file_path(path)) path[0] = '\0';
    if (watch_file_problem()[0])
        put(f[kFileNote], watch_file_problem());
    else
        put(f[kFileNote], path);

    // Any result but 1 leaves the rules as they were.
    if (FormPopup("Alarm limits", f, kFields, check) != 1) return;
    WatchRules applied = watch_state().rules;
    // check already accepted these same fields, so every field of `applied` is now set from the
    // form.
    fields_to_rules(f, &applied);
    // Told before watch_apply_rules, while watch_state().rules still holds the old values to
    // compare.
    limits_changed_event(watch_state().rules, applied, audit_details(reason));
    watch_apply_rules(applied);
    // A failed write still leaves the new rules in force for this run. Only a successful write
    // clears the recorded file problem.
    if (watch_settings_write(applied) != 0) {
        char msg[kMaxPathname + 96];
        std::snprintf(msg, sizeof msg, "The alarm settings could not be written to %s. They hold until pavro ends.",
                      path);
        MessagePopup("Alarm limits", msg);
    } else {
        watch_file_mended();
    }
}

void limits_menu(int, int, void*, int) { limits_dialog(); }

bool watch_reload(char* said, std::size_t size) {
    WatchRules r = watch_settings_read(said, size);
    // Any read problem leaves the rules unchanged and returns false; the problem is left in
    // `said`.
    if (said[0]) return false;
    IniEntry a[kAlarmKeys], b[kAlarmKeys];
    rules_to_entries(watch_state().rules, a);
    rules_to_entries(r, b);
    bool same = true;
    for (int i = 0; i < kAlarmKeys; ++i) same = same && !std::strcmp(a[i].value, b[i].value);
    if (same) return false;
    // The event comes before applying, for the same reason as in the dialog; with no `who`, the
    // account is named.
    limits_changed_event(watch_state().rules, r);
    watch_apply_rules(r);
    watch_file_mended();
    return true;
}
