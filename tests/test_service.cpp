// SPDX-License-Identifier: GPL-3.0-or-later
// pavro as a service. In-process: the [service] recording across a date change (the wall clock
// moved, never waited for), its bad settings, and the popups answered as nobody is there. As a
// process with no display at all: what the supervisor is told on a socket the test holds as
// NOTIFY_SOCKET, the signals, a restart after a kill, a missing port, two pavros on one device.
#include "app.h"
#include "info.h"
#include "process.h"
#include "recorder.h"
#include "sim_fixture.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// ----- in-process ------------------------------------------------------------------------

class ServiceRecording : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        // The wall clock starts at an hour chosen for this run, so the date-change test works from
        // any hour.
        seam::StartWallClockAt(seam::ChosenHourToday());  // any hour the run chose, 23:59:50 too
    }
    // The namer and the wall clock's shift and start are undone before the base fixture tears
    // down, so the next test starts from the real clock.
    void TearDown() override {
        recording_namer(nullptr);
        seam::ShiftWallClock(0);
        seam::StartWallClockAt(-1);
        RecorderTest::TearDown();
    }
    void tick() {
        // One second passes before each tick of the recorder panel's timer, matching the
        // interval=1 the tests write.
        Delay(1.0);
        seam::Tick(psc, PSC_TIMER);
    }
    // The pattern's name for the local date of `unixMs`.
    std::string dated(const char* stem, long long unixMs) {
        char at[32];
        // Format 2 is read here as text whose characters 0 to 3, 5 and 6, and 8 and 9 hold year,
        // month and day. With stem "rec-" the result is the folder's rec-YYYYMMDD.dat.
        LocalTimeTextAt(unixMs, at, sizeof at, 2);
        std::string t = at;
        return dir.path(std::string(stem) + t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2) + ".dat");
    }
    // [s] since the local midnight before `unixMs`.
    static int secondsOfDay(long long unixMs) {
        char at[32];
        LocalTimeTextAt(unixMs, at, sizeof at, 0);  // HH:mm:ss
        int h = 0, m = 0, s = 0;
        // Format 0 gives HH:mm:ss. For example, 23:59:50 gives 23*3600 + 59*60 + 50 = 86390.
        std::sscanf(at, "%d:%d:%d", &h, &m, &s);
        return h * 3600 + m * 60 + s;
    }
    // [ms] from now to one second after the next local midnight.
    long long toTomorrow() { return (86400LL - secondsOfDay(UnixTimeMs()) + 1) * 1000; }
    RecordingInfo info(const std::string& path) {
        RecordingInfo i;
        std::string why;
        EXPECT_EQ(info_read(path.c_str(), &i, &why), 1) << path << ": " << why;
        return i;
    }
};

TEST_F(ServiceRecording, ADateChangeEndsOneFileAndStartsTheNextWithNoSampleLostOrDoubled) {
    dir.write("pavro-watch.ini", "[service]\nrecord=rec-%Y%m%d.dat\ninterval=1\n");
    // The recording starts from the [service] group of pavro-watch.ini, just written, with no
    // recorder panel involved.
    service_record_start();
    ASSERT_TRUE(recording_state().running);
    const std::string today = dated("rec-", UnixTimeMs());
    for (int i = 0; i < 3; ++i) tick();
    // The wall clock is moved past midnight instead of waiting for it. The next tick is the first
    // one that sees the new date.
    seam::ShiftWallClock(toTomorrow());
    const std::string tomorrow = dated("rec-", UnixTimeMs());
    ASSERT_NE(today, tomorrow);
    for (int i = 0; i < 3; ++i) tick();
    seam::Commit(psc, PSC_STOP);

    // dated gives full paths, and dir.read takes names inside the folder, so the folder's own
    // prefix is cut off.
    auto first = textLines(dir.read(today.substr(dir.path().size())));
    auto second = textLines(dir.read(tomorrow.substr(dir.path().size())));
    // Seven samples in all, from the start and six ticks. Four fall in the first file and three in
    // the second: the first tick after midnight opens the next file and lands there, not in both.
    EXPECT_EQ(first.size(), 4u);  // the start's sample and three ticks
    EXPECT_EQ(second.size(), 3u);
    RecordingInfo a = info(today), b = info(tomorrow);
    EXPECT_EQ(a.endedBy, "new file");
    EXPECT_EQ(a.samples, 4);
    EXPECT_EQ(b.endedBy, "stop");
    EXPECT_EQ(b.samples, 3);
    EXPECT_DOUBLE_EQ(a.interval_s, 1.0);
    // The next file starts just after midnight, the day after the first began.
    EXPECT_GT(b.startUnixMs, a.startUnixMs);
    // The next file's start lies under 10 s past local midnight, the seconds that the shift and
    // one tick account for.
    EXPECT_LT(secondsOfDay(b.startUnixMs), 10);
    EXPECT_EQ(dated("rec-", b.startUnixMs), tomorrow);
    EXPECT_EQ(dated("rec-", a.startUnixMs), today);
    // The next file starts its own time at 0.
    EXPECT_DOUBLE_EQ(std::stod(second[0]), 0.0) << second[0];
}

