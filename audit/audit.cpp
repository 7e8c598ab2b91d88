// SPDX-License-Identifier: GPL-3.0-or-later
#include "audit.h"

#include "crypto.h"
#include "feed.h"
#include "handles.h"
#include "io.h"
#include "ui.h"
#include "watch_file.h"

#include <cstdio>
#include <cstring>

namespace {

AuditState state;

// Declared ahead because pin_given and the other helpers above its definition log the account
// name.
const std::string& user();

// The index is the ReasonRule value: 0 off, 1 optional, 2 required.
const char* const kRuleName[3] = {"off", "optional", "required"};

std::string trimmed(const std::string& s) {
    // Returns s without leading and trailing spaces and tabs; for example "  required\t" gives
    // "required", and a string of only blanks gives "".
    const std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// [audit] read and checked: each wrong key keeps its default and is named in `problem`.
AuditSettings read_settings(std::string* problem) {
    AuditSettings s;
    problem->clear();
    // The three keys are read by index below: e[0] reason, e[1] reasons, e[2] supervisor_pin.
    IniEntry e[3] = {{"reason", "", false}, {"reasons", "", false}, {"supervisor_pin", "", false}};
    // A negative result means the group could not be read; every setting then keeps its default
    // and only this problem is reported.
    if (watch_file_group("audit", e, 3) < 0) {
        *problem = "[audit] cannot be read";
        return s;
    }
    // Each further problem is joined to the earlier ones with "; ", so one message can name
    // several keys.
    auto wrong = [&](const std::string& what) { *problem += (problem->empty() ? "" : "; ") + what; };
    if (e[0].found) {
        const std::string v = trimmed(e[0].value);
        int rule = -1;
        for (int i = 0; i < 3; ++i)
            if (v == kRuleName[i]) rule = i;
        if (rule < 0)
            wrong("[audit] reason: " + v + " is not off, optional or required, off taken");
        else
            s.reason = rule;
    }
    if (e[1].found) {
        const std::string list = e[1].value;
        // Runs while at is at most the size, so the text after the last comma is also looked at.
        // For example "a, ,b," gives the pieces "a", " ", "b" and "", and only "a" and "b" are
        // kept. The loop ends when at becomes size + 1.
        for (std::size_t at = 0; at <= list.size();) {
            std::size_t comma = list.find(',', at);
            if (comma == std::string::npos) comma = list.size();
            const std::string r = trimmed(list.substr(at, comma - at));
            if (!r.empty()) s.reasons.push_back(r);
            at = comma + 1;
        }
    }
    // An empty supervisor_pin counts as no PIN and is not reported as a problem.
    if (e[2].found && e[2].value[0]) {
        if (PinHashValid(e[2].value))
            s.pinHash = e[2].value;
        else
            wrong("[audit] supervisor_pin: not a PIN hash pavro made, refused: the actions are open to everyone");
    }
    return s;
}

// Replaces the settings and the problem. Once no PIN hash is left, a supervisor's authority is
// ended at once, because nothing could grant it again.
void take(const AuditSettings& s, const std::string& problem) {
    state.settings = s;
    state.problem = problem;
    if (s.pinHash.empty() && state.supervisor) audit_sign_out("no supervisor PIN is set");
}

void say(const std::string& problem) {
    if (problem.empty()) return;
    std::fprintf(stderr, "pavro: pavro-watch.ini %s\n", problem.c_str());
    feed_event("audit-settings", problem.c_str());
}

void show_authority() {
    SetCtrlAttribute(p1, P1_SIGN_OUT, ATTR_VISIBLE, state.supervisor ? 1 : 0);
}

// The PIN given: right makes the operator a supervisor; wrong is refused, five in a row lock the
// prompt for a minute.
bool pin_given(const char* pin, const char* what) {
    // A right PIN clears the wrong count and starts the idle clock that audit_tick checks.
    if (PinMatches(state.settings.pinHash.c_str(), pin)) {
        state.wrongInRow = 0;
        state.supervisor = true;
        state.lastAction = Timer();
        feed_event("authority-granted", (audit_who() + " for=" + what).c_str());
        show_authority();
        return true;
    }
    ++state.wrongInRow;
    feed_event("authority-refused", ("user=" + user() + " for=" + what + " wrong_in_row=" +
                                     std::to_string(state.wrongInRow)).c_str());
    // On the fifth wrong PIN the count restarts at zero and a lock time is set. pin_given does not
    // check that time itself; its callers test locked() before they ask for a PIN.
    if (state.wrongInRow >= kWrongPinsToLock) {
        state.wrongInRow = 0;
        state.lockedUntil = Timer() + kPinLock;
        feed_event("authority-locked", ("user=" + user() + " seconds=" + std::to_string(static_cast<int>(kPinLock))).c_str());
        MessagePopup("Supervisor PIN", "Wrong PIN five times: the PIN is not asked for a minute. Nothing was done.");
    } else {
        MessagePopup("Supervisor PIN", "Wrong PIN: nothing was done.");
    }
    return false;
}

// Used by FormPopup to check the reason form: nullptr accepts it, and any other value is the
// message shown. It relies on audit_allow adding the reason field last.
const char* check_reason(const FormField* f, int count) {
    // The reason is the last field where one is asked.
    if (state.settings.reason == kReasonRequired && !trimmed(f[count - 1].value).size())
        return "A reason is required: say why, or choose one from the list.";
    return nullptr;
}

bool locked() {
    // -1 means the prompt was never locked. A lock that has run out is not reset; the time
    // comparison alone makes it pass.
    if (state.lockedUntil < 0 || Timer() >= state.lockedUntil) return false;
    char text[160];
    std::snprintf(text, sizeof text, "The PIN was wrong five times: it is asked again in %d s. Nothing was done.",
                  static_cast<int>(state.lockedUntil - Timer()) + 1);
    MessagePopup("Supervisor PIN", text);
    return true;
}

// The next field of a form: its label, kind and first text; returns its index.
int add_field(FormField* f, int& n, const char* label, int kind, const char* value = "") {
    f[n].label = label;
    f[n].kind = kind;
    // A value longer than the field is cut to fit, and the result always ends with a terminating
    // zero.
    std::snprintf(f[n].value, sizeof f[n].value, "%s", value);
    return n++;
}

// The account that runs pavro, looked up once.
const std::string& user() {
    if (state.user.empty()) {
        char name[64], host[64];
        GetUserAndHost(name, host);
        // An empty name is logged as "unknown". The name is cached, so it is looked up only once
        // until audit_reset clears it.
        state.user = name[0] ? name : "unknown";
    }
    return state.user;
}

}  // namespace

const AuditState& audit_state() { return state; }

void audit_reset() {
    // Going back to a default AuditState drops the supervisor, the lock and the cached name. The
    // name is then looked up again at once.
    state = AuditState{};
    user();
}

void audit_start() {
    std::string problem;
    AuditSettings s = read_settings(&problem);
    take(s, problem);
    say(problem);
    show_authority();
}

bool audit_reload(char* said, std::size_t size) {
    std::string problem;
    AuditSettings s = read_settings(&problem);
    std::snprintf(said, size, "%s", problem.c_str());
    const AuditSettings& was = state.settings;
    // Computed before take, because `was` refers to state.settings, which take overwrites.
    const bool same = s.reason == was.reason && s.reasons == was.reasons && s.pinHash == was.pinHash;
    take(s, problem);
    return !same;
}

std::string audit_who() {
    return "user=" + user() + " role=" + (state.supervisor ? "supervisor" : "operator");
}

std::string audit_details(const std::string& reason) {
    std::string d = " " + audit_who();
    if (!reason.empty()) d += " reason=" + reason;
    return d;
}

bool audit_allow(const char* what, std::string* reason) {
    reason->clear();
    // Runs first, so a supervisor who has been idle too long is signed out and asked for the PIN
    // again.
    audit_tick();
    const bool askPin = !state.settings.pinHash.empty() && !state.supervisor;
    const bool askReason = state.settings.reason != kReasonOff;
    if (askPin && locked()) return false;
    // With nothing to ask, the action is allowed. A supervisor's idle clock still restarts, as
    // after any granted action.
    if (!askPin && !askReason) {
        if (state.supervisor) state.lastAction = Timer();
        return true;
    }
    // The choice field's label holds "Reason" on its first line, then one line for each reason
    // from [audit].
    std::string list = "Reason";
    for (const std::string& r : state.settings.reasons) list += "\n" + r;
    // At most three fields are needed: the action, the PIN and the reason.
    FormField f[3];
    int n = 0;
    add_field(f, n, "Action", kFormNote, what);
    const int pinAt = askPin ? add_field(f, n, "Supervisor PIN", kFormSecret) : -1;
    if (askReason) add_field(f, n, list.c_str(), kFormChoice);
    // Any result other than 1 means the form was closed without confirming it, and the action is
    // refused.
    if (FormPopup(askPin ? "Supervisor" : "Reason", f, n, askReason ? check_reason : nullptr) != 1) return false;
    if (pinAt >= 0) {
        const bool right = pin_given(f[pinAt].value, what);
        // The typed PIN is wiped from the form buffer as soon as it has been checked, whether it
        // was right or wrong.
        std::memset(f[pinAt].value, 0, sizeof f[pinAt].value);
        if (!right) return false;
    }
    if (askReason) *reason = trimmed(f[n - 1].value);
    // Checked again after the form, so a required reason left empty still refuses the action.
    if (state.settings.reason == kReasonRequired && reason->empty()) return false;
    if (state.supervisor) state.lastAction = Timer();
    return true;
}

void audit_sign_out(const char* why) {
    if (!state.supervisor) return;
    state.supervisor = false;
    feed_event("authority-ended", ("user=" + user() + " why=" + why).c_str());
    show_authority();
}

void audit_tick() {
    if (state.supervisor && Timer() - state.lastAction >= kSupervisorIdle) audit_sign_out("5 minutes without an action");
}

int sign_out_pressed(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) audit_sign_out("signed out");
    return 0;
}

