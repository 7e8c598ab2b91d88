// SPDX-License-Identifier: GPL-3.0-or-later
// The Modbus TCP server against raw frames on loopback: every function code answered as the
// protocol says, lengths wrong for their function, frames that are no Modbus TCP request,
// requests split anywhere and pipelined, a burst, a client that never reads its answers, idle
// holders, and a stop whatever the clients do.
#include "fixture.h"
#include "free_port.h"
#include "modbus_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// A client of raw bytes.
struct Raw {
    int fd = -1;
    explicit Raw(int port) {
        fd = loopback_connect(port);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Raw() {
        if (fd >= 0) close(fd);
    }
    bool send(const Bytes& b) { return ::send(fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size()); }
    // What arrives within `seconds` until `want` bytes came; `closed` set when the server
    // closed the connection.
    Bytes receive(std::size_t want, double seconds, bool* closed = nullptr) {
        Bytes got;
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        if (closed) *closed = false;
        while (got.size() < want && Clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
            if (poll(&p, 1, ms < 0 ? 0 : ms) <= 0) break;
            std::uint8_t buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                break;
            }
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
};

// A request: MBAP header (transaction, protocol, length of unit and PDU, unit) and the PDU.
Bytes frame(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu, std::uint16_t protocol = 0, int length = -1) {
    const std::size_t len = length < 0 ? pdu.size() + 1 : static_cast<std::size_t>(length);
    Bytes f = {static_cast<std::uint8_t>(transaction >> 8), static_cast<std::uint8_t>(transaction & 0xFF),
               static_cast<std::uint8_t>(protocol >> 8),    static_cast<std::uint8_t>(protocol & 0xFF),
               static_cast<std::uint8_t>(len >> 8),         static_cast<std::uint8_t>(len & 0xFF),
               unit};
    for (std::uint8_t b : pdu) f.push_back(b);
    return f;
}

const Bytes kRead = {0x04, 0x00, 0x00, 0x00, 0x02};  // input registers 0 and 1

// The answer PDU of an answer frame; empty when it is none.
Bytes pdu_of(const Bytes& answer) { return answer.size() > 7 ? Bytes(answer.begin() + 7, answer.end()) : Bytes{}; }

class ModbusServer : public ::testing::Test {
protected:
    int port = free_port();
    void SetUp() override {
        ModbusImage image;
        image.registers = {0x1234, 0x5678, 3, 4};
        image.inputs = {true, false, true};
        ModbusPublish(image);
    }
    void TearDown() override { ModbusStop(); }
    void serve(int idleTimeout = 60, int maxClients = 8) {
        ModbusOptions o;
        o.port = port;
        o.idleTimeout = idleTimeout;
        o.maxClients = maxClients;
        std::string why;
        ASSERT_TRUE(ModbusStart(o, &why)) << why;
    }
};

TEST_F(ModbusServer, EveryFunctionCodeIsAnsweredWithItsOwnExceptionOrItsReadAndWrongLengthsWithException3) {
    serve();
    Raw c(port);
    ASSERT_GE(c.fd, 0);
    struct Case {
        Bytes pdu;
        Bytes answer;
    } cases[] = {
        {kRead, {0x04, 0x04, 0x12, 0x34, 0x56, 0x78}},
        {{0x03, 0x00, 0x02, 0x00, 0x01}, {0x03, 0x02, 0x00, 0x03}},
        {{0x02, 0x00, 0x00, 0x00, 0x03}, {0x02, 0x01, 0x05}},
        {{0x2C, 0x0E, 0x01, 0x00}, {0xAC, 0x01}},  // read device identification: not served
        {{0x41}, {0xC1, 0x01}},
        {{0x7F, 0x00}, {0xFF, 0x01}},
        {{0x06, 0x00, 0x00, 0x00, 0x07}, {0x86, 0x01}},  // writes refused
        {{0x04, 0x00}, {0x84, 0x03}},                    // too short for its function
        {{0x04, 0x00, 0x00, 0x00, 0x01, 0x00}, {0x84, 0x03}},  // too long
        {{0x04, 0x00, 0x03, 0x00, 0x02}, {0x84, 0x02}},  // beyond the map
    };
    std::uint16_t t = 1;
    for (const Case& k : cases) {
        ASSERT_TRUE(c.send(frame(t, 1, k.pdu)));
        Bytes a = c.receive(7 + k.answer.size(), 2.0);
        ASSERT_EQ(a.size(), 7 + k.answer.size()) << int(k.pdu[0]);
        EXPECT_EQ(a[0] << 8 | a[1], t) << "the transaction echoed";
        EXPECT_EQ(a[2] << 8 | a[3], 0);
        EXPECT_EQ(std::size_t(a[4] << 8 | a[5]), k.answer.size() + 1);
        EXPECT_EQ(pdu_of(a), k.answer) << int(k.pdu[0]);
        ++t;
    }
}

TEST_F(ModbusServer, AFrameThatIsNoModbusRequestClosesItsConnectionAndNoOneElsesAtOnce) {
    serve();
    Raw other(port);
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"length 0", frame(1, 1, {}, 0, 0)},
        {"length 1 (a unit id, no function)", frame(1, 1, {}, 0, 1)},
        {"length 0xFFFA", frame(1, 1, kRead, 0, 0xFFFA)},
        {"length 255", frame(1, 1, kRead, 0, 255)},
        {"protocol 1", frame(1, 1, kRead, 1)},
    };
    for (const Case& k : cases) {
        Raw c(port);
        ASSERT_TRUE(c.send(k.bytes)) << k.what;
        bool closed = false;
        auto at = Clock::now();
        Bytes a = c.receive(1, 2.0, &closed);
        EXPECT_TRUE(closed) << k.what;
        EXPECT_TRUE(a.empty()) << k.what;
        EXPECT_LT(Clock::now() - at, std::chrono::seconds(1)) << k.what;
        // The server goes on for everyone else.
        ASSERT_TRUE(other.send(frame(9, 1, kRead))) << k.what;
        EXPECT_EQ(other.receive(13, 2.0).size(), 13u) << k.what;
    }
}