TEST_F(ServiceRecording, AFileThatHoldsAnEndedRecordingIsKeptAndTheNextFreeNameTaken) {
    dir.write("pavro-watch.ini", "[service]\nrecord=kept.dat\n");
    // kept.dat already holds something else, so the service must not write into it.
    dir.write("kept.dat", "precious\n");
    service_record_start();
    ASSERT_TRUE(recording_state().running);
    tick();
    seam::Commit(psc, PSC_STOP);
    EXPECT_EQ(dir.read("kept.dat"), "precious\n");
    // kept-2.dat holds two lines: the start's sample and one tick's.
    EXPECT_EQ(textLines(dir.read("kept-2.dat")).size(), 2u);
}

TEST_F(ServiceRecording, LinksPlantedAtTheNamesARecordingMakesAreNeverFollowed) {
    fs::create_directories(dir.path("outside"));
    dir.write("outside/settings.ini", "keep\n");
    // Dangling links where the recording, its info and the last recording's note would go.
    fs::create_symlink(dir.path("outside/a.dat"), dir.path("rec.dat"));
    fs::create_symlink(dir.path("outside/b.json"), dir.path("rec-2.dat.json"));
    fs::create_symlink(dir.path("outside/last.txt"), dir.path("pavro-last-recording.txt"));
    dir.write("pavro-watch.ini", "[service]\nrecord=rec.dat\ninterval=1\n");
    service_record_start();
    ASSERT_TRUE(recording_state().running);
    tick();
    EXPECT_EQ(textLines(dir.read("rec-3.dat")).size(), 2u) << "the first name free of any entry";
    // The info swapped for a link mid-recording: the next write of it is refused, not followed.
    fs::remove(dir.path("rec-3.dat.json"));
    fs::create_symlink(dir.path("outside/settings.ini"), dir.path("rec-3.dat.json"));
    recorder_set_interval(2.0);
    tick();
    seam::Commit(psc, PSC_STOP);
    std::vector<std::string> outside;
    // Only settings.ini may remain outside, so none of the three dangling links was followed to
    // create a file.
    for (const auto& e : fs::directory_iterator(dir.path("outside"))) outside.push_back(e.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>({"settings.ini"})) << "nothing made outside the folder";
    EXPECT_EQ(dir.read("outside/settings.ini"), "keep\n");
    // The events log still records the info under rec-3.dat.
    EXPECT_NE(dir.read("pavro-events.log").find("recording-info\tfile=" + dir.path("rec-3.dat")), std::string::npos);
}

