// SPDX-License-Identifier: GPL-3.0-or-later
// The plant's systems reading pavro, with real clients: libmodbus against the Modbus server
// (values in both word orders, unit, counter, age, each NE 107 state, each discrete input,
// exceptions, refused clients), promtool on the metrics file, a real node_exporter scraped by a
// real Prometheus on loopback; the map's table, its docs and modbus-map.csv held equal.
#include "metrics.h"
#include "modbus_server.h"
#include "plant.h"
#include "process.h"
#include "sim_fixture.h"
#include "watch_file.h"
#include "watch.h"
#include "free_port.h"

#include <modbus/modbus.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {


// A PLC's side: a libmodbus TCP client.
struct Plc {
    // Created in the constructor and released in the destructor; each Plc owns its own libmodbus
    // context.
    modbus_t* ctx = nullptr;
    explicit Plc(int port, int unit = 1) {
        ctx = modbus_new_tcp("127.0.0.1", port);
        modbus_set_slave(ctx, unit);
        // Sets a 2 s response timeout (2 seconds, 0 microseconds), so a closed or silent server
        // fails a read within that time.
        modbus_set_response_timeout(ctx, 2, 0);
        // Setting PLC_DEBUG in the environment makes libmodbus print each frame it sends and
        // receives.
        if (std::getenv("PLC_DEBUG")) modbus_set_debug(ctx, TRUE);
    }
    ~Plc() {
        modbus_close(ctx);
        modbus_free(ctx);
    }
    bool connect() { return modbus_connect(ctx) == 0; }
    // Returns an empty vector on any failure or short count, and libmodbus's errno is left as the
    // call set it. The exception tests below depend on that errno.
    std::vector<std::uint16_t> input(int address, int count) {
        std::vector<std::uint16_t> r(static_cast<std::size_t>(count));
        return modbus_read_input_registers(ctx, address, count, r.data()) == count ? r : std::vector<std::uint16_t>{};
    }
    std::vector<std::uint16_t> holding(int address, int count) {
        std::vector<std::uint16_t> r(static_cast<std::size_t>(count));
        return modbus_read_registers(ctx, address, count, r.data()) == count ? r : std::vector<std::uint16_t>{};
    }
    // libmodbus writes one byte per input bit; these bytes are turned into a vector<bool> so whole
    // patterns can be compared at once.
    std::vector<bool> bits(int address, int count) {
        std::vector<std::uint8_t> b(static_cast<std::size_t>(count));
        if (modbus_read_input_bits(ctx, address, count, b.data()) != count) return {};
        return std::vector<bool>(b.begin(), b.end());
    }
};

