// SPDX-License-Identifier: GPL-3.0-or-later
// Serial operations of the run-time layer on a pseudo-terminal the test opens itself.
#include "fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace {

// Each test gets a fresh pseudo-terminal whose master end the fixture holds, while the run-time
// layer opens port 5 on its slave end. Bytes the test writes to the master are what the port
// reads, and what the port writes is read back from the master.
class Serial : public ::testing::Test {
protected:
    ProgramDir dir;
    // The pseudo-terminal's master descriptor; it stays -1 until SetUp opens it, and TearDown
    // closes it.
    int master = -1;

    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        // grantpt and unlockpt must both succeed before the slave end named by ptsname can be
        // opened, and OpenComConfig needs to open it.
        grantpt(master);
        unlockpt(master);
        fs::create_directories(dir.path("ports"));
        // The link in the folder's ports directory makes port 5 resolve to the pseudo-terminal's
        // slave instead of /dev/ttyS4, as the mapping test confirms.
        fs::create_symlink(ptsname(master), dir.path("ports/com5"));
        ASSERT_EQ(OpenComConfig(5, "", 9600, 0, 8, 1, 128, 24), 0);
        EXPECT_EQ(*_GetRs232Err(), 0);
        // Every read on port 5 now gives up after 0.1 s. The read test leans on this by expecting
        // at least 0.09 s to pass before a time-out.
        SetComTime(5, 0.1);
    }
    void TearDown() override { close(master); }
    void send(const std::string& s) { ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    // Waits until the port's side holds `n` bytes unread: what was sent has arrived.
    bool arrived(int n) {
        // A second, non-blocking descriptor on the slave is opened only to ask FIONREAD how many
        // bytes wait there. It reads nothing, so the port still finds every byte.
        int slave = open(ptsname(master), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (slave < 0) return false;
        int queued = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (ioctl(slave, FIONREAD, &queued) == 0 && queued < n && std::chrono::steady_clock::now() < until) poll(nullptr, 0, 1);
        close(slave);
        return queued >= n;
    }
    std::string received() {
        std::string out;
        char b[256];
        pollfd p{master, POLLIN, 0};
        // The master is drained until 50 ms pass with nothing readable, so all that the port wrote
        // comes back in one string.
        while (poll(&p, 1, 50) > 0) {
            ssize_t n = read(master, b, sizeof b);
            if (n <= 0) break;
            out.append(b, static_cast<std::size_t>(n));
        }
        return out;
    }
};

TEST_F(Serial, WritesExactlyTheBytesGiven) {
    EXPECT_EQ(ComWrt(5, "s0\r", 3), 3);
    EXPECT_EQ(ReturnRS232Err(), 0);
    EXPECT_EQ(received(), "s0\r");
}

TEST_F(Serial, ReadsStopAtTheTerminatorAtMaxCountOrAtTheTimeOut) {
    char b[25] = {};
    send("abc\rdef");
    ASSERT_TRUE(arrived(7));
    // "abc\rdef" is read up to the first 13 (carriage return), so 3 bytes come back and "def"
    // stays queued.
    EXPECT_EQ(ComRdTerm(5, b, 24, 13), 3);
    EXPECT_EQ(ReturnRS232Err(), 0);
    EXPECT_EQ(std::string(b, 3), "abc");
    EXPECT_EQ(b[3], '\0');  // neither terminator nor zero is stored
    double t = Timer();
    // Only "def" waits, with no terminator behind it. The read returns those 3 bytes once the 0.1
    // s time-out passes and marks the time-out.
    EXPECT_EQ(ComRdTerm(5, b, 24, 13), 3);  // "def", then the time-out
    EXPECT_EQ(ReturnRS232Err(), kRs232Timeout);
    EXPECT_GE(Timer() - t, 0.09);
    send(std::string(30, 'x') + "\r");
    ASSERT_TRUE(arrived(31));
    // 30 bytes of x and a terminator: the 24-byte limit ends this read first. The next read takes
    // the 6 remaining x and stops at the terminator.
    EXPECT_EQ(ComRdTerm(5, b, 24, 13), 24);
    EXPECT_EQ(ReturnRS232Err(), 0);
    EXPECT_EQ(ComRdTerm(5, b, 24, 13), 6);  // the rest is still there until flushed
    send("late\r");
    ASSERT_TRUE(arrived(5));
    // Flushing drops "late\r" before anything reads it, so the next read finds nothing and times
    // out with 0.
    FlushInQ(5);
    EXPECT_EQ(ComRdTerm(5, b, 24, 13), 0);
    EXPECT_EQ(ReturnRS232Err(), kRs232Timeout);
}

TEST_F(Serial, PortsThatAreNotOpenOrDoNotExistFail) {
    char b[25];
    // Port 7 is a valid number that nobody opened, so the read fails as not open. Port 0 lies
    // outside the numbering and fails as a bad port.
    EXPECT_LT(ComRdTerm(7, b, 24, 13), 0);
    EXPECT_EQ(ReturnRS232Err(), kRs232NotOpen);
    EXPECT_EQ(ComWrt(0, "x", 1), kRs232BadPort);
    EXPECT_EQ(ReturnRS232Err(), kRs232BadPort);
    testing::internal::CaptureStderr();
    // Port 96 maps to /dev/ttyACM31, which does not exist here. The open fails and names that
    // device on stderr.
    EXPECT_EQ(OpenComConfig(96, "", 9600, 0, 8, 1, 128, 24), kRs232CannotOpen);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/dev/ttyACM31"), std::string::npos);
    EXPECT_NE(*_GetRs232Err(), 0);
    ComWrt(5, "ok", 2);
    EXPECT_EQ(ReturnRS232Err(), 0);  // every operation sets the state afresh
}

TEST_F(Serial, PortNumbersMapToDevicesAndPortsLinksWin) {
    char dev[kMaxPathname];
    // The ports come in blocks of 32: 1 to 32 are ttyS, 33 to 64 ttyUSB and 65 to 96 ttyACM. For
    // example, port 64 falls in the second block and becomes ttyUSB31.
    const std::pair<int, const char*> cases[] = {{1, "/dev/ttyS0"},     {32, "/dev/ttyS31"},  {33, "/dev/ttyUSB0"},
                                                 {64, "/dev/ttyUSB31"}, {65, "/dev/ttyACM0"}, {96, "/dev/ttyACM31"}};
    for (auto [port, device] : cases) {
        ASSERT_EQ(ComPortDevice(port, dev, sizeof dev), 0);
        EXPECT_STREQ(dev, device);
    }
    ComPortDevice(5, dev, sizeof dev);
    EXPECT_EQ(std::string(dev), dir.path("ports/com5"));
    // 97 and 0 lie outside 1 to 96, so both are refused before any device name is formed.
    EXPECT_EQ(ComPortDevice(97, dev, sizeof dev), kRs232BadPort);
    EXPECT_EQ(ComPortDevice(0, dev, sizeof dev), kRs232BadPort);
}

TEST(AnsweredPort, HandsOverEachWriteAndNeverWaitsForAMissingTerminator) {
    std::vector<std::string> heard;
    // Port 7 is answered in-process: each write is handed to this function, and its return is what
    // the following reads find.
    seam::AnswerPort(7, [&](const std::string& c) {
        heard.push_back(c);
        // "VV\r" is answered with two terminated lines. Any other command gets four bytes with no
        // terminator.
        return c == "VV\r" ? std::string("VV\rleft\r") : std::string("u1 2", 4);
    });
    ASSERT_EQ(OpenComConfig(7, "", 9600, 0, 8, 1, 128, 24), 0);
    // The 5 s time-out is long on purpose: the read below must still end within 1 s, because an
    // answered port's read ends where the answer ends.
    SetComTime(7, 5.0);
    char b[32] = {};
    EXPECT_EQ(ComWrt(7, "VV\r", 3), 3);
    EXPECT_EQ(ComRdTerm(7, b, 24, 13), 2);
    EXPECT_EQ(std::string(b, 2), "VV");
    FlushInQ(7);  // "left" goes, as what waits on a real line does
    EXPECT_EQ(ComWrt(7, "u1\r", 3), 3);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ComRdTerm(7, b, 24, 13), 4);
    EXPECT_EQ(ReturnRS232Err(), kRs232Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(heard, (std::vector<std::string>{"VV\r", "u1\r"}));
    // Passing nullptr makes port 7 a real port again. No real port 7 was ever opened, so the write
    // fails as not open.
    seam::AnswerPort(7, nullptr);  // a real port again, and none is open
    EXPECT_EQ(ComWrt(7, "VV\r", 3), kRs232NotOpen);
}

}  // namespace
