// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer: thinning by file size, the count rules, and files that are not what they seem.
#include "fixture.h"
#include "reading.h"
#include "recording_line.h"
#include "viewer_reference.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

namespace {

// Opens the recorder panel, then loads files through an answered file dialog and the load control.
// Tests read the results back from the graph's plots and bands and from the panel's text controls.
class Viewer : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        show_recorder(m1, MENUBAR_RECORDER_SHOW, nullptr, p1);
    }
    // Loads `name` from the program folder as the operator does.
    std::vector<seam::PlotInfo> view(const std::string& name) {
        // The dialog is answered with status 1 and the path, then load is pressed. The plots are
        // taken from the graph afterwards.
        seam::AnswerFileSelect(1, dir.path(name));
        seam::Commit(psc, PSC_LOAD);
        return seam::Plots(psc, PSC_GRAPH);
    }
    // A recording file of n lines with time i/10 + 0.1 and value i for line i (from 1),
    // each line padded to `width` bytes.
    void recording(const std::string& name, int n, int width = 20) {
        std::string s;
        for (int i = 1; i <= n; ++i) {
            char line[64];
            // For i = 1, this is time 0.2 and value 1.
            Fmt(line, " %f[p1]\t%f[e2] \n", i / 10.0 + 0.1, static_cast<double>(i));
            std::string l = line;
            // Padding goes in before the newline, so a shorter line grows to exactly `width`
            // bytes, and a longer one stays as it is. With width 20, n lines make 20n bytes.
            l.insert(l.size() - 1, std::string(width > static_cast<int>(l.size()) ? width - l.size() : 0, ' '));
            s += l;
        }
        dir.write(name, s);
    }
};

TEST(RecordingLine, IsKnownAtOnceOnlyAsTheRecorderWritesIt) {
    char b[64];
    auto length = [&](const std::string& text) {
        // Zeroing the buffer first ends each text with a NUL byte, since recording_line_length
        // gets only a pointer.
        std::memset(b, 0, sizeof b);
        std::memcpy(b, text.data(), text.size());
        return recording_line_length(b);
    };
    Fmt(b, kRecordingLine, 12.3, -45.6);
    std::string written = b;
    // The trailing space and newline are not counted. For the 20-byte line below, that gives 18.
    EXPECT_EQ(length(written), written.size() - 2);  // up to the end of the second number
    EXPECT_EQ(length(" 12.3\t4.560000e+01 \n"), 18u);
    // Near misses: a time with two decimals, a space instead of the tab, a short mantissa, a
    // three-digit exponent, a capital E, no digit before the point, and a line cut off. Each gives
    // 0.
    for (const char* near :
         {" 12.34\t4.560000e+01 \n", " 12.3 4.560000e+01 \n", " 12.3\t4.56e+01 \n", " 12.3\t4.560000e+012 \n",
          " 12.3\t4.560000E+01 \n", " .3\t4.560000e+01 \n", " 12.3\t4.5600"})
        EXPECT_EQ(length(near), 0u) << near;
}

TEST_F(Viewer, ASmallFileIsDrawnLineByLineWithItsTenths) {
    recording("r.dat", 10);
    auto p = view("r.dat");
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].x.size(), 10u);
    EXPECT_EQ(p[0].x[0], 0.2);
    EXPECT_EQ(p[0].y[9], 10.0);
    EXPECT_EQ(p[0].color, 0x000080);
    EXPECT_FALSE(p[0].refers);
    EXPECT_EQ(seam::Text(psc, PSC_FILE), dir.path("r.dat"));
    EXPECT_EQ(seam::Text(psc, PSC_AUTOSCALE), "1");
    EXPECT_TRUE(seam::XAxis(psc, PSC_GRAPH).autoscale);
    EXPECT_TRUE(seam::YAxis(psc, PSC_GRAPH).autoscale);
    EXPECT_EQ(recording_state().autoscale[0], 1);  // only the control changed
}

