// SPDX-License-Identifier: GPL-3.0-or-later
// Publishing to a real Mosquitto broker, started by each test on a free loopback port with a
// configuration of its own, and watched by a subscriber of the test's own.
#include "json.h"
#include "mqtt.h"
#include "process.h"
#include "publish.h"
#include "eventlog.h"
#include "sim_fixture.h"
#include "watch.h"
#include "free_port.h"

#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <mutex>
#include <thread>

namespace {

constexpr const char* kMosquitto = "/usr/sbin/mosquitto";


bool accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    // connect gives 0 only once a listener is bound; before that it fails, so polling sees false
    // until the broker is up.
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// A broker on 127.0.0.1:port, anonymous unless a user and password are given.
struct Broker {
    // The process handle lets stop signal the broker. Port and folder are kept so a test can start
    // a new broker on the same port and in the same folder after stopping one.
    Process process;
    int port = 0;
    std::string dir;
    // Writes a config file into `folder`, adds a password file when a user is given, launches the
    // broker with its output in broker.log, and returns true only if it accepts a connection
    // within 5 s. With persistence off, a restarted broker holds no retained messages, so anything
    // retained afterwards must come from the program again.
    bool start(const std::string& folder, int onPort, const std::string& user = "", const std::string& password = "") {
        dir = folder;
        port = onPort;
        std::string conf = dir + "/mosquitto.conf";
        std::FILE* f = std::fopen(conf.c_str(), "w");
        // No limit on what waits for the subscriber: a slow test machine must not lose messages.
        std::fprintf(f, "listener %d 127.0.0.1\npersistence false\nmax_queued_messages 0\n", port);
        // An empty user means anonymous clients are allowed. Otherwise mosquitto_passwd -c makes a
        // file holding that one user and anonymous clients are refused, which the wrong-password
        // test relies on.
        if (user.empty()) {
            std::fprintf(f, "allow_anonymous true\n");
        } else {
            std::string pw = dir + "/passwords";
            commandOutput("mosquitto_passwd -b -c " + pw + " " + user + " " + password + " 2>&1");
            std::fprintf(f, "allow_anonymous false\npassword_file %s\n", pw.c_str());
        }
        std::fclose(f);
        // The broker's output goes to broker.log, which the client-counting lambda in the first
        // broker test reads.
        process = Process::start({kMosquitto, "-c", conf}, {}, dir + "/broker.log");
        return waitUntil([&] { return accepts(port); }, 5.0);
    }
    // SIGTERM ends the broker, and waiting up to 5 s for the process to exit lets a restart on the
    // same port find it free; connected clients see their connection drop.
    void stop() {
        kill(process.pid, SIGTERM);
        process.wait(5.0);
    }
};

// One delivered message. `retained` is the broker's retain flag, which MQTT sets on messages
// handed over from the retained store when a subscription is made.
struct Received {
    std::string topic, payload;
    bool retained;
};

// Subscribes to everything and keeps what arrives, in order.
class Subscriber {
public:
    // Connects, subscribes to "#" at QoS 1 from the connect callback, and waits up to 5 s for the
    // subscription to be acknowledged, so anything published after construction is seen. `this` is
    // the user data, so the capture-less callbacks can reach the object. The callbacks run on the
    // thread started by mosquitto_loop_start, hence the mutex around seen_ and the atomic flag.
    explicit Subscriber(int port) {
        mosquitto_lib_init();
        // A null client id with clean session true lets the library choose an id; each Subscriber
        // is therefore a separate client to the broker.
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* obj, const mosquitto_message* m) {
            auto* s = static_cast<Subscriber*>(obj);
            std::lock_guard<std::mutex> g(s->lock_);
            // The payload is not NUL-terminated, so its length is taken from payloadlen.
            s->seen_.push_back({m->topic, std::string(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen)),
                                m->retain});
        });
        // Subscribing inside the connect callback means a reconnect subscribes again.
        mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void*, int) { mosquitto_subscribe(m, nullptr, "#", 1); });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* obj, int, int, const int*) {
            static_cast<Subscriber*>(obj)->subscribed_ = true;
        });
        mosquitto_connect(mosq_, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq_);
        waitUntil([&] { return subscribed_.load(); }, 5.0);
    }
    // Disconnecting first lets the network thread finish. loop_stop without force waits for it,
    // and only then is the handle destroyed, so no callback can still touch the object.
    ~Subscriber() {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
    }
    // Returns a copy of every message whose topic equals `topic` exactly (no wildcards), in
    // arrival order. The copy is taken under the lock while the network thread may still be
    // appending.
    std::vector<Received> on(const std::string& topic) {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<Received> r;
        for (const Received& m : seen_)
            if (m.topic == topic) r.push_back(m);
        return r;
    }
    // Waits for a message on `topic` whose payload holds `text`.
    bool waitFor(const std::string& topic, const std::string& text, double seconds = 5.0) {
        // Polls `on` until a payload contains `text`. An empty `text` matches any message on the
        // topic, since find("") is 0; the per-value checks use that to wait for mere arrival.
        return waitUntil(
            [&] {
                for (const Received& m : on(topic))
                    if (m.payload.find(text) != std::string::npos) return true;
                return false;
            },
            seconds);
    }