TEST_F(ServiceRecording, SettingsThatMakeNoUsableRecordingAreNamedAndNothingIsRecorded) {
    // Each case pairs a [service] group with text that its refusal in the events log must contain.
    struct Case {
        const char* group;
        const char* named;
    } cases[] = {
        {"record=rec-%q.dat\n", "%q is no field of the pattern"},
        {"record=records/\n", "it makes no file name"},
        {"record=rec.dat\ninterval=0\n", "[service] interval: 0 is no interval"},
        {"record=rec.dat\ninterval=90000\n", "[service] interval: 90000"},
        {"record=rec.dat\ninterval=fast\n", "[service] interval: fast"},
        {"record=/proc/pavro-cannot/rec.dat\n", "cannot be written"},
    };
    for (const Case& c : cases) {
        dir.write("pavro-watch.ini", std::string("[service]\n") + c.group);
        service_record_start();
        EXPECT_FALSE(recording_state().running) << c.group;
        std::string log = dir.read("pavro-events.log");
        EXPECT_NE(log.find("service-settings\t"), std::string::npos) << c.group;
        EXPECT_NE(log.find(c.named), std::string::npos) << c.group << log;
        // The log is removed after each case, so the next case's search sees only its own refusal.
        std::remove(dir.path("pavro-events.log").c_str());
    }
    // rec.dat was a usable name in several cases, yet none of them created it.
    EXPECT_FALSE(fs::exists(dir.path("rec.dat")));
}

// Each popup shown with nobody there is recorded here as kind|title|text.
std::vector<std::string> told;
void tell(const char* kind, const char* title, const char* text) {
    told.push_back(std::string(kind) + "|" + title + "|" + text);
}

TEST_F(ServiceRecording, PopupsNobodySeesAreToldAndAnsweredTheSafeWay) {
    told.clear();
    // From here on, each popup goes to tell and is answered with 0 instead of being shown.
    seam::UnattendedPopups(tell);
    EXPECT_EQ(MessagePopup("Title", "a message"), 0);
    EXPECT_EQ(ConfirmPopup("File already exists !", "Do you want to overwrite it ?"), 0);
    char path[kMaxPathname] = "";
    EXPECT_EQ(FileSelectPopup("", "*.dat", "*.dat", "Filename", 0, 0, 0, 1, 0, path), 0);
    FormField f[1] = {{"Field", kFormText, "1"}};
    EXPECT_EQ(FormPopup("A form", f, 1, nullptr), 0);
    // Start asks for a file: nothing is chosen, nothing is written over.
    seam::Commit(psc, PSC_IDLE_CTRL);
    seam::Commit(psc, PSC_STOP);
    seam::UnattendedPopups(nullptr);
    ASSERT_GE(told.size(), 5u);
    EXPECT_EQ(told[0], "message|Title|a message");
    EXPECT_EQ(told[1], "confirm|File already exists !|Do you want to overwrite it ?");
    EXPECT_EQ(told[2], "file|Filename|*.dat");
    EXPECT_EQ(told[3], "form|A form|");
    EXPECT_EQ(told[4], "file|Filename|*.dat");
    // The form's field keeps the value it was given, because the unattended answer changes no
    // field.
    EXPECT_EQ(std::string(f[0].value), "1");
}

// ----- the program as a service ------------------------------------------------------------

// The supervisor's side of NOTIFY_SOCKET: a datagram socket the test holds.
class NotifySocket {
public:
    // The test binds a datagram socket where NOTIFY_SOCKET will point, so that the program's
    // notifications land here.
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        ::unlink(path.c_str());
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // The socket file is removed with the descriptor, so the next test can bind the same path.
    ~NotifySocket() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    bool bound() const { return bound_; }
    // Messages until one holds `what` or `seconds` pass; all that came are kept in heard.
    bool await(const std::string& what, double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // Messages already heard are searched first, so a message that arrived during an earlier
        // await still counts.
        for (const std::string& m : heard)
            if (m.find(what) != std::string::npos) return true;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            // poll waits in 50 ms slices so the deadline is checked between them.
            if (::poll(&p, 1, 50) != 1) continue;
            char b[4096];
            ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) continue;
            // Each datagram is kept whole as one message, and every message is kept even when it
            // does not match.
            heard.emplace_back(b, static_cast<std::size_t>(n));
            if (heard.back().find(what) != std::string::npos) return true;
        }
        return false;
    }
    int count(const std::string& what) const {
        int n = 0;
        // This counts matching messages, not occurrences within a message.
        for (const std::string& m : heard) n += m.find(what) != std::string::npos;
        return n;
    }
    std::vector<std::string> heard;

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

