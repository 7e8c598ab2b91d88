// SPDX-License-Identifier: GPL-3.0-or-later
// The Modbus TCP server for PLCs and SCADA: read-only registers and discrete inputs that the
// program sets, answered on a thread of its own so that no client, slow, silent or hostile,
// ever holds up the program's thread. Every write function is refused. Each client is bounded:
// its unread input (two frames), its unsent answers (16 KiB: no more is read meanwhile), its
// silence (idleTimeout); a frame that is no Modbus TCP request closes its connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModbusOptions {
    std::string listen = "127.0.0.1";  // the address served; 0.0.0.0 every interface
    int port = 1502;
    std::vector<std::string> allow;     // addresses and CIDR ranges; empty: every client
    int maxClients = 8;
    int idleTimeout = 60;  // [s] a client that asked nothing for this long is closed; 0 never
};

// The image the server answers from: input registers (function 04, and 03 for holding
// registers alike) and discrete inputs (function 02). Register `ageAddress` (-1: none) answers
// the tenths of a second since `ageFromMs` (a steady clock's ms, ModbusNowMs; -1: never, 65535)
// at the moment of the request, at most 65535.
struct ModbusImage {
    std::vector<std::uint16_t> registers;
    std::vector<bool> inputs;
    int ageAddress = -1;
    long long ageFromMs = -1;
};

// What the server tells the program, on the program's thread: `kind` "modbus-refused" (not in
// allow), "modbus-idle" (closed for its silence, or to make room at maxClients) or
// "modbus-bad-frame", the client's address and why in words.
using ModbusNotice = void (*)(const char* kind, const char* address, const char* why);
// Starts serving; false with the reason in `why` (an address not on this machine, a port in
// use).
bool ModbusStart(const ModbusOptions& options, std::string* why, ModbusNotice notice = nullptr);
// Stops serving within one poll's time-out (0.2 s), whatever the clients do.
void ModbusStop();
bool ModbusRunning();
// The image from now on (copied; takes microseconds, never waits for a client).
void ModbusPublish(const ModbusImage& image);
// The steady clock the age register counts by [ms].
long long ModbusNowMs();
// Clients connected now; requests answered with an exception, and frames dropped as no Modbus
// TCP request, so far.
int ModbusClients();
long long ModbusErrors();

// One request PDU (function code and data, no MBAP header) answered from `image` as the server
// answers it: the response PDU. For tests and the fuzzer.
std::vector<std::uint8_t> ModbusAnswer(const ModbusImage& image, const std::vector<std::uint8_t>& pdu);
// The framing: the complete requests at the front of `input` (MBAP header and PDU) answered
// from `image` and appended to `output` (the transaction and unit ids echoed, every unit id
// answered), taken from `input`; an incomplete one stays. Returns the requests answered, or -1
// for a frame that is no Modbus TCP request (a protocol id other than 0, a length field below 2
// or above 254): the connection is to be closed. For the server, the tests and the fuzzer.
int ModbusServeBytes(const ModbusImage& image, std::string& input, std::string& output);
// Whether `address` (dotted IPv4 or IPv6) lies in one of `allow`'s addresses or CIDR ranges;
// an empty list allows every address. False for an entry that is no address or range.
bool ModbusAllowed(const std::vector<std::string>& allow, const std::string& address);
// An `allow` entry that is no address or range, "" when all are.
std::string ModbusAllowProblem(const std::vector<std::string>& allow);