namespace {

// The new PIN written to [audit], every other key kept; false when the file cannot be written.
bool write_pin(const std::string& hash) {
    IniEntry e[3] = {{"reason", "", false}, {"reasons", "", false}, {"supervisor_pin", "", false}};
    // Reads the current values so that reason and reasons are written back unchanged. If the group
    // cannot be read, the entries stay not found and are not written.
    watch_file_group("audit", e, 3);
    std::snprintf(e[2].value, sizeof e[2].value, "%s", hash.c_str());
    // An empty hash marks the key as not found, so it is left out of what is written and the PIN
    // is removed.
    e[2].found = !hash.empty();
    IniEntry kept[3];
    int n = 0;
    for (const IniEntry& x : e)
        if (x.found) kept[n++] = x;
    if (watch_file_write("audit", kept, n, true) != 0) return false;
    std::string problem;
    // Reloads from what was just written; take then signs out a supervisor when the PIN was
    // removed.
    take(read_settings(&problem), problem);
    return true;
}

const char* check_new_pin(const FormField* f, int count) {
    // Always compares the last two fields, whether or not a "PIN in force" field comes before
    // them.
    const FormField& pin = f[count - 2];
    const FormField& again = f[count - 1];
    if (std::strcmp(pin.value, again.value) != 0) return "The new PIN and its repetition differ.";
    // An empty new PIN passes this check, because it means the PIN is to be removed.
    if (pin.value[0] && std::strlen(pin.value) < kMinPin) return "A PIN has at least 4 characters.";
    return nullptr;
}

}  // namespace

