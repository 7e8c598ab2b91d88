// SPDX-License-Identifier: GPL-3.0-or-later
// What the records cost: the chain's hash of one event line, a recording line written with its
// seal against the same line without (alternated in one run), and pavro-verify's check of a
// 10 MB log. Usage: bench_records WORKDIR. Last line: RESULT chain_us=... seal_ratio=...
// verify_10mb_s=...
#include "crypto.h"
#include "event_line.h"
#include "io.h"
#include "verify.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A typical event: a settings write with who and why.
constexpr char kDetails[] =
    "D1 15.000000 -> 16.000000; D2 200.000000 -> 200.000000; D3 0.000000 -> 0.000000; S0 49 -> 49; S8 3 -> 3; "
    "read back: as sent user=operator role=supervisor reason=calibration due";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_records WORKDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    char text[1024];
    const std::size_t n = event_line(text, sizeof text, "2026-12-13T10:00:00.000+01:00", "settings-written", kDetails);
    const std::string_view body(text, n - 1);

    // The chain's hash of one line.
    std::string head = kChainStart;
    const int events = 200000;
    double t0 = now();
    for (int i = 0; i < events; ++i) head = chain_next(head, body);
    const double chainUs = (now() - t0) / events * 1e6;
    std::printf("chain hash of a %zu-byte event line: %.3f us\n", body.size(), chainUs);

    // A recording line written with and without its seal, alternated.
    const std::string path = dir + "/rec.dat";
    const int lines = 200000, rounds = 6;
    std::vector<double> plain, sealed;
    for (int r = 0; r < 2 * rounds; ++r) {
        const bool seal = r % 2;
        int file = OpenFile(path.c_str(), 2, 0, 1);
        Sha256 digest;
        char line[64];
        double start = now();
        for (int i = 0; i < lines; ++i) {
            const int len = Fmt(line, " %f[p1]\t%f[e2] \n", i * 1.0, 12.5 + (i % 100) * 0.01);
            WriteFileData(file, line, static_cast<std::size_t>(len));
            if (seal) digest.add(line, static_cast<std::size_t>(len));
        }
        (seal ? sealed : plain).push_back((now() - start) / lines * 1e6);
        CloseFile(file);
    }
    std::sort(plain.begin(), plain.end());
    std::sort(sealed.begin(), sealed.end());
    const double ratio = sealed[rounds / 2] / plain[rounds / 2];
    std::printf("recording line written: %.3f us, with its seal %.3f us (medians of %d): ratio %.2f\n",
                plain[rounds / 2], sealed[rounds / 2], rounds, ratio);

    // pavro-verify's check of a 10 MB log.
    const std::string log = dir + "/pavro-events.log";
    {
        int file = OpenFile(log.c_str(), 2, 0, 0);
        std::string out;
        head = kChainStart;
        long long size = 0;
        for (int i = 0; size < 10LL * 1024 * 1024; ++i) {
            const char* kind = i == 0 ? "audit-start" : "settings-written";
            std::size_t m = event_line(text, sizeof text, "2026-12-13T10:00:00.000+01:00", kind, i ? kDetails : "reason=new");
            std::string_view b(text, m - 1);
            head = chain_next(head, b);
            out += chained_line(b, head);
            if (out.size() > (1 << 20)) {
                WriteFileData(file, out.data(), out.size());
                size += static_cast<long long>(out.size());
                out.clear();
            }
        }
        WriteFileData(file, out.data(), out.size());
        CloseFile(file);
    }
    std::vector<double> verify;
    for (int r = 0; r < 5; ++r) {
        std::string report;
        double start = now();
        Verdict v = check_logs({log}, Checkpoint{}, false, &report);
        verify.push_back(now() - start);
        if (v != kIntact) {
            std::fprintf(stderr, "the log did not verify: %s", report.c_str());
            return 1;
        }
    }
    std::sort(verify.begin(), verify.end());
    std::printf("pavro-verify of a 10 MB log: %.3f s (median of 5)\n", verify[2]);
    std::printf("RESULT chain_us=%.3f seal_ratio=%.2f verify_10mb_s=%.3f\n", chainUs, ratio, verify[2]);
    return 0;
}
