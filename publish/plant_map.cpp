// SPDX-License-Identifier: GPL-3.0-or-later
// The Modbus map as one table, and the register image the state makes of it.
#include "plant.h"

#include "plant_state.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

// Each register's address plus its words gives the next one (0+2=2, 2+1=3, … 14+2=16), so the
// table ends at 16, the size plant_registers allocates.
const std::vector<ModbusField> kModbusRegisters = {
    {0, 2, "reading", "float32", "ppm or mV", "the main reading in its unit; NaN while there is no valid reading"},
    {2, 1, "unit", "uint16", "", "1 ppm, 2 mV, 0 not known yet"},
    {3, 1, "status", "uint16", "",
     "NAMUR NE 107: 0 good (a valid reading younger than the no-reading time), 1 failure (no such reading, the "
     "module's settings not read, or a link failure), 2 function check (a settings read or write or a zero-point "
     "command in progress), 3 out of spec (a limit alarm raised)"},
    {4, 1, "readings", "uint16", "", "+1 for each new valid reading, wrapping at 65536"},
    {5, 1, "age", "uint16", "0.1 s", "age of the last valid reading, at most 65535"},
    {6, 2, "reading_milli", "int32", "ppb or uV",
     "the main reading x 1000, rounded; 0x80000000 while there is no valid reading"},
    {8, 2, "u1", "float32", "", "u1 as the main panel shows it"},
    {10, 2, "u3", "float32", "", "u3 as the main panel shows it"},
    {12, 2, "u5", "float32", "", "u5 as the main panel shows it"},
    {14, 2, "u6", "float32", "", "u6 as the main panel shows it"},
};

// One bit per input; plant_inputs returns its values in this order, so a value's index is its
// address here.
const std::vector<ModbusField> kModbusInputs = {
    {0, 1, "high_alarm", "bit", "", "the high alarm is raised"},
    {1, 1, "low_alarm", "bit", "", "the low alarm is raised"},
    {2, 1, "no_reading_alarm", "bit", "", "the no-reading alarm is raised"},
    {3, 1, "link_failure", "bit", "", "the module does not answer"},
    {4, 1, "unacknowledged", "bit", "", "an alarm not yet acknowledged"},
    {5, 1, "recording", "bit", "", "a recording runs"},
};

namespace {

std::string csv_field(const std::string& s) {
    // A field with a comma, quote or newline is quoted with inner quotes doubled, e.g. a "b",c
    // becomes "a ""b"",c"; any other field passes unchanged.
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string addresses(const ModbusField& f) {
    // One word shows its address alone ("5"); two words starting at 6 show "6-7".
    return f.words == 1 ? std::to_string(f.address)
                        : std::to_string(f.address) + "-" + std::to_string(f.address + f.words - 1);
}

// A 32-bit value's two registers in the word order.
void put32(std::vector<std::uint16_t>& r, int at, std::uint32_t v, bool highFirst) {
    // High-first puts the upper half at `at` (ABCD), low-first the lower half (CDAB); e.g.
    // 0x12345678 high-first gives 0x1234 then 0x5678.
    std::uint16_t hi = static_cast<std::uint16_t>(v >> 16), lo = static_cast<std::uint16_t>(v & 0xFFFF);
    r[static_cast<std::size_t>(at)] = highFirst ? hi : lo;
    r[static_cast<std::size_t>(at) + 1] = highFirst ? lo : hi;
}

void putFloat(std::vector<std::uint16_t>& r, int at, double v, bool highFirst) {
    // The double is narrowed to float and its 32 bits copied unchanged, so a NaN reaches the
    // registers as a float NaN.
    put32(r, at, std::bit_cast<std::uint32_t>(static_cast<float>(v)), highFirst);
}

}  // namespace

std::string modbus_map_csv() {
    // Each table a PLC reads, named: the registers answer as input registers (function 04) and
    // as holding registers (03) alike, the discrete inputs (02) are of type "bit".
    std::string out = "table,address,name,type,unit,meaning\n";
    // The register table appears twice, so every register row is written once as an input register
    // and once as a holding register.
    const std::pair<const char*, const std::vector<ModbusField>*> tables[] = {
        {"input register", &kModbusRegisters}, {"holding register", &kModbusRegisters}, {"discrete input", &kModbusInputs}};
    for (const auto& [table, fields] : tables)
        for (const ModbusField& f : *fields)
            out += std::string(table) + "," + addresses(f) + "," + f.name + "," + f.type + "," + csv_field(f.unit) + "," +
                   csv_field(f.meaning) + "\n";
    return out;
}

std::string modbus_map_markdown() {
    // Units and meanings go in unescaped; the discrete-input table has no type or unit columns.
    std::string out = "| address | name | type | unit | meaning |\n|---|---|---|---|---|\n";
    for (const ModbusField& f : kModbusRegisters)
        out += "| " + addresses(f) + " | `" + f.name + "` | " + f.type + " | " + f.unit + " | " + f.meaning + " |\n";
    out += "\n| discrete input | name | meaning |\n|---|---|---|\n";
    for (const ModbusField& f : kModbusInputs)
        out += "| " + addresses(f) + " | `" + f.name + "` | " + f.meaning + " |\n";
    return out;
}

std::vector<std::uint16_t> plant_registers(bool highFirst) {
    const PlantState& s = plant_state();
    std::vector<std::uint16_t> r(16, 0);
    // A reading counts only when flagged valid and finite; otherwise the float is NaN and
    // reading_milli keeps the 0x80000000 marker.
    const bool valid = s.valid && std::isfinite(s.value);
    putFloat(r, 0, valid ? s.value : std::nan(""), highFirst);
    // Any unit other than ppm or mV is reported as 0.
    r[2] = s.unit == kFeedPpm ? 1 : s.unit == kFeedMv ? 2 : 0;
    r[3] = static_cast<std::uint16_t>(plant_ne107());
    r[4] = s.counter;
    r[5] = 0xFFFF;  // answered at the request's moment
    std::uint32_t milli = 0x80000000u;
    if (valid) {
        // E.g. 20.9 gives 20900 and -1.5 gives -1500, stored as 0xFFFFFA24; clamping to
        // ±2147483647 keeps the int32 cast defined and a valid reading off the 0x80000000 marker.
        double m = std::round(s.value * 1000.0);
        m = std::fmax(std::fmin(m, 2147483647.0), -2147483647.0);
        milli = static_cast<std::uint32_t>(static_cast<std::int32_t>(m));
    }
    put32(r, 6, milli, highFirst);
    // u1, u3, u5 and u6 fill registers 8, 10, 12 and 14 in turn.
    for (int i = 0; i < 4; ++i) putFloat(r, 8 + 2 * i, s.aux[i], highFirst);
    return r;
}

std::vector<bool> plant_inputs() {
    const PlantState& s = plant_state();
    // The high and low bits come from the one limitAlarm field, so at most one of them is set at a
    // time.
    return {s.limitAlarm == kAlarmHigh, s.limitAlarm == kAlarmLow, s.noReadingAlarm, s.linkDown,
            plant_unacknowledged(s), s.recording};
}