class Service : public ::testing::Test {
protected:
    ProgramDir dir;
    Process sim;

    void SetUp() override {
        // The program is started through this link in the test's own folder. The second-instance
        // test builds another folder the same way.
        fs::create_symlink(fs::path(PAVRO_BIN_DIR) / "pavro", dir.path("pavro"));
        // The simulator makes ports/com1 a link to its line. The test waits up to 10 s for the
        // link before any pavro is started.
        sim = Process::start({PAVRO_BIN_DIR "/pavro-sim", "--link", dir.path("ports/com1")});
        ASSERT_TRUE(waitUntil([&] { return fs::is_symlink(dir.path("ports/com1")); }, 10));
    }
    // pavro --headless with no display server named at all.
    Process start(const std::string& folder, const std::vector<std::string>& env = {}, const std::string& log = "log") {
        // env -u removes both display variables. Entries of the form NAME=value that follow are
        // set by env for the program it then runs.
        std::vector<std::string> argv = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.push_back(folder + "/pavro");
        argv.push_back("--headless");
        // Everything the program prints goes to a file named `log` in the folder, which the tests
        // show on failure.
        return Process::start(argv, {}, folder + "/" + log);
    }
    Process start(const std::vector<std::string>& env = {}) { return start(dir.path(), env); }
    std::string notify() { return "NOTIFY_SOCKET=" + dir.path("notify"); }
    RecordingInfo info(const std::string& name) {
        RecordingInfo i;
        std::string why;
        EXPECT_EQ(info_read(dir.path(name).c_str(), &i, &why), 1) << why;
        return i;
    }
};

TEST_F(Service, RecordsWithNobodyThereTellsTheSupervisorAndEndsCleanlyAtSigterm) {
    // A reason required: headless nobody is asked, the service records all the same.
    dir.write("pavro-watch.ini", "[service]\nrecord=rec-%i.dat\ninterval=0.2\n[audit]\nreason=required\n");
    NotifySocket supervisor(dir.path("notify"));
    ASSERT_TRUE(supervisor.bound());
    // WATCHDOG_USEC=400000 is a 0.4 s watchdog.
    Process pavro = start(std::vector<std::string>{notify(), "WATCHDOG_USEC=400000"});
    ASSERT_TRUE(supervisor.await("READY=1", 10)) << dir.read("log");
    ASSERT_TRUE(supervisor.await(" ppm ok", 10)) << dir.read("log");
    // The pattern's %i became com1 here, so the file is rec-com1.dat. Five lines show that
    // recording is under way.
    ASSERT_TRUE(waitUntil([&] { return textLines(dir.read("rec-com1.dat")).size() >= 5; }, 10)) << dir.read("log");
    ASSERT_TRUE(supervisor.await("WATCHDOG=1", 2));
    // The test's comment says the watchdog is fed every 0.2 s, half of the 0.4 s, so it expects at
    // least two WATCHDOG=1 messages so far.
    EXPECT_GE(supervisor.count("WATCHDOG=1"), 2);  // every 0.2 s, from the start
    for (const std::string& m : supervisor.heard) {
        // Only status messages are checked, and each must report the reading as ok.
        if (m.rfind("STATUS=", 0) == 0) {
            EXPECT_NE(m.find(" ppm ok"), std::string::npos) << m;
        }
    }

    auto stopped = std::chrono::steady_clock::now();
    kill(pavro.pid, SIGTERM);
    EXPECT_EQ(pavro.wait(5), 0) << dir.read("log");
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    EXPECT_TRUE(supervisor.await("STOPPING=1", 1));
    RecordingInfo i = info("rec-com1.dat");
    EXPECT_EQ(i.endedBy, "service stopped");
    // The info's sample count must equal the lines in the file, so no sample was lost at SIGTERM.
    EXPECT_EQ(i.samples, static_cast<long long>(textLines(dir.read("rec-com1.dat")).size()));
    std::string log = dir.read("pavro-events.log");
    EXPECT_NE(log.find("\tend\tSIGTERM received"), std::string::npos) << log;
    EXPECT_NE(log.find("ended_by=service stopped"), std::string::npos) << log;
    // pavro.ini as at a close, with pavro.ini's own interval, not the service's.
    EXPECT_EQ(dir.read("pavro.ini"), " 1 1.000000 1 1 0.000000 10.000000 0.000000 10.000000 Lu_2002\n");
    // The records: the chain's head at the end in the journal too, the log and the recording intact.
    const std::size_t at = log.rfind("\tcheckpoint\t");
    ASSERT_NE(at, std::string::npos) << log;
    // 12 is the length of "\tcheckpoint\t". The text taken is what lies between it and " chain=".
    const std::string said = log.substr(at + 12, log.find(" chain=", at) - at - 12);
    // The same checkpoint text must appear in the program's printed output as well.
    EXPECT_NE(dir.read("log").find("pavro: checkpoint " + said + "\n"), std::string::npos) << dir.read("log");
    // reason=required asks nobody when headless, so no prompt for a reason was printed.
    EXPECT_EQ(dir.read("log").find("Reason"), std::string::npos) << dir.read("log");
    EXPECT_NE(log.find("recording-start\tfile="), std::string::npos);
    EXPECT_FALSE(i.sha256.empty());
    // pavro-verify checks the events log and the recording against it. The shell then appends its
    // exit status for the last expectation.
    const std::string verified = commandOutput("cd '" + dir.path() + "' && " PAVRO_BIN_DIR "/pavro-verify pavro-events.log rec-com1.dat; echo status=$?");
    EXPECT_NE(verified.find("The event log is intact"), std::string::npos) << verified;
    EXPECT_NE(verified.find("rec-com1.dat is unchanged since it was recorded"), std::string::npos) << verified;
    EXPECT_NE(verified.find("status=0"), std::string::npos) << verified;
}

