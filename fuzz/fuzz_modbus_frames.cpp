// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the Modbus server's framing with any byte stream split anywhere: the first byte sizes
// the pieces. Pieces answer exactly as the whole does (the same answers, the same refusal of a
// bad frame), and what waits of an incomplete request never exceeds one frame.
#include "modbus_server.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    ModbusImage image;  // no age register: answers that do not depend on the clock
    image.registers.assign(16, 0x1234);
    image.inputs.assign(6, true);
    const std::size_t piece = data[0] % 32 + 1;
    const std::string all(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string in = all, whole;
    const int answered = ModbusServeBytes(image, in, whole);

    std::string input, output;
    int total = 0;
    bool refused = false;
    for (std::size_t at = 0; at < all.size() && !refused; at += piece) {
        input += all.substr(at, piece);
        int n = ModbusServeBytes(image, input, output);
        if (n < 0) refused = true;
        else total += n;
        if (!refused && input.size() > 7 + 253) std::abort();  // more than one frame waits
    }
    if (refused != (answered < 0)) std::abort();
    if (output != whole) std::abort();
    if (!refused && (total != answered || input != in)) std::abort();
    return 0;
}
