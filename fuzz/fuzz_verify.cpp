// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes pavro-verify's reading of logs: any bytes as lines never crash it; the input's lines
// written as pavro writes a log (each escaped, chained from an audit-start) always verify
// intact, and the same log with one byte changed never does.
#include "event_line.h"
#include "verify.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

Verdict check(const std::vector<std::string>& lines, Checkpoint checkpoint = {}) {
    LogCheck c(checkpoint);
    long long n = 0;
    for (const std::string& l : lines) c.line("fuzz.log", ++n, l);
    std::string report;
    return c.finish(&report, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> raw;
    for (std::size_t at = 0; at <= input.size();) {
        std::size_t nl = input.find('\n', at);
        if (nl == std::string::npos) nl = input.size();
        raw.push_back(input.substr(at, nl - at));
        at = nl + 1;
    }
    check(raw);
    Checkpoint given;
    if (checkpoint_parse(raw.front().c_str(), &given)) check(raw, given);

    // The same lines as events of a log pavro writes.
    std::vector<std::string> log;
    std::string head = kChainStart;
    static char text[1 << 17];
    auto add = [&](const char* kind, const std::string& details) {
        std::size_t n = event_line(text, sizeof text, "2026-12-13T10:00:00.000+01:00", kind, details.c_str());
        if (n == 0) return;
        std::string_view body(text, n - 1);
        head = chain_next(head, body);
        std::string line = chained_line(body, head);
        line.pop_back();
        log.push_back(line);
    };
    add("audit-start", "reason=pavro-events.log was not there");
    for (const std::string& l : raw) add("note", l.c_str());
    if (check(log) != kIntact) std::abort();
    if (size < 2) return 0;
    // One byte of one line changed (not its line end): the chain must show it.
    std::size_t which = data[0] % log.size();
    std::string& victim = log[which];
    std::size_t pos = data[1] % victim.size();
    char was = victim[pos];
    victim[pos] = static_cast<char>(was ^ (data[size - 1] | 1));
    if (victim[pos] == '\n') return 0;
    if (check(log) == kIntact) std::abort();
    return 0;
}
