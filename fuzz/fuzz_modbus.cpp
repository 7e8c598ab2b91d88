// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes what the Modbus server takes from the network: any request PDU against an image of
// any size. The answer is a normal response of the right length for a read that fits, or an
// exception of the request's own function; never a crash, never a read past the image.
#include "modbus_server.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte sizes the image, the rest is the PDU.
    ModbusImage image;
    image.registers.assign(data[0] & 0x1F, 0xABCD);
    image.inputs.assign(data[0] >> 5, true);
    image.ageAddress = image.registers.empty() ? -1 : 0;
    image.ageFromMs = ModbusNowMs();
    std::vector<std::uint8_t> pdu(data + 1, data + size);
    std::vector<std::uint8_t> r = ModbusAnswer(image, pdu);
    if (r.empty()) std::abort();
    const std::uint8_t function = pdu.empty() ? 0 : pdu[0];
    if (r[0] & 0x80) {
        if (r.size() != 2 || (r[0] & 0x7F) != (function & 0x7F) || r[1] < 1 || r[1] > 3) std::abort();
        return 0;
    }
    if (r[0] != function || pdu.size() != 5) std::abort();
    const std::size_t first = std::size_t(pdu[1]) << 8 | pdu[2], count = std::size_t(pdu[3]) << 8 | pdu[4];
    const bool registers = function == 3 || function == 4;
    if (!registers && function != 2) std::abort();  // only reads are ever answered
    if (first + count > (registers ? image.registers.size() : image.inputs.size())) std::abort();
    if (r.size() != 2 + (registers ? 2 * count : (count + 7) / 8) || r[1] != r.size() - 2) std::abort();
    return 0;
}
