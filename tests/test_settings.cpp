// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: read whole or not at all, written as one exact line.
#include "fixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The line a write gives for the defaults: port 1, interval 1, both autoscale flags 1, and two
// ranges from 0 to 10, followed by the fixed closing word. Doubles come out with six decimals.
const char kDefaults[] = " 1 1.000000 1 1 0.000000 10.000000 0.000000 10.000000 Lu_2002\n";

class Settings : public ::testing::Test {
protected:
    // gtest builds the fixture anew for each test, so each test gets its own ProgramDir object.
    ProgramDir dir;
    // Puts non-default values in place, so a read that takes defaults is seen.
    void SetUp() override {
        link_start(9);
        // Every field gets 9. A 1 or a 0 that later shows in a written line can then only have
        // come from the read.
        const int autoscale[2] = {9, 9};
        const double scale[4] = {9.0, 9.0, 9.0, 9.0};
        recording_settings(9.0, autoscale, scale);
    }
    // Writes `content` as the settings file, reads it, and writes it back. The result shows what
    // the read took: a rejected file gives the defaults, not the nines from SetUp.
    std::string round_trip(const std::string& content) {
        dir.write("pavro.ini", content);
        settings_line_read();
        settings_line_write();
        return dir.read("pavro.ini");
    }
};

// With no file, the read still sets the defaults, so the port is 1 rather than 9. After the write,
// no pavro.ini.new remains next to the file.
TEST_F(Settings, NoFileGivesTheDefaultsAndTheCloseWritesThem) {
    settings_line_read();
    EXPECT_EQ(link_state().port, 1);
    settings_line_write();
    EXPECT_EQ(dir.read("pavro.ini"), kDefaults);
    EXPECT_FALSE(fs::exists(dir.path("pavro.ini.new")));
}

TEST_F(Settings, AFileShortOfEightValuesIsNotTakenAtAll) {
    for (const std::string& bad :
         {std::string(), std::string(" 3 0.5 0 1 -1.0 20.0 2.5\n"), std::string("\x01\x02\xff\xfe garbage", 12),
          std::string(" 3 0.5 x 1 2 3 4 5"), std::string(5'000'000, '7'), std::string(" 3 inf 0 1 -1 20 2.5 10")}) {
        // SetUp runs again for each case to bring the nines back. Without it, a case would start
        // from the defaults the previous case wrote, and a rejected read could not be told from a
        // taken one.
        SetUp();
        EXPECT_EQ(round_trip(bad), kDefaults) << bad.substr(0, 40);
    }
}

TEST_F(Settings, EightValuesAreTakenAsReadWhateverFollows) {
    // A missing leading space, text after the eighth value and further lines are all ignored. The
    // numbers are rewritten in the writer's own format.
    EXPECT_EQ(round_trip(" 3 0.5 0 1 -1.0 20.0 2.5 10.0"),
              " 3 0.500000 0 1 -1.000000 20.000000 2.500000 10.000000 Lu_2002\n");
    EXPECT_EQ(round_trip("1 0.25 0 0 0 0 0 0 anything\nmore lines\n"),
              " 1 0.250000 0 0 0.000000 0.000000 0.000000 0.000000 Lu_2002\n");
    // Port 96 is taken. The interval 1e-06 and the ends ±1e30 are written in exponent form, while
    // 0 and 1 keep six decimals.
    EXPECT_EQ(round_trip(" 96 1e-06 1 0 -1e30 1e30 0 1"), " 96 1e-06 1 0 -1e+30 1e+30 0.000000 1.000000 Lu_2002\n");
}