private:
    mosquitto* mosq_ = nullptr;
    std::mutex lock_;
    std::vector<Received> seen_;
    // Atomic because the network thread sets it and the constructor's wait reads it.
    std::atomic<bool> subscribed_{false};
};

// A parse failure records a non-fatal test failure showing the payload and the parser's reason;
// the caller still gets whatever `j` holds.
Json parsed(const std::string& payload) {
    Json j;
    std::string why;
    EXPECT_TRUE(JsonParse(payload.data(), payload.size(), &j, &why)) << payload << ": " << why;
    return j;
}

// -1e300 marks a missing or non-numeric member, so a comparison with any expected value fails
// visibly instead of dereferencing null.
double number(const Json& j, const char* key) {
    const Json* m = j.get(key);
    return m && m->kind == Json::Number ? m->number : -1e300;
}

std::string text(const Json& j, const char* key) {
    const Json* m = j.get(key);
    return m && m->kind == Json::String ? m->text : m && m->kind == Json::Null ? "<null>" : "<none>";
}

// ----- payloads and settings, without a broker --------------------------------------------------

TEST(Payloads, ReadingsAlarmsAndEventsAreJsonWithTheModulesTextEscaped) {
    double aux[4] = {0.5, 1.25, -3.0, 42.0};
    FeedReading live{12.5, true, kFeedPpm, kSourceLive, "ok", aux, 0.0, 0.0};
    Json j = parsed(reading_payload(live, "2026-12-10T14:32:05.123+01:00"));
    EXPECT_EQ(text(j, "time"), "2026-12-10T14:32:05.123+01:00");
    EXPECT_EQ(number(j, "value"), 12.5);
    EXPECT_EQ(text(j, "unit"), "ppm");
    EXPECT_EQ(text(j, "source"), "live");
    ASSERT_NE(j.get("ok"), nullptr);
    EXPECT_TRUE(j.get("ok")->boolean);
    ASSERT_NE(j.get("aux"), nullptr);
    EXPECT_EQ(number(*j.get("aux"), "u5"), -3.0);

    // A failed reading of a garbled reply: no value, the reply escaped, valid UTF-8 throughout.
    FeedReading failed{0.0, false, kFeedUnknown, kSourceRecorder, "M=\x07\xff\xc3(\"", nullptr, 0.0, 0.0};
    // The third argument comes back as the payload's ne107 number.
    std::string payload = reading_payload(failed, "t", 1);
    j = parsed(payload);
    EXPECT_EQ(number(j, "ne107"), 1.0);  // the state Modbus and the metrics tell at that moment
    EXPECT_EQ(text(j, "value"), "<null>");
    EXPECT_EQ(text(j, "unit"), "<null>");
    EXPECT_EQ(text(j, "source"), "recorder");
    EXPECT_EQ(text(j, "status"), "M=\\x07\\xff\\xc3(\"");
    EXPECT_EQ(j.get("aux"), nullptr);
    // Every byte below 0x80 shows that the reply's non-ASCII bytes are escaped as text. The
    // payload is therefore plain ASCII, and valid UTF-8, whatever the module sent.
    for (unsigned char c : payload) EXPECT_LT(c, 0x80);

    FeedAlarm high{kAlarmHigh, true, false, 25.3, 20.0, kFeedPpm, "14:32:05", "HIGH", 0, kAlarmHigh, true, false, false};
    j = parsed(alarm_payload(high, "2026-12-10T14:32:05.000+01:00"));
    EXPECT_EQ(text(j, "state"), "high");
    EXPECT_EQ(number(j, "value"), 25.3);
    EXPECT_EQ(number(j, "limit"), 20.0);
    EXPECT_TRUE(j.get("acknowledged")->boolean);
    // limitState normal: "raised" then lists only the no-reading alarm.
    FeedAlarm none{kAlarmNoReading, false, false, 0.0, 0.0, kFeedUnknown, "", "NO READING", 0, kAlarmNormal, false, true, false};
    j = parsed(alarm_payload(none, "s"));
    EXPECT_EQ(text(j, "state"), "no-reading");
    EXPECT_EQ(text(j, "limit"), "<null>");
    EXPECT_EQ(JsonText(*j.get("raised")), "[\"no-reading\"]");
    // The line shows no reading first; the high alarm raised before it is still raised.
    FeedAlarm both = none;
    // Setting only limitState to high makes "raised" list both, high first, while "state" stays
    // no-reading.
    both.limitState = kAlarmHigh;
    j = parsed(alarm_payload(both, "s"));
    EXPECT_EQ(text(j, "state"), "no-reading");
    EXPECT_EQ(JsonText(*j.get("raised")), "[\"high\",\"no-reading\"]");
    EXPECT_EQ(JsonText(*parsed(alarm_payload(high, "s")).get("raised")), "[\"high\"]");

    // In the expected details, a control byte and the tab both become \xNN escapes (the tab as
    // \x09, not \t), and the backslash is doubled.
    j = parsed(event_payload("t", "settings-read", "word=49 reply \x07\tend\\"));
    EXPECT_EQ(text(j, "kind"), "settings-read");
    EXPECT_EQ(text(j, "details"), "word=49 reply \\x07\\x09end\\\\");
}

