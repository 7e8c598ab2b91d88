// SPDX-License-Identifier: GPL-3.0-or-later
// The plant's own systems reading pavro: one state after NAMUR NE 107, the Modbus map served to
// PLCs and SCADA (`[modbus]` of pavro-watch.ini) and the Prometheus metrics file for
// node_exporter's textfile collector (`[metrics]`). Both off unless the file turns them on;
// listeners of the feed, as the MQTT publisher is.
#pragma once

#include "feed.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// NAMUR NE 107 and its cause in words. 0 good only with a valid reading (one with its unit)
// younger than the age limit; 1 failure (a link failure, no reading yet, the module's settings
// not read, replies of another form, no valid reading within the age limit or the no-reading
// alarm), 2 function check (a settings read or write or a zero-point command in progress),
// 3 out of spec (a limit alarm raised); the first that applies in the order 1, 2, 3. The one
// judge: Modbus, the metrics, MQTT and the service manager's status read it.
struct PlantHealth {
    int ne107;
    const char* cause;  // "" when good
};
PlantHealth plant_health();
int plant_ne107();
// [s] how old the last valid reading may be: [alarm] no_reading_s, 10 with the watch off or
// that alarm off; while recording one interval more.
double plant_age_limit();
// The state in a few words, for a service manager's status line: "12.5 ppm ok", "HIGH 21.3 ppm",
// "NO READING", "NO READING: replies of another form", "NO CONNECTION", "starting".
std::string plant_status_text();

// The map, one table: the docs' table and modbus-map.csv are made from it.
struct ModbusField {
    int address;
    int words;  // registers it takes (1 for a discrete input)
    const char* name;
    const char* type;  // "float32", "int32", "uint16", "bit"
    const char* unit;
    const char* meaning;
};
extern const std::vector<ModbusField> kModbusRegisters;  // input and holding registers alike
extern const std::vector<ModbusField> kModbusInputs;     // discrete inputs
// The map as CSV (address,name,type,unit,meaning; a discrete input is of type "bit") and as
// the docs' Markdown tables.
std::string modbus_map_csv();
std::string modbus_map_markdown();

struct PlantSettings {
    bool modbus = false;
    std::string listen = "127.0.0.1";
    int port = 1502;
    bool highFirst = true;  // word_order: high_first ("ABCD") or low_first ("CDAB")
    std::vector<std::string> allow;
    int maxClients = 8;
    int idleTimeout = 60;  // [s] a client that asked nothing for this long is closed; 0 never
    // A wrong listen or allow: the server serves nobody until they are mended (fail closed,
    // never open to every client by a typo).
    bool closed = false;
    std::string textfile;  // [metrics] textfile, absolute (a relative one from the program's folder), "" none
};
// [modbus] and [metrics] of pavro-watch.ini at `path`; a key that is wrong keeps its default
// (listen and allow: the server closed) and is named in `problem` ("" when none).
PlantSettings plant_settings_read(const char* path, std::string* problem);

// The register image of the state now, 32-bit values in the given word order.
std::vector<std::uint16_t> plant_registers(bool highFirst);
std::vector<bool> plant_inputs();

// Starts what the settings turn on; the server is tried again every 30 s while it cannot
// listen, the metrics file rewritten at most once a second when something changed.
void plant_starten();
// The clean end: the server stopped, the metrics file removed.
void plant_enden();
// The groups read again (a reload): a group with a wrong key keeps what is in force and
// `problem` names it; true when something changed.
bool plant_nachladen(char* problem, std::size_t size);
// The ticker's work each second: the metrics file written when something changed, a server
// that could not listen tried again every 30th time.
void plant_tick();

// The feed's listeners.
void plant_reading(const FeedReading& r);
void plant_alarm(const FeedAlarm& a);
void plant_event(const char* kind, const char* details);
void plant_check(bool begins);
// Everything back to a new process's state (tests).
void plant_reset();