TEST_F(ModbusServer, ARequestSplitAnywhereAndPipelinedRequestsAreAnsweredInOrderWithTheirUnitIds) {
    serve();
    Raw c(port);
    const Bytes one = frame(7, 17, kRead);
    for (std::size_t cut = 1; cut < one.size(); ++cut) {
        ASSERT_TRUE(c.send(Bytes(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(cut))));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(c.send(Bytes(one.begin() + static_cast<std::ptrdiff_t>(cut), one.end())));
        Bytes a = c.receive(13, 2.0);
        ASSERT_EQ(a.size(), 13u) << "split at " << cut;
        EXPECT_EQ(a[6], 17) << "the unit id echoed";
    }
    Bytes both = frame(1, 5, kRead);
    Bytes second = frame(2, 200, {0x02, 0x00, 0x00, 0x00, 0x01});
    both.insert(both.end(), second.begin(), second.end());
    ASSERT_TRUE(c.send(both));
    Bytes a = c.receive(13 + 10, 2.0);
    ASSERT_EQ(a.size(), 23u);
    EXPECT_EQ(a[1], 1);
    EXPECT_EQ(a[6], 5);
    EXPECT_EQ(a[13 + 1], 2);
    EXPECT_EQ(a[13 + 6], 200);
}

// Resident memory of this process [kB].
long resident_kb() {
    std::string status = ProgramDir::readAt("/proc/self/status");
    std::size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

TEST_F(ModbusServer, ABurstOrAClientThatNeverReadsCostsBoundedMemoryAndNeverHoldsAnotherClient) {
    serve();
    Raw flood(port), plc(port);
    // 16 MB of requests sent as fast as the socket takes them, the answers never read.
    Bytes burst;
    for (int i = 0; i < 16 * 1024 * 1024 / 12; ++i) {
        Bytes f = frame(static_cast<std::uint16_t>(i), 1, kRead);
        burst.insert(burst.end(), f.begin(), f.end());
    }
    int flags = 0;
    std::thread sender([&] {
        std::size_t sent = 0;
        while (sent < burst.size()) {
            ssize_t n = ::send(flood.fd, burst.data() + sent, burst.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (++flags > 200) {
                break;  // the server reads no more: the kernel's buffers are full
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    });
    // Meanwhile the PLC is answered, every time.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(plc.send(frame(static_cast<std::uint16_t>(i), 1, kRead)));
        EXPECT_EQ(plc.receive(13, 2.0).size(), 13u) << i;
    }
    sender.join();
    const long before = resident_kb();
    EXPECT_GT(flags, 200) << "the server stopped reading the client that reads no answers";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in quarantine: the resident size then counts what the
    // server allocated and freed meanwhile, not what it holds. The plain build measures the bound.
    (void)before;
    std::printf("note: the memory bound is measured in the build without AddressSanitizer\n");
#else
    EXPECT_LT(resident_kb() - before, 4096) << "what the server holds of it is bounded";
#endif
    EXPECT_EQ(plc.send(frame(1, 1, kRead)) ? plc.receive(13, 2.0).size() : 0u, 13u);
    auto at = Clock::now();
    ModbusStop();
    EXPECT_LT(Clock::now() - at, std::chrono::seconds(1));
}

TEST_F(ModbusServer, AClientThatAsksNothingForItsIdleTimeIsClosedAndAStopNeverWaitsOnAClient) {
    serve(1);
    Raw idle(port), asking(port);
    for (int i = 0; i < 8; ++i) {  // 1.6 s of asking every 0.2 s
        ASSERT_TRUE(asking.send(frame(1, 1, kRead)));
        ASSERT_EQ(asking.receive(13, 2.0).size(), 13u);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    bool closed = false;
    idle.receive(1, 0.5, &closed);
    EXPECT_TRUE(closed) << "idle for longer than idle_timeout_s";
    EXPECT_EQ(ModbusClients(), 1);
    // Half a request left hanging: the stop does not wait for its rest.
    ASSERT_TRUE(asking.send(Bytes{0x00, 0x01, 0x00}));
    auto at = Clock::now();
    ModbusStop();
    EXPECT_LT(Clock::now() - at, std::chrono::seconds(1));
    EXPECT_FALSE(ModbusRunning());
}

// The framing alone, as the fuzzer drives it: any bytes in any pieces.
TEST(ModbusFraming, BytesInAnyPiecesGiveTheAnswersOfTheWholeAndNothingIsLeftOfCompleteRequests) {
    ModbusImage image;
    image.registers = {1, 2, 3};
    std::string all;
    for (std::uint16_t t = 0; t < 5; ++t) {
        Bytes f = frame(t, static_cast<std::uint8_t>(t), {0x04, 0x00, 0x00, 0x00, 0x03});
        all.append(f.begin(), f.end());
    }
    std::string in = all, whole;
    EXPECT_EQ(ModbusServeBytes(image, in, whole), 5);
    EXPECT_TRUE(in.empty());
    for (std::size_t piece = 1; piece <= 13; ++piece) {
        std::string input, output;
        int answered = 0;
        for (std::size_t at = 0; at < all.size(); at += piece) {
            input += all.substr(at, piece);
            answered += ModbusServeBytes(image, input, output);
        }
        EXPECT_EQ(answered, 5) << piece;
        EXPECT_EQ(output, whole) << piece;
    }
    std::string bad("\x00\x01\x00\x00\xFF\xFA\x01\x04", 8), out;
    EXPECT_EQ(ModbusServeBytes(image, bad, out), -1);
}

}  // namespace