// prefix_problem returns null for an acceptable prefix and a non-null reason otherwise. Refused
// are: empty, either MQTT wildcard, a leading or trailing slash, an empty level, and a newline.
TEST(Payloads, APrefixWithAWildcardOrAnEmptyLevelIsRefused) {
    EXPECT_EQ(prefix_problem("pavro/lab1/com3"), nullptr);
    for (const char* bad : {"", "pavro/#", "pavro/+/x", "/pavro", "pavro/", "pavro//x", "a\nb"})
        EXPECT_NE(prefix_problem(bad), nullptr) << bad;
}

class PublishSettingsFile : public ProgramTest {};

// With no file, publishing is off. In the file, port 99999, qos 2, a wildcard prefix and a
// non-boolean per_value each keep their default (1883, 1, false) and are named in `problem`. The
// valid host is taken and not named.
TEST_F(PublishSettingsFile, ABrokenGroupKeepsEachWrongKeysDefaultAndNamesIt) {
    PublishSettings s = publish_settings_read(nullptr, 0);
    EXPECT_FALSE(s.enabled);  // no file: off
    dir.write("pavro-watch.ini",
              "[alarm]\nppm_high=20\n[mqtt]\nenabled=true\nhost=broker.example\nport=99999\nqos=2\nprefix=a/#\n"
              "per_value=maybe\nusername=op\n");
    char problem[256];
    s = publish_settings_read(problem, sizeof problem);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.host, "broker.example");
    EXPECT_EQ(s.port, 1883);
    EXPECT_EQ(s.qos, 1);
    EXPECT_FALSE(s.perValue);
    EXPECT_EQ(s.username, "op");
    std::string p = problem;
    for (const char* key : {"port", "qos", "prefix", "per_value"}) EXPECT_NE(p.find(key), std::string::npos) << p;
    EXPECT_EQ(p.find("host"), std::string::npos) << p;
    // Resolving for port number 3 gives a prefix "pavro/…/com3" and a client id ending "-com3".
    s = publish_settings_resolved(s, 3);
    EXPECT_EQ(s.prefix.rfind("pavro/", 0), 0u) << s.prefix;
    EXPECT_EQ(s.prefix.substr(s.prefix.size() - 5), "/com3");
    EXPECT_EQ(s.clientId.substr(s.clientId.size() - 5), "-com3");
    // An instance names its module in both, whatever port it is on; a name that is none is not taken.
    setenv("PAVRO_INSTANCE", "line-2", 1);
    PublishSettings i = publish_settings_resolved(publish_settings_read(nullptr, 0), 3);
    EXPECT_EQ(i.prefix, s.prefix.substr(0, s.prefix.size() - 4) + "line-2");
    EXPECT_EQ(i.clientId, s.clientId.substr(0, s.clientId.size() - 4) + "line-2");
    setenv("PAVRO_INSTANCE", "../x", 1);
    EXPECT_EQ(publish_settings_resolved(publish_settings_read(nullptr, 0), 3).prefix, s.prefix);
    unsetenv("PAVRO_INSTANCE");
}

// ----- against the broker ----------------------------------------------------------------------

TEST_F(PublishSettingsFile, AValueTooLongForTheFileIsRefusedWholeAndNothingIsPublished) {
    // 300 characters is longer than the ini reader accepts, so IniReadGroup returns -3 and leaves
    // found false. The settings reader then turns publishing off and says so, rather than use a
    // shortened password.
    const std::string password(300, 'p');
    dir.write("pavro-watch.ini", "[mqtt]\nenabled=true\npassword=" + password + "\n");
    IniEntry e[1] = {{"password", "", false}};
    EXPECT_EQ(IniReadGroup(dir.path("pavro-watch.ini").c_str(), "mqtt", e, 1), -3);
    EXPECT_FALSE(e[0].found) << "never a password cut short";
    char problem[256];
    PublishSettings s = publish_settings_read(problem, sizeof problem);
    EXPECT_FALSE(s.enabled);
    EXPECT_NE(std::string(problem).find("not publishing"), std::string::npos) << problem;
}

// TMPDIR points at a folder that was never made. Reading and writing must still succeed, the
// folder must still be absent afterwards, and no "pavro-watch.ini." sibling may be left beside the
// settings.
TEST_F(PublishSettingsFile, ReadingAndWritingTheSettingsNeedsNoCopyInTheTemporaryFolder) {
    // A temporary folder that is not there: a copy of the settings could be made nowhere.
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    setenv("TMPDIR", dir.path("tmp").c_str(), 1);
    dir.write("pavro-watch.ini", "[mqtt]\npassword=secret\n[alarm]\nppm_high=5\n");
    char problem[256];
    publish_settings_read(problem, sizeof problem);
    PublishSettings s;
    s.password = "secret";
    EXPECT_EQ(publish_settings_write(s), 0);
    EXPECT_EQ(publish_settings_read(problem, sizeof problem).password, "secret");
    // TMPDIR is restored exactly, including unset, so later tests see the environment they started
    // with.
    if (before)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_FALSE(fs::exists(dir.path("tmp")));
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("pavro-watch.ini."), std::string::npos) << e.path();
}

