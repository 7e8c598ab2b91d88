// SPDX-License-Identifier: GPL-3.0-or-later
// The Modbus TCP server (Qt Serial Bus) for PLCs and SCADA: read-only registers and discrete
// inputs that the program sets, answered on a thread of its own so that no client, slow, silent
// or hostile, ever holds up the program's thread. Every write function is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModbusOptions {
    std::string listen = "127.0.0.1";  // the address served; 0.0.0.0 every interface
    int port = 1502;
    std::vector<std::string> allow;     // addresses and CIDR ranges; empty: every client
    int maxClients = 8;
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

// Starts serving; false with the reason in `why` (an address not on this machine, a port in
// use). A client refused (outside `allow`, or beyond `maxClients`) is told to `refused` with its
// address and why, from the program's thread.
bool ModbusStart(const ModbusOptions& options, std::string* why,
                 void (*refused)(const char* address, const char* why) = nullptr);
void ModbusStop();
bool ModbusRunning();
// The image from now on (copied; takes microseconds, never waits for a client).
void ModbusPublish(const ModbusImage& image);
// The steady clock the age register counts by [ms].
long long ModbusNowMs();
// Clients connected now; requests answered with an exception or dropped as malformed so far.
int ModbusClients();
long long ModbusErrors();

// One request PDU (function code and data, no MBAP header) answered from `image` as the server
// answers it: the response PDU. For tests and the fuzzer.
std::vector<std::uint8_t> ModbusAnswer(const ModbusImage& image, const std::vector<std::uint8_t>& pdu);
// Whether `address` (dotted IPv4 or IPv6) lies in one of `allow`'s addresses or CIDR ranges;
// an empty list allows every address. False for an entry that is no address or range.
bool ModbusAllowed(const std::vector<std::string>& allow, const std::string& address);
// An `allow` entry that is no address or range, "" when all are.
std::string ModbusAllowProblem(const std::vector<std::string>& allow);