TEST_F(Viewer, AFileOfTwoToThreeTimes20000BytesKeepsEveryThirdLine) {
    // 42000 / 20000 + 1 = 3. Each group of three lines gives one point, taken from the group's
    // last line, so the values are 3, 6, …, 2100: 700 points.
    recording("r.dat", 2100, 20);  // 42000 bytes: step 3
    auto p = view("r.dat");
    ASSERT_EQ(p[0].y.size(), 700u);
    EXPECT_EQ(p[0].y[0], 3.0);
    EXPECT_EQ(p[0].y[1], 6.0);
    EXPECT_EQ(p[0].y.back(), 2100.0);
    // 2102 lines are 42040 bytes, still step 3. The two lines after the 700 full groups form no
    // group and give no point.
    recording("r.dat", 2102, 20);  // two lines beyond the last full group are dropped
    p = view("r.dat");
    EXPECT_EQ(p[0].y.size(), 700u);
}

TEST_F(Viewer, AllGroupsReadGive998Points) {
    std::string s;
    for (int i = 1; i <= 1200; ++i) s += std::to_string(i) + " " + std::to_string(i) + "\n";
    // About 10 KB of lines, so the step is 1. Yet only 998 of the 1200 lines become points, so the
    // viewer stops at 998 groups.
    dir.write("short.dat", s);  // under 20000 bytes: step 1
    auto p = view("short.dat");
    ASSERT_EQ(p[0].y.size(), 998u);
    EXPECT_EQ(p[0].y.back(), 998.0);
}

TEST_F(Viewer, TextThatIsNoNumberEndsTheReadingAtItsGroup) {
    // The x on the third line ends the reading, so only the two points before it remain.
    dir.write("t.dat", " 1.0 1\n 2.0 2\n 3.0 x\n 4.0 4\n");
    EXPECT_EQ(view("t.dat")[0].y.size(), 2u);
    // Numbers pair two at a time regardless of line ends: (1,2), (3,4), (5,6). The second point is
    // therefore (3,4).
    dir.write("three.dat", "1 2 3\n4 5 6\n");  // pairs are taken as they come
    auto p = view("three.dat");
    ASSERT_EQ(p[0].y.size(), 3u);
    EXPECT_EQ(p[0].x[1], 3.0);
    EXPECT_EQ(p[0].y[1], 4.0);
}

TEST_F(Viewer, EmptyBinaryAndMissingFilesDrawNothingAndNeverCrash) {
    recording("r.dat", 5);
    // A good file is loaded first, so each later view shows that a load replaces what was drawn,
    // even when it finds nothing.
    view("r.dat");
    dir.write("empty.dat", "");
    auto p = view("empty.dat");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(p[0].y.empty());
    EXPECT_EQ(seam::Text(psc, PSC_FILE), dir.path("empty.dat"));
    std::string bin(70000, '\0');
    for (std::size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<char>((i * 7919) % 256);
    dir.write("bin.dat", bin);
    EXPECT_EQ(view("bin.dat")[0].y.size(), 0u);  // the first group already holds no pair of numbers
    dir.write("long.dat", std::string(3'000'000, '5') + " 1\n 2 3\n");  // one very long line
    EXPECT_EQ(view("long.dat")[0].y.size(), 0u);                        // a number too large for a double is none
    seam::AnswerFileSelect(1, dir.path("gone.dat"));                    // vanished after the dialog
    seam::Commit(psc, PSC_LOAD);
    EXPECT_TRUE(seam::Plots(psc, PSC_GRAPH)[0].y.empty());
}

TEST_F(Viewer, ACancelledDialogChangesNothing) {
    recording("r.dat", 5);
    view("r.dat");
    // A status of 0 is a cancel. The plot and file name from the earlier load stay.
    seam::AnswerFileSelect(0, "");
    seam::Commit(psc, PSC_LOAD);
    auto look = seam::LastFileDialog();  // untitled, "Load", and no new folders
    EXPECT_EQ(look.title, "");
    EXPECT_EQ(look.accept, "Load");
    EXPECT_FALSE(look.newFolder);
    EXPECT_EQ(seam::Plots(psc, PSC_GRAPH)[0].y.size(), 5u);
    EXPECT_EQ(seam::Text(psc, PSC_FILE), dir.path("r.dat"));
}

}  // namespace