TEST_F(Service, ANewIntervalTakenByAReloadAppliesToTheRunningRecordingAtOnce) {
    dir.write("pavro-watch.ini", "[service]\nrecord=rec.dat\ninterval=0.2\n");
    NotifySocket supervisor(dir.path("notify"));
    Process pavro = start(std::vector<std::string>{notify()});
    ASSERT_TRUE(waitUntil([&] { return textLines(dir.read("rec.dat")).size() >= 3; }, 10)) << dir.read("log");
    dir.write("pavro-watch.ini", "[service]\nrecord=rec.dat\ninterval=0.5\n");
    // SIGHUP makes the running program read pavro-watch.ini again. The test waits for the change
    // to show up in rec.dat's info.
    kill(pavro.pid, SIGHUP);
    ASSERT_TRUE(supervisor.await("RELOADING=1", 5));
    ASSERT_TRUE(waitUntil([&] { return info("rec.dat").changes.size() == 1; }, 5)) << dir.read("log");
    kill(pavro.pid, SIGTERM);
    ASSERT_EQ(pavro.wait(5), 0);
    RecordingInfo i = info("rec.dat");
    ASSERT_EQ(i.changes.size(), 1u);
    EXPECT_DOUBLE_EQ(i.changes[0].interval_s, 0.5);
    // The new interval goes into the running file's info as one change, with no second file
    // started.
    EXPECT_FALSE(fs::exists(dir.path("rec-2.dat"))) << "the same file goes on";
    EXPECT_NE(dir.read("pavro-events.log").find("\treload\tchanged=service"), std::string::npos);
}