// Each case holds the file text, the line the write should give, and the word the start should log
// for the bad value.
TEST_F(Settings, AValueOutOfItsRangeTakesItsDefaultAndIsNamed) {
    struct Case {
        const char* file;
        const char* kept;
        const char* named;
    } cases[] = {
        {" 3 0 0 1 -1.0 20.0 2.5 10.0", " 3 1.000000 0 1 -1.000000 20.000000 2.500000 10.000000 Lu_2002\n", "interval"},
        {" 3 -2 0 1 -1.0 20.0 2.5 10.0", " 3 1.000000 0 1 -1.000000 20.000000 2.500000 10.000000 Lu_2002\n", "interval"},
        {" 3 90000 0 1 0 1 0 1", " 3 1.000000 0 1 0.000000 1.000000 0.000000 1.000000 Lu_2002\n", "interval"},
        {" 0 0.5 0 1 0 1 0 1", " 1 0.500000 0 1 0.000000 1.000000 0.000000 1.000000 Lu_2002\n", "port"},
        {" 97 0.5 0 1 0 1 0 1", " 1 0.500000 0 1 0.000000 1.000000 0.000000 1.000000 Lu_2002\n", "port"},
        {" 3 0.5 -5 7 0 1 0 1", " 3 0.500000 1 1 0.000000 1.000000 0.000000 1.000000 Lu_2002\n", "autoscale"},
    };
    for (const Case& c : cases) {
        SetUp();
        // Only the bad value falls back (interval 1, port 1, or both autoscale flags 1); every
        // other value in the file is kept. Interval 0, -2 and 90000 are refused, and so are ports
        // 0 and 97.
        EXPECT_EQ(round_trip(c.file), c.kept) << c.file;
        // round_trip overwrote the file with the corrected line, so the bad text is put back
        // before the start reads it.
        dir.write("pavro.ini", c.file);
        start_program();  // the start names it
        std::string log = dir.read("pavro-events.log");
        EXPECT_NE(log.find("settings-file\tpavro.ini: " + std::string(c.named)), std::string::npos) << c.file << log;
        // The log is removed so that the next case cannot match a line left by this one.
        std::remove(dir.path("pavro-events.log").c_str());
    }
}

TEST_F(Settings, ALinkedFileIsWrittenThroughTheLinkWhichStays) {
    fs::create_directories(dir.path("elsewhere"));
    dir.write("elsewhere/mine.ini", " 4 2.5 0 1 0 5 0 10 Lu_2002\n");
    fs::create_symlink("elsewhere/mine.ini", dir.path("pavro.ini"));  // relative, as an operator makes it
    settings_line_read();
    EXPECT_EQ(link_state().port, 4);
    // The port changes after the read, so the write has something new to put through the link.
    link_start(5);
    settings_line_write();
    // The write goes to the link's target, and pavro.ini is still a symbolic link afterwards.
    EXPECT_TRUE(fs::is_symlink(dir.path("pavro.ini")));
    EXPECT_EQ(dir.read("elsewhere/mine.ini"), " 5 2.500000 0 1 0.000000 5.000000 0.000000 10.000000 Lu_2002\n");
    EXPECT_FALSE(fs::exists(dir.path("elsewhere/mine.ini.new")));
}

TEST_F(Settings, TheFileKeepsItsModeAndOwner) {
    dir.write("pavro.ini", kDefaults);
    std::string path = dir.path("pavro.ini");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    // Only root can chown a file to another user, so the owner is checked only then. The mode is
    // checked for any user.
    bool root = getuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);  // another user's file
    }
    settings_line_read();
    link_start(3);
    settings_line_write();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    // The port did change, so the mode and owner were kept across a real write.
    EXPECT_EQ(dir.read("pavro.ini").substr(0, 3), " 3 ");
}

TEST_F(Settings, AFolderThatCannotBeWrittenIsNoError) {
    // A folder that does not exist. The write must not create it or any folder above it.
    seam::SetProjectDir(dir.path("no/such/folder"));
    settings_line_write();  // nothing to see, nothing crashes
    EXPECT_FALSE(fs::exists(dir.path("no")));
    seam::SetProjectDir(std::string(300, 'x'));  // a folder too long for the path
    // With the path too long, the read falls back to the defaults: port 1, not SetUp's 9.
    settings_line_read();
    EXPECT_EQ(link_state().port, 1);
    settings_line_write();
}

}  // namespace