namespace {

// The whole file as the plain thinning reads it.
std::vector<std::pair<double, double>> reference(const std::string& path) {
    // These arrays are filled by reference_read and read up to `count` only.
    static double time[kViewerPoints], value[kViewerPoints];
    int h = OpenFile(path.c_str(), 1, 2, 1);
    long long size = 0;
    GetFileInfo(path.c_str(), &size);
    // Uses the viewer's own step rule, size / 20000 + 1, with the plain thinning from
    // viewer_reference.h as the expected result.
    int count = reference_read(h, size / 20000 + 1, time, value);
    // Only a positive handle is closed.
    if (h > 0) CloseFile(h);
    std::vector<std::pair<double, double>> out;
    for (int j = 0; j < count; ++j) out.emplace_back(time[j], value[j]);
    return out;
}

TEST_F(Viewer, ThinningIsExactOnGarbledFilesToo) {
    // A fixed seed makes each round's file the same on every run.
    std::mt19937 rng(11);
    const char* pieces[] = {" 1.5\t2.500000e+00 \n", "7 8\n", " 3.0 x\n", "1e999 2\n", "4 1e-999\n", "-0.0 +5\n",
                            "\t\r\n", ".5 5.\n", "1e 2e+\n", "9 9 9\n", "0e9999 1\n", "1.2.3 4\n", "\x01\x02\n",
                            "123456789012345678901234567890 0.000000000000000000000000000000000001\n",
                            // nearly the recorder's own lines
                            " 12.3\t4.560000e+012 \n", " 12.3\t-4.560000e+01 \n", " 12.34\t4.5e+01 \n",
                            "  12.3\t4.560000e+01\n", " 12.3 4.560000e+01 \n", " 12.3\t4.560000e-99 \n",
                            " 1234567890123456.7\t4.560000e+01 \n", " 12.3\t4.560000E+01 \n"};
    for (int round = 0; round < 12; ++round) {
        std::string s;
        // Sizes up to 70000 bytes give steps 1 to 4.
        std::size_t target = std::uniform_int_distribution<std::size_t>(0, 70000)(rng);
        while (s.size() < target) {
            // Mostly good lines, so the reading goes on long enough to meet the bad ones.
            bool good = std::uniform_int_distribution<int>(0, 30)(rng) > 0;
            s += good ? " 12.3\t4.560000e+01 \n"
                      : pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng)];
        }
        dir.write("g.dat", s);
        auto expected = reference(dir.path("g.dat"));
        auto p = view("g.dat");
        // The counts must agree first. Then each point is compared with ==, since both readings
        // should parse the same bytes to the same doubles.
        ASSERT_EQ(p[0].x.size(), expected.size()) << round;
        for (std::size_t j = 0; j < expected.size(); ++j) {
            ASSERT_EQ(p[0].x[j], expected[j].first) << round << " " << j;
            ASSERT_EQ(p[0].y[j], expected[j].second) << round << " " << j;
        }
    }
}

}  // namespace

