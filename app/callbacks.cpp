// SPDX-License-Identifier: GPL-3.0-or-later
// Binds every callback name of the panel file to its routine.
#include "app.h"

#include "audit.h"
#include "config.h"
#include "eventlog.h"
#include "live.h"
#include "publish.h"
#include "recorder.h"
#include "ui.h"
#include "viewer.h"
#include "watch.h"

// Each entry names a callback of the panel file, then the routine bound to it in exactly one of
// three slots: control, panel or menu. For example, "schluss" binds main_panel_closed as the main
// panel's callback, and "stripch" binds show_recorder as a menu callback. A routine named in the
// panel file but missing here would be left unbound.
static const CallbackEntry kCallbacks[] = {
    // the panel file's name, then the control, panel and menu callback it binds
    {"schluss", nullptr, main_panel_closed, nullptr},
    {"comok", confirm_port, nullptr, nullptr},
    {"go", resynchronise, nullptr, nullptr},
    {"setsp", save_settings, nullptr, nullptr},
    {"dimmen", display_mode_chosen, nullptr, nullptr},
    {"nullen", zero_reset, nullptr, nullptr},
    {"setzen", zero_adjust, nullptr, nullptr},
    {"st_pumpe", pump_pressed, nullptr, nullptr},
    {"timer1", live_timer_tick, nullptr, nullptr},
    {"stripch", nullptr, nullptr, show_recorder},
    {"endSC", nullptr, recorder_closed, nullptr},
    {"skalieren", recorder_settings_chosen, nullptr, nullptr},
    {"m_run", start_pressed, nullptr, nullptr},
    {"m_stop", stop_pressed, nullptr, nullptr},
    {"timer2", recording_timer_tick, nullptr, nullptr},
    {"oeffnen", open_pressed, nullptr, nullptr},
    {"grafik", graph_event, nullptr, nullptr},
    {"ansicht", reset_view_pressed, nullptr, nullptr},
    {"quittieren", acknowledge_pressed, nullptr, nullptr},
    {"grenzen", nullptr, nullptr, limits_menu},
    {"zeitachse", time_axis_chosen, nullptr, nullptr},
    {"exportieren", export_pressed, nullptr, nullptr},
    {"ereignisse", nullptr, nullptr, event_log_menu},
    {"veroeffentlichen", nullptr, nullptr, publishing_menu},
    {"fortsetzen", resume_pressed, nullptr, nullptr},
    {"supervisor_pin", nullptr, nullptr, supervisor_pin_menu},
    {"sign_out", sign_out_pressed, nullptr, nullptr},
};

// The count is taken from the array's size, so an entry added above needs no other change.
// program_start hands the table and its count to RegisterCallbacks before any panel is loaded.
const CallbackEntry* callback_table(unsigned long* count) {
    *count = sizeof kCallbacks / sizeof kCallbacks[0];
    return kCallbacks;
}
