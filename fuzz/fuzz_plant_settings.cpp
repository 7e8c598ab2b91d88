// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the [modbus] and [metrics] groups with any file content: what is read is always usable
// (a port, a word order, clients, an allow list the server understands), a wrong key named.
#include "modbus_server.h"
#include "plant.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/pavro-fuzz-plant-" + std::to_string(getpid()) + ".ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::string problem;
    PlantSettings s = plant_settings_read(path.c_str(), &problem);
    if (s.port < 1 || s.port > 65535 || s.maxClients < 1 || s.maxClients > 256) std::abort();
    if (!ModbusAllowProblem(s.allow).empty() || s.listen.empty()) std::abort();
    if (s.idleTimeout < 0 || s.idleTimeout > 86400) std::abort();
    // A wrong listen or allow closes the server and is named; any other wrong key keeps its default.
    if (!problem.empty() && problem.find("not usable, the default taken") == std::string::npos &&
        problem.find("serves nobody until it is mended") == std::string::npos)
        std::abort();
    if (s.closed && problem.find("serves nobody") == std::string::npos) std::abort();
    if (!s.textfile.empty() && (s.textfile.size() < 5 || s.textfile.compare(s.textfile.size() - 5, 5, ".prom") != 0))
        std::abort();
    return 0;
}