namespace {

// A recording's lines as a plain reading of the text gives them; unreadable lines are skipped.
struct Lines {
    // t and v stay paired by index. `unreadable` counts lines that are not blank yet do not start
    // with two numbers.
    std::vector<double> t, v;
    long long unreadable = 0;
};
// Splits on newlines, skips leading spaces and tabs, and ignores blank lines. It then reads two
// numbers with from_chars; whatever follows the second, such as a trailing space or a carriage
// return, is ignored.
Lines plain_reading(const std::string& text) {
    Lines out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const char* p = text.data() + at;
        const char* e = text.data() + end;
        // On a last line without a newline, end + 1 passes the size and ends the loop.
        at = end + 1;
        while (p < e && (*p == ' ' || *p == '\t')) ++p;
        if (p == e) continue;
        double t = 0.0, v = 0.0;
        auto r1 = std::from_chars(p, e, t);
        const char* q = r1.ptr;
        while (q < e && (*q == ' ' || *q == '\t')) ++q;
        // from_chars takes no leading plus sign and reports values out of a double's range as
        // errors, so such lines count as unreadable.
        if (r1.ec != std::errc() || std::from_chars(q, e, v).ec != std::errc()) {
            ++out.unreadable;
            continue;
        }
        out.t.push_back(t);
        out.v.push_back(v);
    }
    return out;
}

// n recorder lines half a second apart from `start` with random values of every size and sign; one spike.
std::string random_recording(std::mt19937& rng, int n, int spikeAt, double spike, double start = 0.0) {
    std::uniform_real_distribution<double> mant(-9.9, 9.9);
    std::uniform_int_distribution<int> exp10(-4, 4);
    std::string s;
    char line[64];
    for (int i = 0; i < n; ++i) {
        // Values are a mantissa in -9.9 to 9.9 times a power of ten from -4 to 4, except on the
        // one spike line.
        double v = i == spikeAt ? spike : mant(rng) * std::pow(10.0, exp10(rng));
        if (i % 97 == 5) v = 0.0;
        // Line i sits at time start + i/2.
        Fmt(line, kRecordingLine, start + i * 0.5, v);
        s += line;
    }
    return s;
}

TEST_F(Viewer, TheBandHoldsEveryValueOfEveryGroupSoASpikeAlwaysShows) {
    std::mt19937 rng(5);
    for (int round = 0; round < 6; ++round) {
        int n = std::uniform_int_distribution<int>(500, 60000)(rng);
        int spikeAt = std::uniform_int_distribution<int>(0, n - 1)(rng);
        std::string text = random_recording(rng, n, spikeAt, round % 2 ? 1e6 : -1e6);
        dir.write("b.dat", text);
        Lines file = plain_reading(text);
        // The same step rule as the viewer's.
        long long step = static_cast<long long>(text.size()) / 20000 + 1;
        auto p = view("b.dat");
        auto bands = seam::Bands(psc, PSC_GRAPH);
        // A band appears only when thinning skips lines, that is, when the step is above 1.
        ASSERT_EQ(bands.size(), step > 1 ? 1u : 0u) << round;
        if (step == 1) continue;
        const auto& b = bands[0];
        ASSERT_EQ(b.x, p[0].x);
        EXPECT_EQ(b.color, 0xC6D2EE);
        for (std::size_t i = 0; i < b.x.size(); ++i) {
            // Group i covers lines i·step through i·step + step − 1. The band's lo and hi must be
            // their least and greatest values.
            auto from = file.v.begin() + static_cast<long>(i * step), to = from + step;
            ASSERT_EQ(b.lo[i], *std::min_element(from, to)) << round << " group " << i;
            ASSERT_EQ(b.hi[i], *std::max_element(from, to)) << round << " group " << i;
        }
        // The spike is checked only when its group lies among the drawn points. Lines after the
        // last drawn group show in no band.
        if (spikeAt / step < static_cast<long long>(b.x.size())) {
            double extreme =
                round % 2 ? *std::max_element(b.hi.begin(), b.hi.end()) : *std::min_element(b.lo.begin(), b.lo.end());
            EXPECT_EQ(extreme, round % 2 ? 1e6 : -1e6) << round;
            auto y = seam::YAxis(psc, PSC_GRAPH);  // the full view takes the band in
            EXPECT_TRUE(y.min <= -1e6 || y.max >= 1e6) << round;
        }
    }
}