void supervisor_pin_menu(int, int, void*, int) {
    const bool set = !state.settings.pinHash.empty();
    if (set && locked()) return;
    FormField f[4];
    int n = 0;
    add_field(f, n, "Supervisor PIN", kFormNote,
              set ? "Give the PIN in force, then the new one twice; no new PIN removes it."
                  : "The module's settings, its zero point, the alarm limits and publishing will ask for it.");
    const int oldAt = set ? add_field(f, n, "PIN in force", kFormSecret) : -1;
    add_field(f, n, "New PIN", kFormSecret);
    add_field(f, n, "New PIN again", kFormSecret);
    if (FormPopup("Supervisor PIN", f, n, check_new_pin) != 1) return;
    if (oldAt >= 0 && !pin_given(f[oldAt].value, "supervisor PIN")) return;
    // The repetition field is read; check_new_pin has already made sure it equals the new PIN.
    const std::string pin = f[n - 1].value;
    // Every field is wiped, including the PIN in force, once the new PIN has been copied out.
    for (FormField& x : f) std::memset(x.value, 0, sizeof x.value);
    // If no PIN was set and none was given, there is nothing to write.
    if (!set && pin.empty()) return;
    const std::string hash = pin.empty() ? "" : PinHash(pin.c_str());
    if (!pin.empty() && hash.empty()) {
        MessagePopup("Supervisor PIN", "The PIN could not be hashed (out of memory): nothing was changed.");
        return;
    }
    if (!write_pin(hash)) {
        MessagePopup("Supervisor PIN", "pavro-watch.ini could not be written: nothing was changed.");
        return;
    }
    feed_event("supervisor-pin", (audit_who() + (hash.empty() ? " pin=removed" : set ? " pin=changed" : " pin=set")).c_str());
    if (hash.empty()) audit_sign_out("no supervisor PIN is set");
}

int audit_set_pin_on_terminal() {
    // Starts from a fresh state, since this runs on the terminal rather than in the window.
    // write_pin's take then fills in the settings.
    audit_reset();
    char pin[256], again[256];
    if (ReadSecretLine("New supervisor PIN: ", pin, sizeof pin) != 0 ||
        ReadSecretLine("The same PIN again: ", again, sizeof again) != 0) {
        std::fprintf(stderr, "pavro: no PIN read: nothing was changed\n");
        return 1;
    }
    int status = 0;
    if (std::strcmp(pin, again) != 0) {
        std::fprintf(stderr, "pavro: the two PINs differ: nothing was changed\n");
        status = 1;
    } else if (std::strlen(pin) < kMinPin) {
        std::fprintf(stderr, "pavro: a PIN has at least %zu characters: nothing was changed\n", kMinPin);
        status = 1;
    }
    // The hash is made before both buffers are wiped, so the clear PIN does not stay in memory
    // after this point.
    const std::string hash = status ? "" : PinHash(pin);
    std::memset(pin, 0, sizeof pin);
    std::memset(again, 0, sizeof again);
    if (status) return status;
    char path[kMaxPathname];
    // An empty hash here means PinHash failed, because a PIN that passed the checks above has at
    // least four characters.
    if (hash.empty() || !write_pin(hash) || !watch_file_path(path)) {
        std::fprintf(stderr, "pavro: the PIN could not be written to pavro-watch.ini: nothing was changed\n");
        return 1;
    }
    std::fprintf(stderr, "pavro: the supervisor PIN is set in %s (as a salted Argon2id hash)\n", path);
    return 0;
}