TEST_F(Service, AKilledServiceRestartedTakesUpTheSameFile) {
    dir.write("pavro-watch.ini", "[service]\nrecord=rec.dat\ninterval=0.2\n");
    {
        Process pavro = start();
        ASSERT_TRUE(waitUntil([&] { return textLines(dir.read("rec.dat")).size() >= 3; }, 10)) << dir.read("log");
        kill(pavro.pid, SIGKILL);
        // Death by SIGKILL is expected as status 128 + 9, which is 137.
        EXPECT_EQ(pavro.wait(5), 128 + SIGKILL);
    }
    // The lines written before the kill. The restarted service must add at least three more to the
    // same file.
    std::size_t before = textLines(dir.read("rec.dat")).size();
    Process pavro = start();
    ASSERT_TRUE(waitUntil([&] { return textLines(dir.read("rec.dat")).size() >= before + 3; }, 10)) << dir.read("log");
    kill(pavro.pid, SIGTERM);
    ASSERT_EQ(pavro.wait(5), 0);
    RecordingInfo i = info("rec.dat");
    // The kill leaves one interruption in the info, and the restart resumes the recording.
    EXPECT_EQ(i.interruptions.size(), 1u);
    EXPECT_EQ(i.endedBy, "service stopped");
    EXPECT_FALSE(fs::exists(dir.path("rec-2.dat")));
    EXPECT_NE(dir.read("pavro-events.log").find("\trecording-resume\t"), std::string::npos);
}

TEST_F(Service, AServiceKilledTwiceTakesUpItsOwnFileUnderTheFreeNameItWasGiven) {
    dir.write("pavro-watch.ini", "[service]\nrecord=rec.dat\ninterval=0.2\n");
    // rec.dat is taken, so the first start records in rec-2.dat. The later starts must come back
    // to rec-2.dat, not move on to rec-3.dat.
    dir.write("rec.dat", "an ended recording's place\n");  // taken: the service records in rec-2.dat
    for (int killed = 0; killed < 2; ++killed) {
        // Each round waits for at least three lines more than the file held before that start.
        std::size_t before = textLines(dir.read("rec-2.dat")).size();
        Process pavro = start();
        ASSERT_TRUE(waitUntil([&] { return textLines(dir.read("rec-2.dat")).size() >= before + 3; }, 10))
            << dir.read("log");
        kill(pavro.pid, SIGKILL);
        EXPECT_EQ(pavro.wait(5), 128 + SIGKILL);
    }
    Process pavro = start();
    ASSERT_TRUE(waitUntil([&] { return dir.read("pavro-events.log").rfind("\trecording-resume\t") != std::string::npos &&
                                       textLines(dir.read("rec-2.dat")).size() >= 9; }, 10));
    kill(pavro.pid, SIGTERM);
    ASSERT_EQ(pavro.wait(5), 0);
    RecordingInfo i = info("rec-2.dat");
    // Two kills leave two interruptions in one file, and the ended recording in rec.dat stays
    // untouched.
    EXPECT_EQ(i.interruptions.size(), 2u);
    EXPECT_EQ(i.endedBy, "service stopped");
    EXPECT_FALSE(fs::exists(dir.path("rec-3.dat")));
    EXPECT_EQ(dir.read("rec.dat"), "an ended recording's place\n");
}

TEST_F(Service, APortThatCannotBeOpenedEndsWithStatusOneAndSaysWhy) {
    fs::remove(dir.path("ports/com1"));
    // com1 now points to a name that does not exist, so opening the port fails.
    fs::create_symlink(dir.path("ports/none"), dir.path("ports/com1"));
    Process pavro = start();
    EXPECT_EQ(pavro.wait(10), 1);
    std::string said = dir.read("log");
    // The program's own message text must appear in the output, followed by the link and the
    // reason.
    EXPECT_NE(said.find("COM-PORT kann nicht geoeffnet werden !"), std::string::npos) << said;
    EXPECT_NE(said.find(dir.path("ports/com1") + ": no such device"), std::string::npos) << said;
    // With the port failing, no pavro.ini is written.
    EXPECT_FALSE(fs::exists(dir.path("pavro.ini")));
    std::string log = dir.read("pavro-events.log");
    EXPECT_NE(log.find("\tpopup\tkind=message"), std::string::npos);
    // The log says why and where the link pointed, and the run's end.
    EXPECT_NE(log.find("failed target=" + dir.path("ports/none") + " reason=no such device"), std::string::npos) << log;
    EXPECT_NE(log.find("\tend\tthe serial port cannot be opened"), std::string::npos) << log;
}