TEST_F(Viewer, TheStatisticsMatchAPlainReadingOfEveryLine) {
    std::mt19937 rng(8);
    for (int round = 0; round < 4; ++round) {
        std::string text = random_recording(rng, 30000, 12345, 4e4);
        // Lines of another hand and unreadable ones, one of them where the thinned reading stops.
        text.insert(text.find('\n', 200000) + 1, "7 8\nnot a line\n\n");
        // A carriage return after the second number still reads as a line.
        if (round % 2) text += "1e5 -3.25\r\n";
        // The "x 1" line lands just after byte 20000·(round+1), inside the part the thinned
        // reading covers.
        text.insert(text.find('\n', 20000 * static_cast<std::size_t>(round + 1)) + 1, "x 1\n");
        dir.write("s.dat", text);
        Lines file = plain_reading(text);

        int h = OpenFile(dir.path("s.dat").c_str(), 1, 2, 1);
        static double time[kViewerPoints], value[kViewerPoints], lo[kViewerPoints], hi[kViewerPoints];
        Pass pass;
        long long step = static_cast<long long>(text.size()) / 20000 + 1;
        // read_group takes the thinned points, and read_rest carries the same Pass on to the end
        // of the file. Together their statistics cover every line, not only the sampled ones.
        read_group(h, step, time, value, &pass, lo, hi);
        read_rest(h, step, &pass);
        CloseFile(h);
        FileStats s = pass.stats();
        // `lines` counts readable and unreadable lines alike; blank lines are in neither.
        EXPECT_EQ(s.lines, static_cast<long long>(file.v.size()) + file.unreadable) << round;
        EXPECT_EQ(s.unreadable, file.unreadable) << round;
        EXPECT_EQ(s.first, file.t.front());
        EXPECT_EQ(s.last, file.t.back());
        EXPECT_EQ(s.least, *std::min_element(file.v.begin(), file.v.end()));
        EXPECT_EQ(s.greatest, *std::max_element(file.v.begin(), file.v.end()));
        long double sum = 0.0L;
        for (double v : file.v) sum += v;
        double mean = static_cast<double>(sum / static_cast<long double>(file.v.size()));
        // The mean is checked within a relative 1e-12 of a long double sum.
        EXPECT_NEAR(s.mean, mean, 1e-12 * std::max(1.0, std::fabs(mean))) << round;
        long long indexed = 0;
        for (const IndexEntry& e : pass.index()) indexed += e.lines;
        // Index entries together count every readable line.
        EXPECT_EQ(indexed, static_cast<long long>(file.v.size()));  // the index covers every line
    }
    // The statistics text is checked with P1_MODE set to 2.
    SetCtrlVal(p1, P1_MODE, 2);
    dir.write("small.dat", " 0.5\t1.000000e+00 \n 1.0\t3.000000e+00 \nbad\n 1.5\t-2.500000e+00 \n");
    view("small.dat");
    EXPECT_EQ(seam::Text(psc, PSC_STATS),
              "4 lines, 0.5 s to 1.5 s; least -2.500 mV, greatest 3.000 mV, mean 0.5000 mV; 1 unreadable");
}

class ViewerZoom : public Viewer {
protected:
    void SetUp() override {
        Viewer::SetUp();
        std::mt19937 rng(21);
        text = random_recording(rng, 40000, 30001, 5e5);
        dir.write("z.dat", text);
        file = plain_reading(text);
        // The full view is kept so that a reset can be compared against it. Popups from loading
        // are cleared.
        whole = view("z.dat");
        seam::TakePopups();
    }
    // Zooms to the box from time a to b over the whole y range, as the operator drags it.
    void zoomTo(double a, double b) {
        auto y = seam::YAxis(psc, PSC_GRAPH);
        auto [ax, ay] = seam::GraphPixel(psc, PSC_GRAPH, a, y.max);
        auto [bx, by] = seam::GraphPixel(psc, PSC_GRAPH, b, y.min);
        // The drag is made in pixels, so rounding can shift the range. The range the graph
        // actually shows is read back into `from` and `to`.
        seam::Drag(psc, PSC_GRAPH, ax, ay, bx, by, true);
        GetGraphView(psc, PSC_GRAPH, &from, &to, nullptr, nullptr);
    }
    std::string text;
    Lines file;
    std::vector<seam::PlotInfo> whole;
    double from = 0.0, to = 0.0;
};

