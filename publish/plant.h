// SPDX-License-Identifier: GPL-3.0-or-later
// The plant's own systems reading pavro: one state after NAMUR NE 107, the Modbus map served to
// PLCs and SCADA (`[modbus]` of pavro-watch.ini) and the Prometheus metrics file for
// node_exporter's textfile collector (`[metrics]`). Both off unless the file turns them on;
// readers of the plant's state (plant/), as the MQTT publisher is.
#pragma once

#include "plant_state.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
void plant_start();
// The clean end: the server stopped, the metrics file removed.
void plant_stop();
// The groups read again (a reload): a group with a wrong key keeps what is in force and
// `problem` names it; true when something changed.
bool plant_reload(char* problem, std::size_t size);
// The ticker's work each second: the metrics file written when something changed, a server
// that could not listen tried again every 30th time.
void plant_tick();

// The plant's state changed: the server's image at once, the metrics at the next tick.
void plant_outputs_changed();
// Everything back to a new process's state.
void plant_reset();