// The settings name only password_file, so reading leaves the password empty.
// publish_password_from_file then fills it from that file, without the trailing newline. With TLS
// on and the file at 0600, nothing is warned of.
TEST_F(PublishSettingsFile, APasswordFileOrASystemdCredentialKeepsThePasswordOutOfTheSettings) {
    dir.write("mqtt-password", "from-file\n");
    chmod(dir.path("mqtt-password").c_str(), 0600);
    dir.write("pavro-watch.ini", "[mqtt]\nenabled=true\ntls=true\npassword_file=mqtt-password\n");
    char problem[256];
    PublishSettings s = publish_settings_read(problem, sizeof problem);
    EXPECT_EQ(s.password, "");
    std::string why;
    ASSERT_TRUE(publish_password_from_file(&s, &why)) << why;
    EXPECT_EQ(s.password, "from-file");
    EXPECT_TRUE(publish_settings_warnings(s).empty());
    // A credential of the service manager's, by name.
    fs::create_directories(dir.path("credentials"));
    dir.write("credentials/mqtt-password", "from-systemd\n");
    // With CREDENTIALS_DIRECTORY set, the file of that name there is taken, although the one
    // beside the settings still exists.
    setenv("CREDENTIALS_DIRECTORY", dir.path("credentials").c_str(), 1);
    s = publish_settings_read(problem, sizeof problem);
    ASSERT_TRUE(publish_password_from_file(&s, &why)) << why;
    EXPECT_EQ(s.password, "from-systemd");
    unsetenv("CREDENTIALS_DIRECTORY");
    // The dialog's write keeps the file named and the password out of the settings.
    EXPECT_EQ(publish_settings_write(publish_settings_read(problem, sizeof problem)), 0);
    EXPECT_NE(dir.read("pavro-watch.ini").find("password_file=mqtt-password"), std::string::npos);
    EXPECT_EQ(dir.read("pavro-watch.ini").find("from-"), std::string::npos);
    // Missing: refused, never published with another.
    fs::remove(dir.path("mqtt-password"));
    s = publish_settings_read(problem, sizeof problem);
    // A password file that cannot be read makes the call return false with the reason in `why`, so
    // no other password is used.
    EXPECT_FALSE(publish_password_from_file(&s, &why));
    EXPECT_NE(why.find("cannot be read"), std::string::npos) << why;
}

// Two warnings, in this order: the password goes without TLS, and the 0644 settings file can be
// read by others. After chmod 0600 and tls on, none remain.
TEST_F(PublishSettingsFile, APasswordWithoutTlsOrReadableByOthersIsWarnedOf) {
    dir.write("pavro-watch.ini", "[mqtt]\nenabled=true\npassword=secret\n");
    chmod(dir.path("pavro-watch.ini").c_str(), 0644);
    char problem[256];
    PublishSettings s = publish_settings_read(problem, sizeof problem);
    auto warned = publish_settings_warnings(s);
    ASSERT_EQ(warned.size(), 2u);
    EXPECT_NE(warned[0].find("without TLS"), std::string::npos) << warned[0];
    EXPECT_NE(warned[1].find("other users may read it"), std::string::npos) << warned[1];
    chmod(dir.path("pavro-watch.ini").c_str(), 0600);
    s.tls = true;
    EXPECT_TRUE(publish_settings_warnings(s).empty());
}

// TearDown stops publishing before the module fixture ends and undoes any wall-clock shift (the
// since test shifts it by 30 s) so it does not reach later tests.
class Publishing : public ModuleTest {
protected:
    Broker broker;
    void TearDown() override {
        publish_stop();
        seam::ShiftWallClock(0);
        ModuleTest::TearDown();
    }
    // A broker of the test's own, a high limit of 20 ppm, readings of 10, publishing connected.
    void publishingWithAHighLimit() {
        ASSERT_TRUE(broker.start(dir.path(), free_port()));
        dir.write("pavro-watch.ini", "[alarm]\nppm_high=20\n[mqtt]\nenabled=true\nhost=127.0.0.1\nport=" +
                                         std::to_string(broker.port) + "\nprefix=site/o2\n");
        start_program();
        module.setReading(10);
        connect();
        ASSERT_TRUE(waitUntil([] { return MqttConnected(); }, 5.0)) << MqttStateText();
    }
    // Overwrites the whole settings file, then starts the program. `more` adds lines to the [mqtt]
    // group.
    void enable(int port, const std::string& more = "") {
        dir.write("pavro-watch.ini", "[mqtt]\nenabled=true\nhost=127.0.0.1\nport=" + std::to_string(port) +
                                         "\nprefix=site/o2\n" + more);
        start_program();
    }
};