TEST_F(ViewerZoom, AZoomReReadsExactlyTheLinesOfTheRangeAndResetViewReturns) {
    zoomTo(10000.0, 10200.0);
    // A zoom turns follow off; resetting the view turns it back on.
    EXPECT_EQ(seam::Text(psc, PSC_FOLLOW), "0");
    std::vector<double> t, v;
    // The expected plot is every line whose time falls in the range, ends included. At two lines a
    // second, that is about 400 lines.
    for (std::size_t i = 0; i < file.t.size(); ++i)
        if (file.t[i] >= from && file.t[i] <= to) {
            t.push_back(file.t[i]);
            v.push_back(file.v[i]);
        }
    ASSERT_GT(t.size(), 300u);
    auto p = seam::Plots(psc, PSC_GRAPH);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].x, t);
    EXPECT_EQ(p[0].y, v);
    EXPECT_TRUE(seam::Bands(psc, PSC_GRAPH).empty());  // every line drawn: no band needed

    zoomTo(2000.0, 17000.0);  // 30000 lines: thinned again, with the band, the spike in it
    p = seam::Plots(psc, PSC_GRAPH);
    auto b = seam::Bands(psc, PSC_GRAPH);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_LE(p[0].x.size(), 999u);
    EXPECT_GT(p[0].x.size(), 900u);
    for (std::size_t j = 0; j < p[0].x.size(); ++j) {
        // Times are i·0.5, so twice the time gives the line index.
        auto i = static_cast<std::size_t>(std::lround(p[0].x[j] * 2));  // the line of that time
        ASSERT_EQ(p[0].y[j], file.v[i]);
        ASSERT_TRUE(p[0].x[j] >= from && p[0].x[j] <= to);
        ASSERT_TRUE(b[0].lo[j] <= p[0].y[j] && p[0].y[j] <= b[0].hi[j]);
    }
    // The spike at 15000.5 lies within 2000 to 17000, so the band's top reaches it.
    EXPECT_EQ(*std::max_element(b[0].hi.begin(), b[0].hi.end()), 5e5);

    seam::Commit(psc, PSC_RESET_VIEW);
    EXPECT_EQ(seam::Text(psc, PSC_FOLLOW), "1");
    p = seam::Plots(psc, PSC_GRAPH);
    EXPECT_EQ(p[0].x, whole[0].x);
    EXPECT_EQ(p[0].y, whole[0].y);
    EXPECT_EQ(seam::Bands(psc, PSC_GRAPH).size(), 1u);
    EXPECT_TRUE(seam::TakePopups().empty());
}

TEST_F(ViewerZoom, ARangeWithoutLinesIsAnEmptyViewAndTheFileIsNeverWritten) {
    auto before = fs::last_write_time(dir.path("z.dat"));
    // The file is made read-only, so any write to it would fail or change its time.
    fs::permissions(dir.path("z.dat"), fs::perms::owner_read | fs::perms::group_read);
    zoomTo(19900.0, 19990.0);
    ASSERT_FALSE(seam::Plots(psc, PSC_GRAPH)[0].x.empty());
    // Twenty steps to the right move the view past the last time, 19999.5, where no line is left.
    for (int i = 0; i < 20; ++i) seam::Key(psc, PSC_GRAPH, "Right");  // beyond the last line
    EXPECT_TRUE(seam::Plots(psc, PSC_GRAPH)[0].x.empty());
    seam::Key(psc, PSC_GRAPH, "Home");
    EXPECT_EQ(seam::Plots(psc, PSC_GRAPH)[0].x, whole[0].x);
    EXPECT_TRUE(seam::TakePopups().empty());
    EXPECT_EQ(dir.read("z.dat"), text);
    EXPECT_EQ(fs::last_write_time(dir.path("z.dat")), before);
    // Owner rights come back.
    fs::permissions(dir.path("z.dat"), fs::perms::owner_all);
}

