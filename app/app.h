// SPDX-License-Identifier: GPL-3.0-or-later
// Application shell: start-up, shutdown, the settings file and the connection to the module.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

extern const char kMainTitle[];  // the main panel's title

// The name of the settings file, in the program's directory.
extern const char kSettingsFile[];

// What the settings file holds, gathered from and handed back to the folders that own each
// value: the port number (link/), the recording's interval and the chart's scale (recording/).
struct SettingsLine {
    int port;
    double interval;   // [s] between a recording's samples
    int autoscale[2];  // [0]: the chart's y axis scales itself; [1]: carried only
    double scale[4];   // [0], [1]: the chart's y range; [2], [3]: carried only
};

// The command line, read before any window system is asked for.
struct CommandLine {
    bool help = false, version = false, headless = false, setPin = false;
    std::string unknown;  // the first option neither pavro's nor Qt's, "" none
    // --report RECORDING --output FILE.pdf [--from TIME] [--to TIME]
    bool report = false;
    std::string recording, output, from, to;
    std::string wrong;  // what is wrong with the report's options, "" nothing
};
CommandLine command_line(int argc, char** argv);
// pavro --report: the recording's report written with no display, no port and no lock; 0
// written, 1 the recording unreadable or the output unwritable, 2 wrong options or range.
int report_command(const CommandLine& c, int& argc, char** argv);
extern const char kUsage[];

// Start-up up to the event loop: binds the callbacks, loads the panels, runs setup, and
// leaves polling off.
void program_start();
// Connects the feed's listeners: the watch.
void connect_listeners();
// Every floor's record as a new process holds it: nobody listening to the feed or the plant's
// state, nothing served or published, no port, no reading, no recording.
void program_reset();
// From program_reset: restores the settings and puts the main and serial-port panels on the
// screen.
void setup();
// Settings file: read at start (defaults unless all eight values are read), written at close.
void settings_line_read();
void settings_line_write();
// Ends the program cleanly with status 0: a running recording stopped with `endedBy`, the
// "end" event (`why`), the broker told, the settings file written.
[[noreturn]] void program_end(const char* endedBy = "program closed", const char* why = "the main panel was closed");
int main_panel_closed(int panel, int event, void* callbackData, int eventData1, int eventData2);

// The connection: opens the confirmed port and synchronises; re-synchronises.
int confirm_port(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int resynchronise(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// A listener of the feed: the module's settings read again while none has held.
struct FeedReading;
void settings_until_known(const FeedReading& reading);

// pavro-watch.ini's groups and keys that pavro does not know, one line each
// ("[modbus] bogus: unknown key, ignored"); said on stderr and in the event log at start and at
// each reload.

// The callback table that binds the panel file's callback names.
struct CallbackEntry;
const CallbackEntry* callback_table(unsigned long* count);

// The service (service.cpp): a popup nobody sees, told on stderr and to the event log; the
// signals and the supervisor set up; the supervisor told pavro is ready, and stopping.
void service_popup(const char* kind, const char* title, const char* text);
// A listener of the feed: the event log's checkpoints on stderr, headless.
void service_event(const char* kind, const char* details);
void service_start();
void service_ready();
void service_stopping();

// [service] (service_record.cpp), headless only: the recording the service makes once the port
// is confirmed (comok starts it headless); the group read again at a reload (a changed pattern taken with the next file;
// true when it changed); pavro.ini's interval put back before the settings are written.
void service_record_start();
bool service_record_reload(char* problem, std::size_t size);
void service_record_stop();