TEST_F(Publishing, ReadingsStatusAlarmEventsAndDiscoveryReachTheBroker) {
    if (access(kMosquitto, X_OK) != 0) GTEST_SKIP() << "no mosquitto here";
    ASSERT_TRUE(broker.start(dir.path(), free_port()));
    // The subscriber exists before the program starts, so it sees everything the program
    // publishes.
    Subscriber sub(broker.port);
    // The administrators' recipe: mosquitto_sub storing every reading as a line of a file.
    Process store;
    // Optional: when the command-line subscriber exists, its output (one payload per line) goes to
    // readings.jsonl.
    if (access("/usr/bin/mosquitto_sub", X_OK) == 0)
        store = Process::start({"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.port), "-q", "1",
                                "-t", "site/o2/reading"},
                               {}, dir.path("readings.jsonl"));
    // Counts connections in the broker's log. Waiting for two (our subscriber and the store) makes
    // sure the store is subscribed before the first reading.
    auto clients = [&] {
        std::string log = dir.read("broker.log");
        std::size_t n = 0;
        for (std::size_t at = 0; (at = log.find("New client connected", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    if (store.pid > 0) {
        EXPECT_TRUE(waitUntil([&] { return clients() >= 2; }, 5.0)) << dir.read("broker.log");
    }
    // per_value=true adds separate topics per value, such as value and u1, checked below.
    enable(broker.port, "per_value=true\n");
    module.setReading(17.5);
    connect();
    ASSERT_TRUE(sub.waitFor("site/o2/status", "online")) << MqttStateText();
    EXPECT_NE(MqttStateText().find("connected to 127.0.0.1:"), std::string::npos) << MqttStateText();
    poll();
    ASSERT_TRUE(sub.waitFor("site/o2/reading", "\"live\""));
    Json r = parsed(sub.on("site/o2/reading").back().payload);
    EXPECT_NEAR(number(r, "value"), 17.5, 0.01);
    // The published value must agree within 0.1 with what the module's own view shows for P1_O2.
    EXPECT_NEAR(number(r, "value"), value(P1_O2), 0.1);
    EXPECT_EQ(text(r, "unit"), unit_name(feed_unit()));
    EXPECT_NE(r.get("aux"), nullptr);
    EXPECT_TRUE(sub.waitFor("site/o2/value", ""));
    EXPECT_TRUE(sub.waitFor("site/o2/u1", ""));
    EXPECT_TRUE(sub.waitFor("site/o2/alarm", "\"normal\""));
    EXPECT_TRUE(sub.waitFor("site/o2/event", "\"settings-read\""));
    EXPECT_TRUE(sub.waitFor("site/o2/event", "\"port\""));
    // The discovery object id is the client id with every character other than a letter, digit or
    // '-' turned into '_'.
    std::string id = publish_settings_resolved(publish_settings_read(nullptr, 0), 1).clientId;
    for (char& c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    bool discovered = true;
    for (const char* what : {"oxygen", "alarm"})
        discovered = sub.waitFor("homeassistant/sensor/" + id + "_" + what + "/config", "site/o2/status") && discovered;
    EXPECT_TRUE(discovered);

    if (store.pid > 0) {
        EXPECT_TRUE(waitUntil([&] { return dir.read("readings.jsonl").find("\"source\":\"live\"") != std::string::npos; }, 5.0))
            << dir.read("readings.jsonl");
        // The first stored line is the first reading published, so it carries 17.5.
        std::string first = dir.read("readings.jsonl");
        first = first.substr(0, first.find('\n'));
        EXPECT_NEAR(number(parsed(first), "value"), 17.5, 0.01) << first;
    }

    // The clean end says offline itself.
    publish_stop();
    EXPECT_TRUE(sub.waitFor("site/o2/status", "offline"));
    EXPECT_TRUE(sub.on("site/o2/status").back().payload == "offline");
}

TEST_F(Publishing, WhileTheBrokerIsDownReadingsWaitInOrderAndTheOldestAreDropped) {
    if (access(kMosquitto, X_OK) != 0) GTEST_SKIP() << "no mosquitto here";
    ASSERT_TRUE(broker.start(dir.path(), free_port()));
    enable(broker.port);
    // Publishing is started directly here. The queue must drain to zero first, so that only
    // readings are counted once the broker is gone.
    publish_start(1);
    ASSERT_TRUE(waitUntil([] { return MqttConnected(); }, 5.0)) << MqttStateText();
    // What the start queued (the discovery messages) handed over first: only the readings wait.
    ASSERT_TRUE(waitUntil([] { return MqttQueued() == 0; }, 5.0));
    broker.stop();
    ASSERT_TRUE(waitUntil([] { return !MqttConnected(); }, 5.0));
    // "next in" in the state text shows that a retry is scheduled while disconnected.
    EXPECT_TRUE(waitUntil([] { return MqttStateText().find("next in") != std::string::npos; }, 3.0)) << MqttStateText();
    ASSERT_EQ(MqttQueued(), 0u);
    const int n = 10010;  // ten more than the queue holds
    for (int i = 0; i < n; ++i) feed_reading({static_cast<double>(i), true, kFeedPpm, kSourceRecorder, "ok", nullptr, 0.0, 0.0});
    EXPECT_EQ(MqttQueued(), 10000u);
    EXPECT_EQ(MqttDropped(), 10);

    // Back when the pause before the next attempt is 4 s, so the subscriber is there first.
    ASSERT_TRUE(waitUntil([] { return MqttStateText().find("next in 4 s") != std::string::npos; }, 8.0)) << MqttStateText();
    ASSERT_TRUE(broker.start(dir.path(), broker.port));
    Subscriber sub(broker.port);
    ASSERT_EQ(MqttQueued(), 10000u) << "connected before the subscriber";
    // On failure this prints how many arrived, the state, the queue, the last value and the broker
    // log.
    ASSERT_TRUE(waitUntil([&] { return sub.on("site/o2/reading").size() == 10000u; }, 15.0))
        << sub.on("site/o2/reading").size() << " received; " << MqttStateText() << "; queued " << MqttQueued()
        << "; last " << (sub.on("site/o2/reading").empty() ? -1.0 : number(parsed(sub.on("site/o2/reading").back().payload), "value"))
        << "\n" << dir.read("broker.log");
    auto got = sub.on("site/o2/reading");
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(number(parsed(got[i].payload), "value"), static_cast<double>(i + 10)) << i;
    // The drop count is reported afterwards as an event; status is published as "online" again
    // after the reconnect.
    EXPECT_TRUE(sub.waitFor("site/o2/event", "10 messages dropped"));
    EXPECT_TRUE(sub.waitFor("site/o2/status", "online"));  // retained states anew
}

TEST_F(Publishing, AWrongPasswordOrNoBrokerIsSaidInWordsAndNothingBreaks) {
    if (access(kMosquitto, X_OK) != 0) GTEST_SKIP() << "no mosquitto here";
    // A free port with nothing listening gives "connection refused". An event queued then must not
    // break the stop and restart that follow.
    int nowhere = free_port();
    enable(nowhere);
    publish_start(1);
    EXPECT_TRUE(waitUntil([] { return MqttStateText().find("connection refused") != std::string::npos; }, 3.0))
        << MqttStateText();
    feed_event("port", "queued while nobody listens");
    publish_stop();
    // A name under .invalid never resolves, so the state text starts with "host name not found:"
    // and the host.
    dir.write("pavro-watch.ini", "[mqtt]\nenabled=true\nhost=no-such-host.invalid\n");
    publish_start(1);
    EXPECT_TRUE(waitUntil([] { return MqttStateText().rfind("host name not found: no-such-host.invalid", 0) == 0; }, 5.0))
        << MqttStateText();
    publish_stop();

    // This broker refuses anonymous clients. The wrong password gives one of two refusal texts,
    // depending on which reason the broker sends, and the right one connects.
    ASSERT_TRUE(broker.start(dir.path(), free_port(), "operator", "right"));
    enable(broker.port, "username=operator\npassword=wrong\n");
    publish_start(1);
    EXPECT_TRUE(waitUntil([] { return MqttStateText().rfind("refused: not authorised", 0) == 0 ||
                                      MqttStateText().rfind("refused: bad user name or password", 0) == 0; },
                          5.0))
        << MqttStateText();
    EXPECT_FALSE(MqttConnected());
    publish_stop();
    enable(broker.port, "username=operator\npassword=right\n");
    publish_start(1);
    EXPECT_TRUE(waitUntil([] { return MqttConnected(); }, 5.0)) << MqttStateText();
}

TEST_F(Publishing, AnAlarmRaisedAndAcknowledgedIsTheRetainedAlarmState) {
    if (access(kMosquitto, X_OK) != 0) GTEST_SKIP() << "no mosquitto here";
    ASSERT_NO_FATAL_FAILURE(publishingWithAHighLimit());
    module.setReading(25);
    poll();
    // Reading 25 is over the 20 ppm limit, which raises high; committing P1_ACK acknowledges it.
    seam::Commit(p1, P1_ACK);
    // A subscriber that comes later is told the state at once: it is retained.
    Subscriber late(broker.port);
    ASSERT_TRUE(late.waitFor("site/o2/alarm", "\"acknowledged\":true"));
    Json a = parsed(late.on("site/o2/alarm").back().payload);
    // The first message a later subscriber gets comes from the retained store, so its retain flag
    // is set.
    EXPECT_TRUE(late.on("site/o2/alarm").front().retained);
    EXPECT_EQ(text(a, "state"), "high");
    EXPECT_NEAR(number(a, "value"), 25.0, 0.01);
    EXPECT_EQ(number(a, "limit"), 20.0);
    EXPECT_EQ(text(a, "unit"), "ppm");
    // 29 characters is the length of a local time with milliseconds and a UTC offset.
    EXPECT_EQ(text(a, "since").size(), 29u) << text(a, "since");  // 2026-12-10T14:32:05.123+01:00
    EXPECT_TRUE(late.waitFor("site/o2/status", "online"));
    module.setReading(10);
    poll();
    EXPECT_TRUE(late.waitFor("site/o2/alarm", "\"normal\""));
}

TEST_F(Publishing, ACheckpointOfTheEventLogsChainIsRetainedAtAudit) {
    if (access(kMosquitto, X_OK) != 0) GTEST_SKIP() << "no mosquitto here";
    ASSERT_NO_FATAL_FAILURE(publishingWithAHighLimit());
    // The checkpoint writes its own line to the event log.
    event_checkpoint();
    long long count = 0;
    std::string head;
    // The checkpoint's own line came after it: the head it names is the line before.
    ASSERT_TRUE(event_chain_head(&count, &head));
    const std::string log = dir.read("pavro-events.log");
    const std::size_t at = log.rfind("\tcheckpoint\tcount=");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string said = log.substr(at + 12, log.find(" chain=", at) - at - 12);
    // Once the broker has it, a subscriber that comes later still finds it: a copy of the head
    // outside the machine.
    Subscriber early(broker.port);
    ASSERT_TRUE(early.waitFor("site/o2/audit", said)) << said;
    Subscriber late(broker.port);
    ASSERT_TRUE(late.waitFor("site/o2/audit", said)) << said;
    EXPECT_TRUE(late.on("site/o2/audit").front().retained);
    Json a = parsed(late.on("site/o2/audit").back().payload);
    EXPECT_EQ(text(a, "kind"), "checkpoint");
    EXPECT_EQ(text(a, "details"), said);
}

TEST_F(Publishing, TheAlarmsSinceIsTheTimeOfItsRaisedEventAcrossAReconnect) {
    if (access(kMosquitto, X_OK) != 0) GTEST_SKIP() << "no mosquitto here";
    ASSERT_NO_FATAL_FAILURE(publishingWithAHighLimit());
    Subscriber sub(broker.port);
    // Reading 25 raises the high alarm and writes an alarm-raised line to the event log.
    module.setReading(25);
    poll();
    std::string log = dir.read("pavro-events.log");
    std::size_t at = log.find("\talarm-raised\t");
    ASSERT_NE(at, std::string::npos) << log;
    // `raised` is the text from the start of that line to its first tab. If it is the log's first
    // line, rfind gives npos, and npos + 1 wraps to 0, so the start is 0 and the length is `at`.
    const std::string raised = log.substr(log.rfind('\n', at) + 1, at - log.rfind('\n', at) - 1);
    ASSERT_TRUE(sub.waitFor("site/o2/alarm", "\"state\":\"high\""));
    EXPECT_EQ(text(parsed(sub.on("site/o2/alarm").back().payload), "since"), raised);
    ASSERT_TRUE(sub.waitFor("site/o2/event", "alarm-raised"));
    for (const Received& e : sub.on("site/o2/event"))
        if (e.payload.find("alarm-raised") != std::string::npos) {
            // The event published for the raise carries the same time as the alarm's since.
            EXPECT_EQ(text(parsed(e.payload), "time"), raised);
        }
    // No reading for a while, then readings again, still high: the high alarm began when it
    // was raised, not when the no-reading alarm gave way to it.
    const double now = Timer();
    // Virtual time 60 s ahead with no reading makes watch_tick raise no-reading. The wall clock is
    // shifted so that a fresh time stamp would differ from `raised`.
    seam::UseVirtualTime(true);
    seam::SetTime(now + 60.0);
    watch_tick();
    ASSERT_TRUE(sub.waitFor("site/o2/alarm", "\"state\":\"no-reading\""));
    seam::ShiftWallClock(30);  // a later moment on the wall clock: a new stamp would differ
    poll();
    seam::UseVirtualTime(false);
    ASSERT_TRUE(waitUntil([&] { return sub.on("site/o2/alarm").back().payload.find("\"state\":\"high\"") != std::string::npos; }, 5.0));
    EXPECT_EQ(text(parsed(sub.on("site/o2/alarm").back().payload), "since"), raised);
    // The broker gone and back: the state is retained anew, with the same moment.
    broker.stop();
    ASSERT_TRUE(waitUntil([] { return !MqttConnected(); }, 5.0));
    ASSERT_TRUE(broker.start(dir.path(), broker.port));
    ASSERT_TRUE(waitUntil([] { return MqttConnected(); }, 40.0)) << MqttStateText();
    Subscriber late(broker.port);
    ASSERT_TRUE(late.waitFor("site/o2/alarm", "\"state\":\"high\""));
    EXPECT_EQ(text(parsed(late.on("site/o2/alarm").back().payload), "since"), raised);
}

TEST_F(Publishing, TheDialogRefusesABadPrefixWritesAPasswordPrivatelyAndStartsAnew) {
    if (access(kMosquitto, X_OK) != 0) GTEST_SKIP() << "no mosquitto here";
    ASSERT_TRUE(broker.start(dir.path(), free_port()));
    dir.write("pavro-watch.ini", "[alarm]\nppm_high=20\n");
    start_program();
    connect();
    // Answering false cancels the form, so this call only shows it, with "not publishing" as the
    // connection state.
    seam::AnswerForm({}, false);
    publishing_menu(m1, MENUBAR_WATCH_PUBLISH, nullptr, p1);
    auto shown = seam::TakePopups();
    EXPECT_EQ(seam::LastForm()["Connection"], "not publishing");
    const std::string before = dir.read("pavro-watch.ini");
    for (const char* bad : {"plant/#", "plant//o2", "/plant"}) {
        seam::AnswerForm({{"Publish to the broker", "1"}, {"Topic prefix", bad}}, true);
        publishing_menu(m1, MENUBAR_WATCH_PUBLISH, nullptr, p1);
        shown = seam::TakePopups();
        ASSERT_EQ(shown.size(), 2u) << bad;
        EXPECT_NE(shown[1].text.find("prefix"), std::string::npos) << shown[1].text;
    }
    seam::AnswerForm({{"Publish to the broker", "1"}, {"Port", "0"}}, true);
    publishing_menu(m1, MENUBAR_WATCH_PUBLISH, nullptr, p1);
    EXPECT_EQ(seam::TakePopups()[1].text, "The port must be a whole number from 1 to 65535.");
    EXPECT_EQ(dir.read("pavro-watch.ini"), before);

    seam::AnswerForm({{"Publish to the broker", "1"}, {"Broker host", "127.0.0.1"}, {"Port", std::to_string(broker.port)},
                      {"Topic prefix", "lab/o2"}, {"User name", "op"}, {"Password", "pw"}},
                     true);
    publishing_menu(m1, MENUBAR_WATCH_PUBLISH, nullptr, p1);
    std::string written = dir.read("pavro-watch.ini");
    EXPECT_EQ(written.rfind("[mqtt]\n", 0), 0u) << written;
    EXPECT_NE(written.find("password=pw\n"), std::string::npos) << written;
    EXPECT_NE(written.find("[alarm]\nppm_high=20\n"), std::string::npos) << written;  // kept
    // Only the owner's read and write bits may be set on the written settings, because the file
    // now holds a password.
    EXPECT_EQ(fs::status(dir.path("pavro-watch.ini")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(waitUntil([] { return MqttConnected(); }, 5.0)) << MqttStateText();
    EXPECT_EQ(publish_prefix(), "lab/o2");
    seam::AnswerForm({}, false);
    publishing_menu(m1, MENUBAR_WATCH_PUBLISH, nullptr, p1);
    seam::TakePopups();
    // Reopening the dialog shows the live connection and the saved password.
    EXPECT_EQ(seam::LastForm()["Connection"].rfind("connected to 127.0.0.1:", 0), 0u) << seam::LastForm()["Connection"];
    EXPECT_EQ(seam::LastForm()["Password"], "pw");
}

// A certificate authority made here, a broker certificate it signed for 127.0.0.1, and a second
// authority that signed nothing of it.
bool make_certificates(const std::string& d) {
    std::string sh = "cd " + d + " && "
                     "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=test-ca -keyout ca.key -out ca.pem && "
                     "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other-ca -keyout other.key -out other.pem && "
                     "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr && "
                     "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.ext && "
                     "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext "
                     "-out server.pem && chmod 644 server.key && echo made";  // the broker may read it as another user
    // True only if every step ran through to the final echo; errors are discarded.
    return commandOutput("(" + sh + ") 2>/dev/null").find("made") != std::string::npos;
}

TEST_F(Publishing, TlsWithTheSitesAuthorityConnectsAndWithAnotherIsNotTrusted) {
    if (access(kMosquitto, X_OK) != 0 || access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no mosquitto or openssl";
    ASSERT_TRUE(make_certificates(dir.path()));
    int port = free_port();
    {
        std::ofstream conf(dir.path("mosquitto.conf"));
        conf << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
             << "cafile " << dir.path("ca.pem") << "\ncertfile " << dir.path("server.pem") << "\nkeyfile "
             << dir.path("server.key") << "\n";
    }
    // The port and process are set by hand because Broker::start writes only a plain listener; TLS
    // needs this config of its own.
    broker.port = port;
    broker.process = Process::start({kMosquitto, "-c", dir.path("mosquitto.conf")}, {}, dir.path("broker.log"));
    ASSERT_TRUE(waitUntil([&] { return accepts(port); }, 5.0)) << dir.read("broker.log");

    // An authority that signed nothing of the broker's gives "TLS: certificate not trusted" and no
    // connection; the site's own authority connects.
    enable(port, "tls=true\nca_file=" + dir.path("other.pem") + "\n");
    publish_start(1);
    EXPECT_TRUE(waitUntil([] { return MqttStateText().rfind("TLS: certificate not trusted", 0) == 0; }, 5.0))
        << MqttStateText();
    EXPECT_FALSE(MqttConnected());
    publish_stop();

    enable(port, "tls=true\nca_file=" + dir.path("ca.pem") + "\n");
    publish_start(1);
    EXPECT_TRUE(waitUntil([] { return MqttConnected(); }, 5.0)) << MqttStateText();
}

// A killed program: the broker itself says offline, by the last will.
TEST(PublishingProcess, AKilledProgramIsOfflineByItsLastWill) {
    // Real processes: a simulator linking a port, and the driver recording at 0.1 with an
    // offscreen Qt platform. SIGKILL leaves the program no moment to publish offline, so the
    // "offline" must be the will the broker sends.
    if (access(kMosquitto, X_OK) != 0) GTEST_SKIP() << "no mosquitto here";
    ProgramDir dir;
    Broker broker;
    ASSERT_TRUE(broker.start(dir.path(), free_port()));
    Subscriber sub(broker.port);
    dir.write("pavro-watch.ini",
              "[mqtt]\nenabled=true\nhost=127.0.0.1\nport=" + std::to_string(broker.port) + "\nprefix=killed/o2\n");
    Process sim = Process::start({PAVRO_BIN_DIR "/pavro-sim", "--link", dir.path("ports/com1")});
    // The driver starts only once the simulator has made the port's link, so it finds the port.
    ASSERT_TRUE(waitUntil([&] { return fs::is_symlink(dir.path("ports/com1")); }, 10));
    Process p = Process::start({PAVRO_BIN_DIR "/pavro-driver", dir.path(), dir.path("rec.dat"), "0.1", "record"},
                               {"QT_QPA_PLATFORM=offscreen"}, dir.path("driver.log"));
    ASSERT_TRUE(sub.waitFor("killed/o2/status", "online", 10.0)) << dir.read("driver.log");
    ASSERT_TRUE(sub.waitFor("killed/o2/reading", "\"recorder\""));
    kill(p.pid, SIGKILL);
    p.wait(5.0);
    EXPECT_TRUE(sub.waitFor("killed/o2/status", "offline"));
    auto status = sub.on("killed/o2/status");
    // After the kill, the last status payload is exactly "offline".
    EXPECT_EQ(status.back().payload, "offline");
}

}  // namespace
