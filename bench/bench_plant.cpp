// SPDX-License-Identifier: GPL-3.0-or-later
// Plant benchmark: the Modbus server under 8 libmodbus clients at 10 requests a second each, on
// phases of their own (request to response, p50 and p99) while the program polls a paced
// simulator, then with the program idle, then against libmodbus's own server; the paced poll
// against its wire time in turn without and with those clients; the metrics file's cost per
// reading on the program's thread, a reading a second each rewriting the file, against the
// same readings with no metrics file. Usage: bench_plant SIM_BINARY WORKDIR
#include "app.h"
#include "feed.h"
#include "handles.h"
#include "io.h"
#include "link.h"
#include "live.h"
#include "modbus_server.h"
#include "plant.h"
#include "testing.h"
#include "ui.h"
#include "wire.h"
#include "free_port.h"

#include <modbus/modbus.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Forks and runs the simulator binary with `--link` set to `link` and `--pace`; the child exits
// with 127 if exec fails. The parent waits up to 200 × 10 ms = 2 s for the link path to appear as
// a symlink, then 50 ms more. It returns the child's pid whether or not the link appeared.
pid_t startSim(const std::string& sim, const std::string& link) {
    pid_t pid = fork();
    if (pid == 0) {
        execl(sim.c_str(), sim.c_str(), "--link", link.c_str(), "--pace", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 200 && !std::filesystem::is_symlink(link); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return pid;
}


// [ms] from sending `frame` until the server closes the connection (-1: not within 5 s).
double ms_until_closed(int port, const std::vector<std::uint8_t>& frame) {
    // A failed connect gives -1 without sending anything, the same value a timeout gives.
    int fd = loopback_connect(port);
    if (fd < 0) return -1;
    auto t = std::chrono::steady_clock::now();
    send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    timeval tv{5, 0};
    // The 5 s receive timeout bounds the wait: recv then fails with -1 instead of blocking.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char b[64];
    ssize_t n = recv(fd, b, sizeof b, 0);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    close(fd);
    // Only recv returning 0, the peer's orderly close, counts as closed. Bytes received (an
    // answer), an error or the timeout all give -1.
    return n == 0 ? ms : -1;
}

// Takes `v` by value, so sorting leaves the caller's vector untouched, and picks the element at
// floor(q·(n−1)) with no interpolation. For 100 samples, q = 0.99 gives index 98 and q = 0.5 gives
// index 49. An empty vector gives 0.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_plant SIM_BINARY WORKDIR\n");
        return 2;
    }
    std::string sim = argv[1], work = argv[2];
    seam::Init(argc, argv);
    std::filesystem::create_directories(work + "/ports");
    seam::SetProjectDir(work);
    std::filesystem::copy_file(PAVRO_BIN_DIR "/pavro_5.uir", work + "/pavro_5.uir",
                               std::filesystem::copy_options::overwrite_existing);
    const int port = free_port();
    // The ini holds only a [modbus] section on the free port and is written before program_start.
    // If the Modbus server isn't running afterwards, the benchmark exits with 1.
    std::ofstream(work + "/pavro-watch.ini") << "[modbus]\nenabled=true\nport=" << port << "\n";
    program_start();
    if (!ModbusRunning()) {
        std::fprintf(stderr, "the Modbus server did not start\n");
        return 1;
    }
    std::string link = work + "/ports/com1";
    // The simulator is started and its link awaited before port 1 is opened on that link path.
    pid_t pid = startSim(sim, link);
    OpenComConfig(1, "", 9600, 0, 8, 1, 128, 24);
    SetComTime(1, 0.6);
    link_start(1);
    HidePanel(p4);
    live_poll();

    // 8 clients, each a request every 100 ms while `serving`.
    constexpr int kClients = 8;
    // `serving` gates whether client threads issue requests and `done` ends them; every client
    // thread reads both, hence atomics. `latency` is touched only under `m`. `failed` counts
    // connect failures and short reads across all phases and is never reset.
    std::atomic<bool> serving{false}, done{false};
    std::mutex m;
    std::vector<double> latency;
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    // Appends kClients threads, connected to port `to`, to `clients`. It is called twice, so
    // `clients` must be joined and cleared between the calls.
    auto startClients = [&](int to) {
    // Independent PLCs: each on its own phase of the 100 ms, not all at one instant.
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, to, c] {
            modbus_t* ctx = modbus_new_tcp("127.0.0.1", to);
            // A failed connect is counted, but the thread stays in its loop, so each of its later
            // requests also counts as failed.
            if (modbus_connect(ctx) != 0) ++failed;
            // The phase is c·12.5 ms: clients 0…7 start at 0, 12.5, …, 87.5 ms, spread evenly over
            // the 100 ms period.
            auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(12500 * c);
            while (!done) {
                // `next` advances by a fixed 100 ms from the start, so a slow request doesn't push
                // later ones back; if a request outlasts the period, sleep_until returns at once.
                next += std::chrono::milliseconds(100);
                std::this_thread::sleep_until(next);
                // While not serving, the thread still keeps its schedule, so the phases are
                // unchanged when `serving` turns true.
                if (!serving) continue;
                std::uint16_t r[16];
                auto t = std::chrono::steady_clock::now();
                int n = modbus_read_input_registers(ctx, 0, 16, r);
                double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
                // Anything other than 16 registers read counts as failed and records no latency.
                if (n != 16) {
                    ++failed;
                    continue;
                }
                std::lock_guard<std::mutex> lock(m);
                latency.push_back(ms);
            }
            modbus_close(ctx);
            modbus_free(ctx);
        });
    };
    startClients(port);

    // The paced poll in turn without and with the clients, 10 polls each, 8 turns.
    std::vector<double> quiet, busy;
    // Even turns have `serving` false and feed `quiet`; odd turns have it true and feed `busy`.
    // That gives 8 turns and 80 polls for each.
    for (int turn = 0; turn < 16; ++turn) {
        serving = turn % 2 == 1;
        // 150 ms is longer than one client period, so every client has seen the new `serving`
        // before the turn's polls are timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        for (int i = 0; i < 10; ++i) {
            double t = Timer();
            // Timer() differences are in seconds; the report multiplies them by 1e3 for ms.
            live_poll();
            (serving ? busy : quiet).push_back(Timer() - t);
        }
    }
    // The same clients with the program idle: what the paced simulator and the poll add.
    std::vector<double> polled;
    {
        std::lock_guard<std::mutex> lock(m);
        // Swapping under the lock moves the samples taken during the busy turns into `polled` and
        // leaves `latency` empty for the idle phase.
        polled.swap(latency);
    }
    // 3 s at 8 clients × 10 a second gives about 240 requests into `latency`.
    serving = true;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    serving = false;
    std::vector<double> idle;
    {
        std::lock_guard<std::mutex> lock(m);
        idle.swap(latency);
    }
    // The client threads see `done` within one period and close their connections.
    // `clients.clear()` empties the vector before startClients appends the next set.
    done = true;
    for (std::thread& t : clients) t.join();
    clients.clear();

    // The peer: libmodbus's own server on a thread, the same clients, the program idle.
    const int peerPort = free_port();
    std::atomic<bool> peerUp{true};
    std::thread peer([&] {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", peerPort);
        // 16 input registers, matching the 16 each client reads from address 0.
        modbus_mapping_t* map = modbus_mapping_new(0, 6, 0, 16);
        int listener = modbus_tcp_listen(ctx, kClients);
        fd_set all;
        FD_ZERO(&all);
        FD_SET(listener, &all);
        int top = listener;
        std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (peerUp) {
            fd_set ready = all;
            timeval tv{0, 100000};
            // The 100 ms select timeout makes the loop recheck `peerUp` at least ten times a
            // second; a timeout or an error just loops.
            if (select(top + 1, &ready, nullptr, nullptr, &tv) <= 0) continue;
            // Descriptors are scanned up to `top`, the largest ever added; closed ones stay below
            // it but are cleared from `all`.
            for (int fd = 0; fd <= top; ++fd) {
                if (!FD_ISSET(fd, &ready)) continue;
                if (fd == listener) {
                    int c = accept(listener, nullptr, nullptr);
                    if (c >= 0) {
                        FD_SET(c, &all);
                        top = std::max(top, c);
                    }
                    continue;
                }
                // One modbus_t serves every connection: its socket is pointed at the ready
                // descriptor before each receive.
                modbus_set_socket(ctx, fd);
                int n = modbus_receive(ctx, query);
                // A negative result drops the descriptor; zero is left alone.
                if (n > 0)
                    modbus_reply(ctx, query, n, map);
                else if (n < 0) {
                    close(fd);
                    FD_CLR(fd, &all);
                }
            }
        }
        close(listener);
        modbus_mapping_free(map);
        modbus_free(ctx);
    });
    // Gives the peer thread time to listen before the clients connect; a client that fails to
    // connect counts in `failed`.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // `done` must be cleared before startClients, or the new threads would leave their loop at
    // once.
    done = false;
    startClients(peerPort);
    serving = true;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    serving = false;
    done = true;
    for (std::thread& t : clients) t.join();
    // Set only after the clients have joined; the peer thread then leaves its loop within one
    // select timeout.
    peerUp = false;
    peer.join();
    std::vector<double> peerLatency;
    {
        std::lock_guard<std::mutex> lock(m);
        peerLatency.swap(latency);
        // `latency` gets back the samples from the busy turns, so the first report line and
        // modbus_p50/p99 in the RESULT line use those. `peerLatency` keeps the peer's samples.
        latency = polled;
    }
    // Hostile clients against the program's server: frames that are no request, each closed;
    // a 2 MB burst never read back while a PLC reads; the stop with a request left half sent.
    double badFrameMs = 0;
    // Each frame is sent on a connection of its own through ms_until_closed.
    for (const std::vector<std::uint8_t>& f : std::vector<std::vector<std::uint8_t>>{
             {0, 1, 0, 0, 0xFF, 0xFA, 1, 4, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 255, 1, 4},
             {0, 1, 0, 1, 0, 6, 1, 4, 0, 0, 0, 1}}) {
        double ms = ms_until_closed(port, f);
        // Keeps the slowest close. Any frame not closed within 5 s sets 5000, which later frames
        // can't lower, since max keeps it.
        badFrameMs = ms < 0 ? 5000.0 : std::max(badFrameMs, ms);
    }
    std::vector<double> underBurst;
    {
        int flood = loopback_connect(port);
        std::vector<std::uint8_t> burst;
        // 2·1024·1024/12 = 174 762 frames of 12 bytes, 2 097 144 bytes in all. The first two bytes
        // carry bits 8–15 and 0–7 of i, so neighbouring frames differ there.
        for (int i = 0; i < 2 * 1024 * 1024 / 12; ++i)
            for (std::uint8_t b : {std::uint8_t(i >> 8), std::uint8_t(i), std::uint8_t(0), std::uint8_t(0),
                                   std::uint8_t(0), std::uint8_t(6), std::uint8_t(1), std::uint8_t(4), std::uint8_t(0),
                                   std::uint8_t(0), std::uint8_t(0), std::uint8_t(16)})
                burst.push_back(b);
        // The burst goes out on its own thread with non-blocking sends, so the PLC's requests
        // below run while it is still being pushed. The `flood` socket is never read.
        std::thread sender([&] {
            std::size_t sent = 0;
            for (int tries = 0; sent < burst.size() && tries < 400; ++tries) {
                // When the socket buffer is full, the send moves no bytes and the thread sleeps 5
                // ms. After 400 tries it gives up, so part of the burst may stay unsent, and its
                // sleeping is bounded to about 2 s.
                ssize_t n = send(flood, burst.data() + sent, burst.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) sent += static_cast<std::size_t>(n);
                else std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        modbus_t* plc = modbus_new_tcp("127.0.0.1", port);
        modbus_connect(plc);
        // 200 reads in a row on one connection. Only complete 16-register answers are timed, so
        // underBurst.size() counts the answered reads.
        for (int i = 0; i < 200; ++i) {
            std::uint16_t r[16];
            auto t = std::chrono::steady_clock::now();
            if (modbus_read_input_registers(plc, 0, 16, r) == 16)
                underBurst.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
        }
        // The sender is joined before `flood` is closed, since it still writes to that descriptor.
        sender.join();
        modbus_close(plc);
        modbus_free(plc);
        close(flood);
    }
    // The connection is left holding three bytes of a request while plant_stop is timed.
    int half = loopback_connect(port);
    send(half, "\x00\x01\x00", 3, MSG_NOSIGNAL);
    auto stopAt = std::chrono::steady_clock::now();
    plant_stop();
    const double stopMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopAt).count();
    // `half` is closed only after the stop has been timed.
    close(half);

    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // poll_wire_time is in seconds like Timer(). The report multiplies it by 1e3 and divides the
    // poll medians by it to get paced_over_wire.
    const double wire = poll_wire_time();

    // The metrics file's cost: a reading and a rewrite of the file, against a reading alone. The
    // readings are the recording's, so the main panel paints none of them.
    constexpr int kReadings = 2000;
    static const double aux[4] = {1.0, 2.0, 3.0, 4.0};
    auto readings = [&] {
        double t = Timer();
        for (int i = 0; i < kReadings; ++i) {
            // Values cycle through 12.50…12.57 every 8 readings, and each reading is followed by
            // one plant_tick. The lambda returns the mean cost per reading in µs: the total in
            // seconds / 2000 × 1e6.
            feed_reading({12.5 + (i & 7) * 0.01, true, kFeedPpm, kSourceRecorder, "ok", aux, Timer(), Timer()});
            plant_tick();
        }
        return (Timer() - t) / kReadings * 1e6;
    };
    std::vector<double> plain, withFile;
    // Six turns alternate, three of each. Even turns truncate the ini to nothing and go to
    // `plain`; odd turns set a metrics text file in the work directory and go to `withFile`. The
    // ini is rewritten between plant_stop and plant_start, so each start follows that turn's ini.
    for (int turn = 0; turn < 6; ++turn) {
        plant_stop();
        // The truncation also drops the [modbus] section written at the start.
        std::ofstream(work + "/pavro-watch.ini", std::ios::trunc)
            << (turn % 2 ? "[metrics]\ntextfile=" + work + "/pavro.prom\n" : std::string());
        plant_start();
        (turn % 2 ? withFile : plain).push_back(readings());
    }
    plant_stop();
    // The difference of the two medians in µs; noise can make it negative.
    double metricsUs = quantile(withFile, 0.5) - quantile(plain, 0.5);

    // `latency` here is the busy-turn set restored above, while `failed` counts failures from all
    // phases.
    std::printf("modbus: %zu requests from %d clients, %d failed; p50 %.2f ms, p99 %.2f ms\n", latency.size(),
                kClients, failed.load(), quantile(latency, 0.5), quantile(latency, 0.99));
    std::printf("modbus with the program idle: %zu requests, p50 %.2f ms, p99 %.2f ms\n", idle.size(),
                quantile(idle, 0.5), quantile(idle, 0.99));
    std::printf("libmodbus's own server, the same clients: p50 %.2f ms, p99 %.2f ms\n", quantile(peerLatency, 0.5),
                quantile(peerLatency, 0.99));
    std::printf("paced poll: median %.2f ms alone, %.2f ms with the clients; wire time %.2f ms\n",
                quantile(quiet, 0.5) * 1e3, quantile(busy, 0.5) * 1e3, wire * 1e3);
    std::printf("a reading: %.1f us alone, %.1f us with the metrics file rewritten\n", quantile(plain, 0.5),
                quantile(withFile, 0.5));
    std::printf("hostile clients: a bad frame closed within %.2f ms at most; a PLC under a 2 MB burst: %zu of 200 "
                "answered, p99 %.2f ms; the server stopped in %.2f ms with a request half sent\n",
                badFrameMs, underBurst.size(), quantile(underBurst, 0.99), stopMs);
    // p99_over_libmodbus divides the idle-program p99 by the peer's p99, both taken under the same
    // 8 clients.
    std::printf("RESULT modbus_p50_ms=%.3f modbus_p99_ms=%.3f modbus_failed=%d paced_over_wire=%.3f "
                "paced_over_wire_clients=%.3f metrics_us_per_reading=%.1f modbus_idle_p99_ms=%.3f "
                "libmodbus_p99_ms=%.3f p99_over_libmodbus=%.2f bad_frame_close_ms=%.2f burst_plc_p99_ms=%.2f "
                "burst_plc_answered=%zu stop_ms=%.2f\n",
                quantile(latency, 0.5), quantile(latency, 0.99), failed.load(), quantile(quiet, 0.5) / wire,
                quantile(busy, 0.5) / wire, metricsUs, quantile(idle, 0.99), quantile(peerLatency, 0.99),
                quantile(idle, 0.99) / quantile(peerLatency, 0.99), badFrameMs, quantile(underBurst, 0.99),
                underBurst.size(), stopMs);
    return 0;
}