TEST_F(ViewerZoom, AFileThatChangedSaysSoAndOneThatGrewStillZooms) {
    dir.write("z.dat", text + " 20000.0\t1.000000e+00 \n");  // a recording still running
    zoomTo(5000.0, 5050.0);
    // Fifty seconds hold about 100 lines, so the grown file still zooms.
    EXPECT_GT(seam::Plots(psc, PSC_GRAPH)[0].x.size(), 90u);
    EXPECT_TRUE(seam::TakePopups().empty());

    std::mt19937 rng(3);
    // The file is rewritten larger but with times offset by 0.25. The zoom reports a change in one
    // popup titled "View file" and leaves the plot as it was.
    dir.write("z.dat", random_recording(rng, 40100, 0, 1.0, 0.25));  // rewritten: other times
    ASSERT_GE(fs::file_size(dir.path("z.dat")), text.size());
    auto shown = seam::Plots(psc, PSC_GRAPH);
    zoomTo(100.0, 150.0);
    auto popups = seam::TakePopups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "View file");
    EXPECT_NE(popups[0].text.find("changed"), std::string::npos);
    EXPECT_EQ(seam::Plots(psc, PSC_GRAPH)[0].x, shown[0].x);  // the graph keeps what it had
    dir.write("z.dat", text.substr(0, 1000));                 // cut short: no message again, no crash
    zoomTo(100.0, 150.0);
    EXPECT_TRUE(seam::TakePopups().empty());

    dir.write("z.dat", text);  // loaded again, then cut short
    view("z.dat");
    // After a fresh load, cutting the file short brings the message back. The silent case above
    // follows a change that was already reported.
    dir.write("z.dat", text.substr(0, text.size() / 2));
    seam::TakePopups();
    zoomTo(100.0, 150.0);
    popups = seam::TakePopups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "View file");
}

}  // namespace

namespace {

TEST_F(Viewer, ACloserLookReadsTheFileAsTheFullViewDid) {
    std::string s;  // three numbers a line: the pairs run across the lines
    for (int k = 0; k < 300; ++k)
        s += std::to_string(3 * k + 1) + " " + std::to_string(3 * k + 2) + " " + std::to_string(3 * k + 3) + "\n";
    dir.write("three.dat", s);
    auto whole = view("three.dat");
    // 900 numbers pair into 450 points: (1,2), (3,4), and so on.
    ASSERT_EQ(whole[0].x.size(), 450u);
    // From 100 to 200, the points have odd x from 101 to 199 and y = x + 1.
    seam::ZoomGraph(psc, PSC_GRAPH, 100.0, 200.0);
    auto p = seam::Plots(psc, PSC_GRAPH);
    std::vector<double> t, v;
    for (int x = 101; x <= 199; x += 2) {
        t.push_back(x);
        v.push_back(x + 1);
    }
    EXPECT_EQ(p[0].x, t);
    EXPECT_EQ(p[0].y, v);

    // A stray sign: the scan that meets it fails, the next takes 7 and 8 across the line end.
    dir.write("sign.dat", "+ 7\n 8\n 9 10\n" + std::string(60000, ' ') + "\n");  // step 4
    EXPECT_TRUE(view("sign.dat")[0].x.empty());                                  // the group's last scan found the end
    // The closer look reads from the start of the file. 7 and 8 pair across the line end but fall
    // below 7.5, so only (9, 10) lies in range.
    seam::ZoomGraph(psc, PSC_GRAPH, 7.5, 100.0);
    p = seam::Plots(psc, PSC_GRAPH);
    EXPECT_EQ(p[0].x, std::vector<double>{9.0});
    EXPECT_EQ(p[0].y, std::vector<double>{10.0});
}

}  // namespace