TEST(CommandLine, HelpAndVersionNeedNoDisplayAndAnUnknownOptionIsRefusedWithTheUsage) {
    ProgramDir dir;
    auto run = [&](const std::string& arg) {
        // QT_QPA_PLATFORM is removed as well, so help and version cannot depend on any platform
        // setting.
        Process p = Process::start({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                    PAVRO_BIN_DIR "/pavro", arg},
                                   {}, dir.path("out"));
        int status = p.wait(10);
        return std::pair{status, dir.read("out")};
    };
    auto [help, usage] = run("--help");
    EXPECT_EQ(help, 0) << usage;
    EXPECT_NE(usage.find("Usage: pavro"), std::string::npos) << usage;
    for (const char* option : {"--headless", "--version", "-platform", "--instance"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    auto [version, said] = run("--version");
    EXPECT_EQ(version, 0);
    EXPECT_EQ(said, "pavro 0.1.0\n");
    auto [unknown, refusal] = run("--bogus");
    EXPECT_EQ(unknown, 2);
    // rfind with 0 equal to 0 means the refusal starts the output, and the usage follows it.
    EXPECT_EQ(refusal.rfind("pavro: unknown option --bogus\n", 0), 0u) << refusal;
    EXPECT_NE(refusal.find("Usage: pavro"), std::string::npos);
}

TEST(CommandLine, QtsOwnOptionsAndTheirValuesPassAsTheyAlwaysDid) {
    auto parse = [](std::vector<const char*> args) {
        // The program name is put in front, as command_line expects argv[0] there.
        args.insert(args.begin(), "pavro");
        return command_line(static_cast<int>(args.size()), const_cast<char**>(args.data()));
    };
    EXPECT_EQ(parse({"-platform", "offscreen", "-reverse", "--style=fusion", "word"}).unknown, "");
    EXPECT_TRUE(parse({"-display", ":1", "--headless"}).headless);
    // -platform takes the next word as its value, so "--bogus" is not read as an option here.
    EXPECT_EQ(parse({"-platform", "--bogus"}).unknown, "") << "--bogus is -platform's value";
    // A near miss of --headless is not accepted; it is reported as unknown.
    EXPECT_EQ(parse({"--headles"}).unknown, "--headles");
    EXPECT_EQ(parse({"-x"}).unknown, "-x");
    EXPECT_TRUE(parse({"-h"}).help);
}

TEST_F(Service, SighupTakesANewLimitAndKeepsAGroupWithAWrongKey) {
    dir.write("pavro-watch.ini", "[alarm]\nppm_high=1000\n");
    NotifySocket supervisor(dir.path("notify"));
    Process pavro = start(std::vector<std::string>{notify()});
    ASSERT_TRUE(supervisor.await(" ppm ok", 10)) << dir.read("log");
    // The simulator reads about 12.5 ppm: a high limit of 5 raises the alarm.
    dir.write("pavro-watch.ini", "[alarm]\nppm_high=5\n");
    kill(pavro.pid, SIGHUP);
    ASSERT_TRUE(supervisor.await("RELOADING=1", 5));
    ASSERT_TRUE(supervisor.await("STATUS=HIGH ", 10)) << dir.read("pavro-events.log");
    std::string log = dir.read("pavro-events.log");
    EXPECT_NE(log.find("\treload\tchanged=alarm"), std::string::npos) << log;
    // The reload logs the changed key with its old and new values.
    EXPECT_NE(log.find("ppm_high 1000 -> 5"), std::string::npos) << log;

    // "lots" is no number. The whole [alarm] group is kept as it was, so the earlier limit of 5
    // stays.
    dir.write("pavro-watch.ini", "[alarm]\nppm_high=lots\n");
    kill(pavro.pid, SIGHUP);
    ASSERT_TRUE(waitUntil([&] { return dir.read("pavro-events.log").find("[alarm] kept") != std::string::npos; }, 5));
    log = dir.read("pavro-events.log");
    EXPECT_NE(log.find("ppm_high"), std::string::npos);
    EXPECT_EQ(log.find("ppm_high 5 -> "), std::string::npos) << "the group with a wrong key was taken";
    kill(pavro.pid, SIGTERM);
    EXPECT_EQ(pavro.wait(5), 0);
}

TEST_F(Service, Sigusr1AcknowledgesTheRaisedAlarmsAndSaysWhoSentIt) {
    // latching=true keeps the alarm raised until it is acknowledged.
    dir.write("pavro-watch.ini", "[alarm]\nppm_high=5\nlatching=true\n");  // about 12.5 ppm: raised
    NotifySocket supervisor(dir.path("notify"));
    Process pavro = start(std::vector<std::string>{notify()});
    ASSERT_TRUE(supervisor.await("STATUS=HIGH ", 10)) << dir.read("log");
    kill(pavro.pid, SIGUSR1);
    // The acknowledgement must name the sender's uid, and here the test itself sends the signal.
    const std::string ack = "by=signal uid=" + std::to_string(getuid());
    ASSERT_TRUE(waitUntil([&] { return dir.read("pavro-events.log").find(ack) != std::string::npos; }, 5))
        << dir.read("pavro-events.log");
    std::string log = dir.read("pavro-events.log");
    std::size_t at = log.find("\talarm-ack\tHIGH ");
    ASSERT_NE(at, std::string::npos) << log;
    // The acknowledgement text must come after the HIGH alarm-ack entry in the log.
    EXPECT_NE(log.find(ack, at), std::string::npos);
    kill(pavro.pid, SIGTERM);
    EXPECT_EQ(pavro.wait(5), 0) << "SIGUSR1 did not end it";
}

TEST_F(Service, ASecondPavroOnTheSameDeviceNamesTheFirstAndEndsWithStatusOne) {
    ProgramDir other;
    fs::create_symlink(fs::path(PAVRO_BIN_DIR) / "pavro", other.path("pavro"));
    fs::create_directories(other.path("ports"));
    // The other folder's com1 links to the same target as the first folder's, so both pavros name
    // one device.
    fs::create_symlink(fs::read_symlink(dir.path("ports/com1")), other.path("ports/com1"));
    NotifySocket supervisor(dir.path("notify"));
    Process first = start(std::vector<std::string>{notify(), "PAVRO_INSTANCE=glovebox1"});
    ASSERT_TRUE(supervisor.await("READY=1", 10)) << dir.read("log");
    Process second = start(other.path(), {});
    EXPECT_EQ(second.wait(10), 1);
    std::string said = other.read("log");
    EXPECT_NE(said.find("in use by pavro"), std::string::npos) << said;
    // The folder appears as dir.path() gives it, less its final character.
    EXPECT_NE(said.find("instance glovebox1, folder " + dir.path().substr(0, dir.path().size() - 1)),
              std::string::npos)
        << said;
    kill(first.pid, SIGTERM);
    EXPECT_EQ(first.wait(5), 0);
}

TEST(ServiceUnit, StartsUnderSystemdWhereSystemdIsTheInit) {
    // The test is skipped unless systemd is the init and the unit template is installed.
    if (access("/run/systemd/system", F_OK) != 0)
        GTEST_SKIP() << "systemd is not the init of this machine: the real unit cannot be started";
    if (access("/usr/lib/systemd/system/pavro@.service", F_OK) != 0)
        GTEST_SKIP() << "the package is not installed: pavro@.service is not there";
    // The simulator's pty is no device the unit allows: the test's own drop-in allows it.
    std::string out = commandOutput(
        "mkdir -p /run/systemd/system/pavro@pavrotest.service.d && printf '[Service]\\nDeviceAllow=char-pts rw\\n' "
        "> /run/systemd/system/pavro@pavrotest.service.d/simulator.conf && systemctl daemon-reload; "
        "systemctl start pavro@pavrotest.service 2>&1; systemctl is-active pavro@pavrotest.service; "
        "systemctl stop pavro@pavrotest.service 2>&1; rm -rf /run/systemd/system/pavro@pavrotest.service.d; "
        "systemctl daemon-reload");
    // The output of systemctl is-active must contain "active".
    EXPECT_NE(out.find("active"), std::string::npos) << out;
}

}  // namespace