// Joins two registers into the bits of a float; highFirst says the first register holds the high
// word. The tests expect the reading 1.234 to arrive as 0x3F9D, 0xF3B6 in high-first order. memcpy
// copies the bits without breaking aliasing rules.
float as_float(std::uint16_t first, std::uint16_t second, bool highFirst) {
    std::uint32_t v = highFirst ? (std::uint32_t(first) << 16 | second) : (std::uint32_t(second) << 16 | first);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// Combines ModuleTest's simulated module with a free loopback port for the Modbus server. TearDown
// resets the plant before the module's own teardown.
class Plant : public ModuleTest {
protected:
    int port = free_port();
    std::string metrics;  // a [metrics] group, when a test wants the file too
    // Must be called before serve, because serve writes this group into the same watch file.
    void start_metrics() { metrics = "[metrics]\ntextfile=" + dir.path("pavro-com1.prom") + "\n"; }
    // Writes the watch file with Modbus enabled on the test's port, plus any extra keys, then
    // starts the plant. If the server is not running, the event log is printed to explain why.
    void serve(const std::string& extra = "") {
        dir.write("pavro-watch.ini",
                  metrics + "[modbus]\nenabled=true\nport=" + std::to_string(port) + "\n" + extra);
        plant_start();
        ASSERT_TRUE(ModbusRunning()) << dir.read("pavro-events.log");
    }
    void TearDown() override {
        plant_reset();
        ModuleTest::TearDown();
    }
    // Feeds a reading directly, without the module. The four auxiliary values are fixed, and the
    // map puts them in registers 8 to 15: r[8..9] hold 1.5 and r[14..15] hold 6.0.
    void reading(double v, bool ok = true, const char* status = "ok") {
        static const double aux[4] = {1.5, 3.25, -5.0, 6.0};
        feed_reading({v, ok, kFeedPpm, kSourceLive, status, aux, Timer(), Timer()});
    }
};

// The register map as this test reads it. Registers 0 and 1 hold the float, 2 the unit (1 for
// ppm), 4 the count of valid readings, and 5 the age in tenths of a second. Registers 6 and 7 hold
// the reading times 1000 as a signed 32-bit value (1.234 becomes 1234), and 8 to 15 hold the
// auxiliary floats.
TEST_F(Plant, APlcReadsTheReadingInBothWordOrdersWithItsUnitCounterAndAge) {
    serve();
    reading(1.234);
    Plc plc(port);
    ASSERT_TRUE(plc.connect());
    auto r = plc.input(0, 16);
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(r[0], 0x3F9D);
    EXPECT_EQ(r[1], 0xF3B6);
    EXPECT_EQ(r[2], 1);  // ppm
    EXPECT_EQ(r[4], 1);  // one valid reading
    EXPECT_LE(r[5], 5);  // tenths of a second since it
    EXPECT_EQ(std::int32_t(std::uint32_t(r[6]) << 16 | r[7]), 1234);
    EXPECT_FLOAT_EQ(as_float(r[8], r[9], true), 1.5f);
    EXPECT_FLOAT_EQ(as_float(r[14], r[15], true), 6.0f);
    EXPECT_EQ(plc.holding(0, 16), r) << "function 03 reads what 04 reads";
    // Stops the server so that the second serve can bind the same port with the other word order.
    plant_reset();

    serve("word_order=low_first\n");
    reading(1.234);
    Plc low(port);
    ASSERT_TRUE(low.connect());
    auto l = low.input(0, 8);
    ASSERT_EQ(l.size(), 8u);
    // In low_first order both the float and the 32-bit integer arrive with their words swapped.
    EXPECT_EQ(l[0], 0xF3B6);
    EXPECT_EQ(l[1], 0x3F9D);
    EXPECT_EQ(std::int32_t(std::uint32_t(l[7]) << 16 | l[6]), 1234);
}

TEST_F(Plant, TheSimulatorsReadingReachesThePlcAsThePanelShowsIt) {
    serve();
    connect();
    poll();
    Plc plc(port);
    ASSERT_TRUE(plc.connect());
    auto r = plc.input(0, 4);
    ASSERT_EQ(r.size(), 4u);
    // The register's float is compared with the panel's double within 1e-5, since the float
    // conversion loses precision.
    EXPECT_NEAR(as_float(r[0], r[1], true), value(P1_O2), 1e-5);
    EXPECT_EQ(r[2], 1);
    // Without a valid reading: NaN and 0x80000000.
    reading(0, false, "ERROR");
    auto n = plc.input(0, 8);
    EXPECT_TRUE(std::isnan(as_float(n[0], n[1], true)));
    // The integer pair 0x8000 0x0000 is INT32_MIN, which stands for the missing reading.
    EXPECT_EQ(n[6], 0x8000);
    EXPECT_EQ(n[7], 0x0000);
}

// The NE 107 register (3) as this test sees it: 0 with a good reading, 3 under a limit alarm, 2
// during a function check, which outranks 3, and 1 with no reading. Discrete inputs: 0 is high, 1
// is low, 2 is no reading, 3 is link failure, 4 is unacknowledged and 5 is recording.
TEST_F(Plant, EachNe107StateAndEachDiscreteInputAsTheStateHasIt) {
    serve();
    Plc plc(port);
    ASSERT_TRUE(plc.connect());
    reading(12.5);
    EXPECT_EQ(plc.input(3, 1).at(0), 0);
    EXPECT_EQ(plc.bits(0, 6), std::vector<bool>({false, false, false, false, false, false}));

    FeedAlarm high{kAlarmHigh, false, false, 25.0, 20.0, kFeedPpm, "12:00:00", "HIGH", 0, kAlarmHigh, false, false, false};
    feed_alarm(high);
    EXPECT_EQ(plc.input(3, 1).at(0), 3);
    EXPECT_EQ(plc.bits(0, 6), std::vector<bool>({true, false, false, false, true, false}));
    // Acknowledging both the alarm and its limit clears input 4, while the high bit stays set.
    high.acknowledged = high.limitAcknowledged = true;
    feed_alarm(high);
    EXPECT_EQ(plc.bits(4, 1), std::vector<bool>({false}));

    feed_check(true);  // a settings write begins: function check outranks the limit alarm
    EXPECT_EQ(plc.input(3, 1).at(0), 2);
    feed_check(false);
    EXPECT_EQ(plc.input(3, 1).at(0), 3);

    FeedAlarm low{kAlarmLow, false, false, 1.0, 2.0, kFeedPpm, "12:00:00", "LOW", 0, kAlarmLow, false, false, false};
    feed_alarm(low);
    EXPECT_EQ(plc.bits(0, 2), std::vector<bool>({false, true}));
    FeedAlarm none{kAlarmNoReading, false, false, 0, 0, kFeedPpm, "12:00:00", "NO READING", 0, kAlarmNormal, false, true, false};
    // A no-reading alarm raises input 2 and puts the state to 1.
    feed_alarm(none);
    EXPECT_EQ(plc.input(3, 1).at(0), 1);
    EXPECT_EQ(plc.bits(2, 1), std::vector<bool>({true}));

    FeedAlarm normal{kAlarmNormal, false, false, 0, 0, kFeedPpm, "12:00:00", "", 0, kAlarmNormal, false, false, false};
    feed_alarm(normal);
    // The recording events alone switch input 5 on and off.
    feed_event("recording-start", "file=x");
    EXPECT_EQ(plc.bits(5, 1), std::vector<bool>({true}));
    feed_event("recording-stop", "file=x");
    EXPECT_EQ(plc.bits(5, 1), std::vector<bool>({false}));
}

// The module is silent when the link is confirmed, so no unit is known: register 2 reads 0 and the
// state is failure. At the first answered poll the settings are read straight away. The wire then
// begins with the 7 poll commands and ends with the 13 commands of the settings read.
TEST_F(Plant, AModuleSilentAtTheStartIsReadOnceItAnswersAndOnlyThenJudged) {
    serve("[alarm]\nppm_high=5\n");
    watch_start();
    Plc plc(port);
    ASSERT_TRUE(plc.connect());
    sim::Fault silent;
    silent.silent = true;
    module.setFault("*", silent);
    connect();  // the settings read at the confirmation gets no answer
    EXPECT_EQ(feed_unit(), kFeedUnknown);
    EXPECT_EQ(plc.input(2, 2), std::vector<std::uint16_t>({0, 1})) << "no unit, failure";
    module.clearFaults();
    module.clearCommands();
    poll();  // the module answers: its settings are read at once
    Commands wire = sent();
    ASSERT_GE(wire.size(), kPoll.size() + kSettingsRead.size());
    EXPECT_EQ(Commands(wire.begin(), wire.begin() + 7), kPoll);
    EXPECT_EQ(Commands(wire.end() - 13, wire.end()), kSettingsRead);
    EXPECT_EQ(feed_unit(), kFeedPpm);
    poll();  // about 12.5 ppm, now in ppm: the 5 ppm limit raises
    EXPECT_EQ(sent(), kPoll) << "no more settings reads once they are known";
    // Unit 1 (ppm) and state 3: the reading of about 12.5 ppm is over the 5 ppm limit, so the high
    // alarm holds.
    EXPECT_EQ(plc.input(2, 2), std::vector<std::uint16_t>({1, 3}));
    EXPECT_EQ(plc.bits(0, 1), std::vector<bool>({true}));
    EXPECT_NE(plant_status_text().find("HIGH "), std::string::npos) << plant_status_text();
}

// Virtual time makes the retry interval exact. The fault on "s4" keeps the settings read from
// completing, and reads counts "s0" commands as one per attempt. The failed read at the
// confirmation is retried at the first poll. At 505 s it is not retried, because only 5 s have
// passed; at 511 s, 11 s later, it is retried and succeeds.
TEST_F(Plant, ReadingsWithoutTheirUnitAreNoMeasurementAndTheSettingsAreTriedEveryTenSeconds) {
    serve();
    seam::UseVirtualTime(true);
    seam::SetTime(500.0);
    sim::Fault wrong;
    wrong.letter = 'x';
    module.setFault("s4", wrong);  // the settings never read whole: no echo
    connect();
    EXPECT_EQ(feed_unit(), kFeedUnknown);
    module.clearCommands();
    poll();  // answers: tried once more at once (the confirmation's read failed)
    auto reads = [](const Commands& c) { return std::count(c.begin(), c.end(), std::string("s0")); };
    EXPECT_EQ(reads(sent()), 1);
    Plc plc(port);
    ASSERT_TRUE(plc.connect());
    EXPECT_EQ(plc.input(3, 1).at(0), 1);
    EXPECT_TRUE(std::isnan(as_float(plc.input(0, 2)[0], plc.input(0, 2)[1], true)));
    EXPECT_EQ(plant_status_text(), "NO READING: module settings not read");
    seam::SetTime(505.0);
    poll();
    EXPECT_EQ(reads(sent()), 0) << "at most every 10 s";
    seam::SetTime(511.0);
    module.clearFaults();
    poll();
    EXPECT_EQ(reads(sent()), 1);
    EXPECT_EQ(feed_unit(), kFeedPpm);
    poll();
    // Unit ppm and state good once the settings are known.
    EXPECT_EQ(plc.input(2, 2), std::vector<std::uint16_t>({1, 0}));
    seam::UseVirtualTime(false);
}

// With no watch settings the age limit is 10 s. The last reading comes at 280 s. At 290 s its age
// is exactly 10 s and the state is still good; at 291.5 s its age is 11.5 s and the state is
// failure. With no_reading_s=30 a reading at 291.5 s is still good at 320 s, 28.5 s later.
TEST_F(Plant, Ne107IsGoodOnlyWithAValidReadingYoungerThanItsAgeLimit) {
    serve();
    seam::UseVirtualTime(true);
    seam::SetTime(100.0);
    Plc plc(port);
    ASSERT_TRUE(plc.connect());
    EXPECT_EQ(plc.input(3, 1).at(0), 1) << "nothing measured yet is no good state";
    EXPECT_EQ(plant_status_text(), "starting");
    reading(12.5);
    EXPECT_EQ(plc.input(3, 1).at(0), 0);
    // Replies of another form, for minutes: failure on every output, the link still up.
    for (int s = 1; s <= 180; ++s) {
        seam::SetTime(100.0 + s);
        reading(0.0, false, "E=42");
        plant_tick();
    }
    EXPECT_EQ(plc.input(3, 1).at(0), 1);
    EXPECT_EQ(plc.bits(3, 1), std::vector<bool>({false})) << "the module answers";
    EXPECT_EQ(plant_status_text(), "NO READING: replies of another form");
    reading(12.5);
    EXPECT_EQ(plc.input(3, 1).at(0), 0);
    // No reading at all (polling stopped): good for 10 s, then failure at the next tick.
    seam::SetTime(290.0);
    plant_tick();
    EXPECT_EQ(plc.input(3, 1).at(0), 0);
    seam::SetTime(291.5);
    plant_tick();
    EXPECT_EQ(plc.input(3, 1).at(0), 1);
    EXPECT_EQ(plant_status_text(), "NO READING");
    // The watch's own time where it has one.
    dir.write("pavro-watch.ini", "[alarm]\nppm_high=50\nno_reading_s=30\n");
    watch_start();
    reading(12.5);
    seam::SetTime(320.0);
    plant_tick();
    EXPECT_EQ(plc.input(3, 1).at(0), 0);
    EXPECT_DOUBLE_EQ(plant_age_limit(), 30.0);
    seam::UseVirtualTime(false);
}

// HIGH is raised at 100 s by the 12.5 ppm reading over the 5 ppm limit. At 115 s, 15 s with no
// reading exceeds no_reading_s=10. Inputs 0, 2 and 4 are then set: high, no reading and
// unacknowledged.
TEST_F(Plant, EveryAlarmIsItsOwnBitAsTheEventLogHasIt) {
    start_metrics();
    serve("[alarm]\nppm_high=5\nno_reading_s=10\n");
    seam::UseVirtualTime(true);
    seam::SetTime(100.0);
    watch_start();
    Plc plc(port);
    ASSERT_TRUE(plc.connect());
    reading(12.5);  // high
    seam::SetTime(115.0);
    watch_tick();  // and no reading since
    std::string log = dir.read("pavro-events.log");
    ASSERT_NE(log.find("alarm-raised\tHIGH"), std::string::npos) << log;
    ASSERT_NE(log.find("alarm-raised\tNO READING"), std::string::npos) << log;
    EXPECT_EQ(plc.bits(0, 5), std::vector<bool>({true, false, true, false, true}));
    plant_tick();
    // Waits for the metrics writer so the file holds the tick's values before it is read.
    MetricsStop();
    std::string text = ProgramDir::readAt(dir.path("pavro-com1.prom"));
    EXPECT_NE(text.find("pavro_alarm{kind=\"high\",monitor=\"com1\"} 1"), std::string::npos) << text;
    EXPECT_NE(text.find("pavro_alarm{kind=\"no_reading\",monitor=\"com1\"} 1"), std::string::npos) << text;
    // A reading again, still high: no reading clears, high stays.
    reading(12.5);
    EXPECT_EQ(plc.bits(0, 3), std::vector<bool>({true, false, false}));
    seam::UseVirtualTime(false);
}

// Stopping the simulator makes the next poll fail, so input 3 (link failure) is set and the state
// falls to failure.
TEST_F(Plant, APulledModuleIsALinkFailureToThePlc) {
    serve();
    connect();
    poll();
    Plc plc(port);
    ASSERT_TRUE(plc.connect());
    EXPECT_EQ(plc.bits(3, 1), std::vector<bool>({false}));
    module.stop();  // the simulator pulled
    poll();
    EXPECT_EQ(plc.bits(3, 1), std::vector<bool>({true}));
    EXPECT_EQ(plc.input(3, 1).at(0), 1);
}

// Function codes 06, 16 and 05 are answered with Illegal Function. Reading registers 15 and 16 of
// a 16-register map, or input 6 of six inputs, gives Illegal Address. errno is checked straight
// after each call, because the next call may change it.
TEST_F(Plant, WritesAreIllegalFunctionsAndAddressesBeyondTheMapIllegalAddresses) {
    serve();
    Plc plc(port);
    ASSERT_TRUE(plc.connect());
    EXPECT_EQ(modbus_write_register(plc.ctx, 0, 7), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    std::uint16_t two[2] = {1, 2};
    EXPECT_EQ(modbus_write_registers(plc.ctx, 0, 2, two), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    EXPECT_EQ(modbus_write_bit(plc.ctx, 0, 1), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    EXPECT_TRUE(plc.input(15, 2).empty());
    EXPECT_EQ(errno, EMBXILADD);
    EXPECT_TRUE(plc.bits(6, 1).empty());
    EXPECT_EQ(errno, EMBXILADD);
    EXPECT_EQ(plc.input(0, 16).size(), 16u) << "the connection goes on";
    // At least the five exceptions above are counted in ModbusErrors.
    EXPECT_GE(ModbusErrors(), 5);
    // Nothing reached the module.
    for (const std::string& c : module.commands()) EXPECT_EQ(c.find("D"), std::string::npos) << c;
}

// The server answers units 0, 1, 17 and 255 alike.
TEST_F(Plant, TheUnitIdIsNotChecked) {
    serve();
    for (int unit : {0, 1, 17, 255}) {
        Plc plc(port, unit);
        ASSERT_TRUE(plc.connect());
        EXPECT_EQ(plc.input(2, 1).size(), 1u) << unit;
    }
}

TEST_F(Plant, ClientsOutsideAllowAndBeyondMaxClientsAreRefusedAndLoggedOnce) {
    serve("allow=10.0.0.0/8, 192.168.1.7\n");
    {
        Plc plc(port);
        plc.connect();  // the server closes it at once
        EXPECT_TRUE(plc.input(0, 1).empty());
        Plc again(port);
        again.connect();
        EXPECT_TRUE(again.input(0, 1).empty());
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            seam::ProcessEvents();
            return dir.read("pavro-events.log").find("modbus-refused") != std::string::npos;
        },
        5));
    std::string log = dir.read("pavro-events.log");
    EXPECT_NE(log.find("modbus-refused\taddress=127.0.0.1 why=not in allow"), std::string::npos) << log;
    EXPECT_EQ(log.find("modbus-refused"), log.rfind("modbus-refused")) << "once an hour an address";
    plant_reset();

    // Two connections that never ask cannot keep the PLC out: the longest idle makes room.
    serve("max_clients=2\n");
    Plc a(port), b(port), c(port);
    ASSERT_TRUE(a.connect());
    ASSERT_TRUE(b.connect());
    // Waits until both clients are accepted before b asks, so that a has been idle longer than b
    // when c arrives.
    ASSERT_TRUE(waitUntil([] { return ModbusClients() == 2; }, 5));
    EXPECT_EQ(b.input(0, 1).size(), 1u);  // b asks; a never does
    ASSERT_TRUE(c.connect());
    EXPECT_EQ(c.input(0, 1).size(), 1u) << "the PLC is served";
    EXPECT_EQ(b.input(0, 1).size(), 1u) << "the one that asked stays";
    EXPECT_TRUE(a.input(0, 1).empty()) << "the idle one made room";
    EXPECT_EQ(ModbusClients(), 2);
    ASSERT_TRUE(waitUntil(
        [&] {
            seam::ProcessEvents();
            return dir.read("pavro-events.log").find("\tmodbus-idle\taddress=127.0.0.1 why=max_clients reached") !=
                   std::string::npos;
        },
        5));
}

// Each wrong value keeps its default and names its key in the problem text: "yes" is not taken as
// true, 99999 is out of range, "middle" is no word order, /99 is no prefix, 0 clients are refused
// and "here" is not an address. The defaults are port 1502, high-first order, 8 clients and
// listening on 127.0.0.1.
TEST_F(Plant, WrongKeysKeepTheirDefaultsAndAreNamed) {
    dir.write("pavro-watch.ini",
              "[modbus]\nenabled=yes\nport=99999\nword_order=middle\nallow=10.0.0.0/99\nmax_clients=0\nlisten=here\n");
    std::string problem;
    PlantSettings s = plant_settings_read(dir.path("pavro-watch.ini").c_str(), &problem);
    EXPECT_FALSE(s.modbus);
    EXPECT_EQ(s.port, 1502);
    EXPECT_TRUE(s.highFirst);
    EXPECT_TRUE(s.allow.empty());
    EXPECT_EQ(s.maxClients, 8);
    EXPECT_EQ(s.listen, "127.0.0.1");
    for (const char* key : {"enabled", "listen", "port", "word_order", "allow", "max_clients"})
        EXPECT_NE(problem.find(key), std::string::npos) << key << ": " << problem;
}

// A bad allow (/33) or a bad listen value keeps the server down and logs that nobody is served. A
// reload with a valid allow list starts it, and a reload that breaks the list stops it again. The
// problem text names allow in that case; this call's return value is not checked.
TEST_F(Plant, AWrongAllowOrListenServesNobodyUntilMendedAndAReloadThatBreaksItClosesTheServer) {
    for (const char* wrong : {"allow=10.0.0.0/33\n", "listen=0.0.0.0/8\n"}) {
        dir.write("pavro-watch.ini",
                  "[modbus]\nenabled=true\nport=" + std::to_string(port) + "\nlisten=127.0.0.1\n" + wrong);
        plant_start();
        EXPECT_FALSE(ModbusRunning()) << wrong;
        Plc plc(port);
        EXPECT_FALSE(plc.connect()) << wrong;
        std::string log = dir.read("pavro-events.log");
        EXPECT_NE(log.find("\tplant-settings\t"), std::string::npos) << log;
        EXPECT_NE(log.find("serves nobody until it is mended"), std::string::npos) << log;
        plant_reset();
    }
    // Mended by a reload: served.
    dir.write("pavro-watch.ini", "[modbus]\nenabled=true\nport=" + std::to_string(port) + "\nallow=10.0.0.0/33\n");
    plant_start();
    dir.write("pavro-watch.ini", "[modbus]\nenabled=true\nport=" + std::to_string(port) + "\nallow=127.0.0.1\n");
    char problem[256];
    EXPECT_TRUE(plant_reload(problem, sizeof problem));
    EXPECT_TRUE(ModbusRunning());
    // Broken again by a reload: closed at once, never the old list kept.
    dir.write("pavro-watch.ini", "[modbus]\nenabled=true\nport=" + std::to_string(port) + "\nallow=127.0.0.1/40\n");
    plant_reload(problem, sizeof problem);
    EXPECT_FALSE(ModbusRunning());
    EXPECT_NE(std::string(problem).find("allow"), std::string::npos) << problem;
}

// Each unknown key or group is logged once with its group; a known key such as textfile is not
// logged. full.ini lists every documented key, and watch_file_unknown must find none of them
// unknown.
TEST_F(Plant, KeysAndGroupsPavroDoesNotKnowAreNamedOnceAtStart) {
    dir.write("pavro-watch.ini", "[modbus]\nenabled=false\nbogus=1\n[alarm]\nppm_hihg=5\n[modbsu]\nport=1\n"
                                 "[metrics]\ntextfile=x.prom\n");
    start_program();
    std::string log = dir.read("pavro-events.log");
    for (const char* line : {"settings-unknown\t[modbus] bogus: unknown key, ignored",
                             "settings-unknown\t[alarm] ppm_hihg: unknown key, ignored",
                             "settings-unknown\t[modbsu]: unknown group, ignored"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("bogus"), log.rfind("bogus")) << "once";
    EXPECT_EQ(log.find("textfile"), std::string::npos) << "a known key is not named";
    // Every key the README and the guides name is known.
    dir.write("full.ini",
              "[alarm]\nppm_high=1\nppm_low=0\nmv_high=1\nmv_low=0\nreadings=1\nhysteresis=0\nlatching=false\n"
              "no_reading_s=10\nsound=true\n[link]\nconnect_at_start=true\n[recording]\nresume=offer\n"
              "[mqtt]\nenabled=false\nhost=h\nport=1\ntls=false\nca_file=a\ncert_file=b\nkey_file=c\nusername=u\n"
              "password=p\nclient_id=c\nprefix=p\nqos=0\nper_value=false\n[service]\nrecord=r.dat\ninterval=1\n"
              "[modbus]\nenabled=false\nlisten=127.0.0.1\nport=1502\nword_order=high_first\nallow=\nmax_clients=8\n"
              "idle_timeout_s=60\n[metrics]\ntextfile=m.prom\n");
    EXPECT_EQ(watch_file_unknown(dir.path("full.ini").c_str()), std::vector<std::string>{});
}

// A relative textfile is resolved inside the test folder. A name not ending in .prom is dropped,
// leaving textfile empty, and the problem names the key.
TEST_F(Plant, ARelativeMetricsFileIsTakenFromTheProgramsFolderAndMustEndInProm) {
    std::string problem;
    dir.write("pavro-watch.ini", "[metrics]\ntextfile=prom/pavro.prom\n");
    PlantSettings s = plant_settings_read(dir.path("pavro-watch.ini").c_str(), &problem);
    EXPECT_EQ(s.textfile, dir.path("prom/pavro.prom"));
    EXPECT_EQ(problem, "");
    dir.write("pavro-watch.ini", "[metrics]\ntextfile=pavro-watch.ini\n");
    s = plant_settings_read(dir.path("pavro-watch.ini").c_str(), &problem);
    EXPECT_EQ(s.textfile, "");
    EXPECT_NE(problem.find("[metrics] textfile"), std::string::npos) << problem;
}

// The blocker holds the port with SO_REUSEADDR and listen, so plant_start fails and logs
// modbus-failed. After it is closed, 29 ticks bring no new attempt and the 30th starts the server.
TEST_F(Plant, APortInUseIsSaidAndTriedAgain) {
    int blocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    int yes = 1;
    setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(blocker, 1), 0);
    dir.write("pavro-watch.ini", "[modbus]\nenabled=true\nport=" + std::to_string(port) + "\n");
    plant_start();
    EXPECT_FALSE(ModbusRunning());
    EXPECT_NE(dir.read("pavro-events.log").find("\tmodbus-failed\t"), std::string::npos);
    close(blocker);
    for (int i = 0; i < 29; ++i) plant_tick();
    EXPECT_FALSE(ModbusRunning()) << "tried again only after 30 s";
    plant_tick();
    EXPECT_TRUE(ModbusRunning());
    EXPECT_NE(dir.read("pavro-events.log").find("\tmodbus-started\t"), std::string::npos);
}

}  // namespace

namespace {

// The metrics file sits in its own textfile folder, the folder node_exporter's textfile collector
// reads. start creates that folder before the plant starts.
class Metrics : public ModuleTest {
protected:
    void TearDown() override {
        plant_reset();
        ModuleTest::TearDown();
    }
    std::string file() { return dir.path("textfile/pavro-com1.prom"); }
    void start() {
        fs::create_directories(dir.path("textfile"));
        dir.write("pavro-watch.ini", "[metrics]\ntextfile=" + file() + "\n");
        plant_start();
    }
    void reading(double v) {
        static const double aux[4] = {1.5, 3.25, -5.0, 6.0};
        feed_reading({v, true, kFeedPpm, kSourceLive, "ok", aux, Timer(), Timer()});
    }
    // A second's tick, and the file's writing thread done with what it was asked.
    void tick() {
        plant_tick();
        MetricsStop();
    }
};

// After one reading and a high alarm the file must hold every listed series; the errors counter is
// checked only by its name. If promtool is installed, it checks the file's format as well.
TEST_F(Metrics, TheFileHoldsEveryMetricAndPromtoolFindsNothingWrong) {
    start();
    reading(12.5);
    FeedAlarm high{kAlarmHigh, false, false, 12.5, 10.0, kFeedPpm, "12:00:00", "HIGH", 0, kAlarmHigh, false, false, false};
    feed_alarm(high);
    tick();
    std::string text = ProgramDir::readAt(file());
    for (const char* line : {"pavro_reading{monitor=\"com1\",unit=\"ppm\"} 12.5", "pavro_reading_valid{monitor=\"com1\"} 1",
                             "pavro_readings_total{monitor=\"com1\"} 1", "pavro_link_up{monitor=\"com1\"} 1",
                             "pavro_status_ne107{monitor=\"com1\"} 3",
                             "pavro_alarm{kind=\"high\",monitor=\"com1\"} 1",
                             "pavro_alarm{kind=\"no_reading\",monitor=\"com1\"} 0",
                             "pavro_alarm_unacknowledged{monitor=\"com1\"} 1", "pavro_recording{monitor=\"com1\"} 0",
                             "pavro_aux{monitor=\"com1\",name=\"u3\"} 3.25", "pavro_modbus_clients{monitor=\"com1\"} 0",
                             "pavro_modbus_errors_total{monitor=\"com1\"} ", "# TYPE pavro_readings_total counter",
                             "# HELP pavro_reading_age_seconds "})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_NE(text.find("pavro_info{module_type="), std::string::npos) << text;
    if (access("/usr/bin/promtool", X_OK) != 0) GTEST_SKIP() << "promtool is not installed";
    // "; echo status=$?" appends promtool's exit status to the captured text, since commandOutput
    // returns only the output.
    std::string said = commandOutput("/usr/bin/promtool check metrics < " + file() + " 2>&1; echo status=$?");
    EXPECT_NE(said.find("status=0"), std::string::npos) << said;
    EXPECT_EQ(said.find("problem"), std::string::npos) << said;
}

// After the unit changes from ppm to mV no ppm series remains, and no .tmp file is left behind.
// plant_stop removes the metrics file.
TEST_F(Metrics, AUnitChangeLeavesNoOldSeriesAndACleanEndRemovesTheFile) {
    start();
    reading(12.5);
    tick();
    feed_reading({250.0, true, kFeedMv, kSourceLive, "ok", nullptr, Timer(), Timer()});
    tick();
    std::string text = ProgramDir::readAt(file());
    EXPECT_EQ(text.find("unit=\"ppm\""), std::string::npos) << text;
    EXPECT_NE(text.find("pavro_reading{monitor=\"com1\",unit=\"mV\"} 250"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(file() + ".tmp"));
    plant_stop();
    EXPECT_FALSE(fs::exists(file()));
}

// The textfile folder is not created here, so writes fail. The failure is logged once across
// repeated writes. Once the folder exists, the next write holds the latest reading, 2.
TEST_F(Metrics, AFolderThatIsMissingIsSaidOnceAndTriedAgain) {
    dir.write("pavro-watch.ini", "[metrics]\ntextfile=" + file() + "\n");
    plant_start();
    reading(1.0);
    tick();
    tick();  // the failed write said
    reading(2.0);
    tick();
    tick();
    std::string log = dir.read("pavro-events.log");
    EXPECT_NE(log.find("\tmetrics-failed\t"), std::string::npos) << log;
    EXPECT_EQ(log.find("metrics-failed"), log.rfind("metrics-failed")) << log;
    fs::create_directories(dir.path("textfile"));
    tick();
    tick();
    EXPECT_NE(ProgramDir::readAt(file()).find("} 2"), std::string::npos);
}

// A real node_exporter with the textfile collector, scraped by a real Prometheus; both on
// loopback ports of their own, started and stopped here.
TEST_F(Metrics, PrometheusScrapingNodeExporterAnswersAQueryOfTheReading) {
    // Skipped when either binary is missing. Prometheus scrapes node_exporter every second.
    // Python's urllib asks Prometheus's query API, and the check is retried for up to 30 s until
    // the value appears as the string "12.5", which is how that API returns sample values.
    if (access("/usr/bin/prometheus", X_OK) != 0 || access("/usr/bin/prometheus-node-exporter", X_OK) != 0)
        GTEST_SKIP() << "prometheus or prometheus-node-exporter is not installed";
    start();
    reading(12.5);
    tick();
    int exporterPort = free_port(), prometheusPort = free_port();
    Process exporter = Process::start({"/usr/bin/prometheus-node-exporter", "--collector.disable-defaults",
                                       "--collector.textfile", "--collector.textfile.directory=" + dir.path("textfile"),
                                       "--web.listen-address=127.0.0.1:" + std::to_string(exporterPort)},
                                      {}, dir.path("exporter.log"));
    dir.write("prometheus.yml", "global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: node\n    static_configs:\n"
                                "      - targets: ['127.0.0.1:" + std::to_string(exporterPort) + "']\n");
    Process prometheus = Process::start({"/usr/bin/prometheus", "--config.file=" + dir.path("prometheus.yml"),
                                         "--storage.tsdb.path=" + dir.path("tsdb"),
                                         "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)},
                                        {}, dir.path("prometheus.log"));
    const std::string query = "/usr/bin/python3 -c \"import urllib.request,sys; print(urllib.request.urlopen("
                              "'http://127.0.0.1:" + std::to_string(prometheusPort) +
                              "/api/v1/query?query=pavro_reading').read().decode())\" 2>/dev/null";
    std::string answer;
    bool found = waitUntil(
        [&] {
            answer = commandOutput(query);
            return answer.find("\"12.5\"") != std::string::npos;
        },
        30);
    EXPECT_TRUE(found) << answer << "\n" << dir.read("prometheus.log").substr(0, 2000);
    EXPECT_NE(answer.find("\"monitor\":\"com1\""), std::string::npos) << answer;
    // Both servers are ended with SIGTERM and waited on for up to 10 s each, so no process
    // outlives the test.
    kill(prometheus.pid, SIGTERM);
    kill(exporter.pid, SIGTERM);
    prometheus.wait(10);
    exporter.wait(10);
}

// The CSV and the markdown table are both generated from the code's table. Setting PAVRO_WRITE_MAP
// rewrites the CSV and prints the markdown to paste into plant.md. The words of all fields must
// add up to the register image's size.
TEST(ModbusMap, TheDocsTableAndTheCsvAreTheCodesTable) {
    std::string csv = ProgramDir::readAt(PAVRO_SOURCE_DIR "/docs/modbus-map.csv");
    std::string docs = ProgramDir::readAt(PAVRO_SOURCE_DIR "/docs/plant.md");
    if (std::getenv("PAVRO_WRITE_MAP")) {  // how the files are made from the table
        ProgramDir::writeAt(PAVRO_SOURCE_DIR "/docs/modbus-map.csv", modbus_map_csv());
        std::printf("%s", modbus_map_markdown().c_str());
    }
    EXPECT_EQ(csv, modbus_map_csv());
    EXPECT_NE(docs.find(modbus_map_markdown()), std::string::npos) << "docs/plant.md's map is not the code's:\n"
                                                                     << modbus_map_markdown();
    // Every register of the image is in the table once, and the image has no more.
    std::size_t words = 0;
    for (const ModbusField& f : kModbusRegisters) words += static_cast<std::size_t>(f.words);
    EXPECT_EQ(words, plant_registers(true).size());
    EXPECT_EQ(kModbusInputs.size(), plant_inputs().size());
    // Each row names the table a PLC reads it from; the registers are in two.
    for (const char* table : {"\ninput register,", "\nholding register,", "\ndiscrete input,"}) {
        std::size_t rows = 0;
        for (std::size_t at = csv.find(table); at != std::string::npos; at = csv.find(table, at + 1)) ++rows;
        // Each table string starts with '\n', so table[1] is 'd' only for discrete inputs. The
        // registers appear twice, once as input and once as holding rows, because functions 03 and
        // 04 read the same words.
        EXPECT_EQ(rows, table[1] == 'd' ? kModbusInputs.size() : kModbusRegisters.size()) << table;
    }
}

}  // namespace
