// SPDX-License-Identifier: GPL-3.0-or-later
// Module configuration: reading and writing the module's settings, zero-point calibration.
#pragma once

// The module's settings as the settings reads left them: a read that fails keeps what it read
// before the failure, the rest as they were.
struct ModuleSettings {
    int s[9] = {};            // s0..s8; s[0] is the settings word
    int typeCode = 1;         // t12, the module-type code; 1 until the module tells its own
    double d[4] = {};         // d1..d3 in 1..3
};

// The fields a settings write sends.
struct SettingsWritten {
    double d[4];
    int s0, s8;
};
// What a settings write did, for its event.
struct SettingsWrite {
    SettingsWritten before;            // the settings it began from
    SettingsWritten sent;              // what it sent
    const char* failedAt = nullptr;    // the command it stopped at; null when all went
};

// This floor's state: one record, changed only by its own functions.
struct ConfigState {
    ModuleSettings module;       // as read from the module (and as the write sent them)
    int setpointShown = 0;       // the set-point temperature on the panel: s3 * 10
};
const ConfigState& config_state();
const ModuleSettings& module_settings();
// The settings as a new start finds them: none read.
void config_reset();

// Settings read: s0..s8, t12, d1..d3, then the panel is filled.
void read_settings();
// Settings write: D1..D3, S0, S8, S!S!, then the settings read.
SettingsWrite write_settings();
int save_settings(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

// Settings word helpers: the composed word for the panel's flags and mode, and the mode a
// word holds.
int settings_word(int word, int flag0, int flag1, int flag3, int mode);
int mode_of_word(int word);

int zero_reset(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int zero_adjust(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int pump_pressed(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
void pump();
