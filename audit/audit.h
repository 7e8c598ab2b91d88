// SPDX-License-Identifier: GPL-3.0-or-later
// Who did what and why: the account and role each operator's action is logged with, the reason
// [audit] asks for, and the supervisor's PIN that guards the module's settings, its zero point,
// the alarm limits and publishing. Off until an administrator turns it on in pavro-watch.ini:
//   [audit]
//   reason = off | optional | required
//   reasons = calibration due, sensor replaced, ...
//   supervisor_pin = $argon2id$...   (set with Watch > Supervisor PIN… or --set-supervisor-pin)
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum ReasonRule { kReasonOff = 0, kReasonOptional = 1, kReasonRequired = 2 };

// [audit] as read and checked.
struct AuditSettings {
    int reason = kReasonOff;           // a ReasonRule
    std::vector<std::string> reasons;  // the administrator's list to choose from
    std::string pinHash;               // Argon2id text; "" none (or a refused one)
};

constexpr double kSupervisorIdle = 300.0;  // [s] without an action ends a supervisor's authority
constexpr int kWrongPinsToLock = 5;        // wrong PINs in a row lock the prompt
constexpr double kPinLock = 60.0;          // [s] for so long
constexpr std::size_t kMinPin = 4;         // characters a PIN has at least

// The audit's state: one record, changed only by this floor's functions.
struct AuditState {
    AuditSettings settings;
    std::string problem;       // what was wrong in [audit] when last read, "" nothing
    std::string user;          // the account that runs pavro
    bool supervisor = false;   // the right PIN was given and has not run out
    double lastAction = 0.0;   // Timer() of the supervisor's sign-in or last action
    int wrongInRow = 0;        // wrong PINs since the last right one
    double lockedUntil = -1.0; // Timer() until which the PIN prompt refuses
};
const AuditState& audit_state();
// As a new process finds it: [audit] not read, nobody a supervisor.
void audit_reset();

// [audit] read at start: each wrong key named on stderr and as an "audit-settings" event, its
// default kept; a supervisor_pin that is no hash pavro made refused (the actions open to all).
void audit_start();
// pavro-watch.ini's owner of [audit]: read again, true when it changed.
bool audit_reload(char* problem, std::size_t size);

// "user=NAME role=operator" (or supervisor): who an operator's action is logged as.
std::string audit_who();
// The details an action's event ends with: " user=... role=..." and " reason=..." when given.
std::string audit_details(const std::string& reason);

// Before the operator's action `what` ("Save to module", ...): the PIN asked where one is set and
// the operator is not a supervisor, a reason where [audit] asks for one, in one form. False:
// refused or cancelled, and nothing is to be done. `reason` gets the reason ("" none).
bool audit_allow(const char* what, std::string* reason);
// The supervisor's authority ends (`why`: "signed out", "5 minutes without an action").
void audit_sign_out(const char* why);
// Ends the authority once kSupervisorIdle passed without an action.
void audit_tick();

// Watch > Supervisor PIN…: a PIN set, changed (the old one asked) or removed.
void supervisor_pin_menu(int menuBar, int menuItem, void* callbackData, int panel);
int sign_out_pressed(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// pavro --set-supervisor-pin: the new PIN read twice on the terminal and written. 0 set, 1 not.
int audit_set_pin_on_terminal();
