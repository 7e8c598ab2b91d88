// SPDX-License-Identifier: GPL-3.0-or-later
// The real panel file loaded offscreen: start-up state, display modes and module-type layout.
#include "fixture.h"
#include "panel_file.h"

namespace {

using Panels = ProgramTest;

// These are the values the fixture's start leaves before any test acts: main and port panels
// shown, recorder hidden, port field "1", polling off and module type code 1.
TEST_F(Panels, StartUpShowsTheTitledMainPanelAndTheRememberedPort) {
    EXPECT_TRUE(seam::PanelVisible(p1));
    EXPECT_EQ(seam::PanelTitle(p1), "Kelto O2-Messung");
    EXPECT_TRUE(seam::PanelVisible(p4));
    EXPECT_FALSE(seam::PanelVisible(psc));
    EXPECT_EQ(seam::Text(p4, P4_PORT), "1");
    EXPECT_FALSE(live_state().polling);
    EXPECT_EQ(module_settings().typeCode, 1);
    // Module-type digit 1 layout.
    EXPECT_FALSE(seam::Visible(p1, P1_D3));
    EXPECT_FALSE(seam::Visible(p1, P1_UNIT3));
    // A last type digit of 1 puts the flag at 389; the digits 3, 0 and 2 put it at 431, as
    // LayoutFollowsTheModuleTypeDigitBothWays shows.
    EXPECT_EQ(seam::Top(p1, P1_FLAG1), 389);
    EXPECT_TRUE(seam::Visible(p1, P1_U3));
}

// A plain TEST with no fixture, so the settings file exists before start_program reads it. Its
// first field becomes the port (7) and its second the recording interval (2.0). The leading space
// checks that the reader skips it.
TEST(PanelsStart, TheRememberedPortComesFromTheSettingsFile) {
    ProgramDir d;
    d.write("pavro.ini", " 7 2.0 0 1 0.0 5.0 0.0 10.0 Lu_2002\n");
    start_program();
    EXPECT_EQ(seam::Text(p4, P4_PORT), "7");
    EXPECT_EQ(link_state().port, 7);
    EXPECT_EQ(recording_state().interval, 2.0);
}

// What the operator reads in each display mode: the main reading (by size in mode 1), a
// module value, the unit, the label, and the auxiliary values, which no mode changes.
struct Shown {
    // The value given to P1_MODE: 0, 1 or 2 among the cases below.
    int mode;
    // The value written both to the reading and to the module field P1_D2.
    double value;
    const char* reading;  // P1_O2
    const char* module;   // P1_D2
    const char* unit;
    // The label expected on P1_O2: "Oxygen" in modes 0 and 1, "Sensor Voltage" in mode 2.
    const char* label;
};

// Lets gtest name a failing parameter by its mode and value rather than by a dump of its bytes.
void PrintTo(const Shown& c, std::ostream* os) { *os << "mode " << c.mode << " value " << c.value; }

class WhatTheOperatorReads : public ProgramTest, public ::testing::WithParamInterface<Shown> {};

// The order matters. The mode is set and committed first, show_reading_digits then sets the
// precision for the value's size, and only after that is the value written, so the text is
// formatted with that precision.
TEST_P(WhatTheOperatorReads, InEveryModeAndAtEverySizeStep) {
    const Shown& c = GetParam();
    SetCtrlVal(p1, P1_MODE, c.mode);
    seam::Commit(p1, P1_MODE);
    SetCtrlVal(p1, P1_D2, c.value);
    show_reading_digits(c.value);
    SetCtrlVal(p1, P1_O2, c.value);
    // The auxiliary fields receive the same 24.567 in every mode, and each case expects "24.57":
    // two digits that no mode changes.
    for (int aux : {P1_U1, P1_U3, P1_U5, P1_U6}) SetCtrlVal(p1, aux, 24.567);
    EXPECT_EQ(seam::Text(p1, P1_O2), c.reading);
    EXPECT_EQ(seam::Text(p1, P1_D2), c.module);
    for (int box : {P1_UNIT1, P1_UNIT2, P1_UNIT3, P1_UNIT4}) EXPECT_EQ(seam::TextBoxLine(p1, box, 0), c.unit);
    EXPECT_EQ(seam::Label(p1, P1_O2), c.label);
    for (int aux : {P1_U1, P1_U3, P1_U5, P1_U6}) EXPECT_EQ(seam::Text(p1, aux), "24.57");
}

// Worked cases. Mode 0 shows four significant digits in scientific form: 12.34 gives "1.234e+01".
// Mode 1 takes its digits from the value's size: 99.96 lies below 100, so it gets one digit and
// rounds to "100.0", while the module field shows "100". Mode 2 shows one decimal place, the
// padded unit "mV      " and the label "Sensor Voltage".
INSTANTIATE_TEST_SUITE_P(
    Modes, WhatTheOperatorReads,
    ::testing::Values(Shown{0, 12.34, "1.234e+01", "1.234e+01", "ppm", "Oxygen"},
                      Shown{0, 0.000123, "1.230e-04", "1.230e-04", "ppm", "Oxygen"},
                      Shown{0, -5.0, "-5.000e+00", "-5.000e+00", "ppm", "Oxygen"},
                      Shown{1, 250.4, "250", "250", "ppm", "Oxygen"}, Shown{1, 100.0, "100", "100", "ppm", "Oxygen"},
                      Shown{1, 99.96, "100.0", "100", "ppm", "Oxygen"},  // below 100: one digit
                      Shown{1, 10.0, "10.0", "10", "ppm", "Oxygen"}, Shown{1, 9.996, "10.00", "10", "ppm", "Oxygen"},
                      Shown{1, 1.0, "1.00", "1", "ppm", "Oxygen"}, Shown{1, 0.9996, "1.000", "1", "ppm", "Oxygen"},
                      Shown{1, 0.0, "0.000", "0", "ppm", "Oxygen"}, Shown{1, -5.0, "-5.000", "-5", "ppm", "Oxygen"},
                      Shown{2, 250.26, "250.3", "250.3", "mV      ", "Sensor Voltage"},
                      Shown{2, -12.34, "-12.3", "-12.3", "mV      ", "Sensor Voltage"}));

// Each pair holds a reading and the precision expected for it: 0 from 100 up, 1 from 10, 2 from 1,
// and 3 below 1, which includes 0 and negative values. P1_D1 stays at 0 throughout.
TEST_F(Panels, ModeOneTakesItsDigitsFromTheSizeOfTheReading) {
    const std::pair<double, int> cases[] = {{250, 0}, {100.0, 0}, {99.5, 1}, {10.0, 1}, {9.99, 2},
                                            {1.0, 2}, {0.5, 3},   {0, 3},    {-5, 3}};
    SetCtrlVal(p1, P1_MODE, 1);
    apply_display_mode();
    for (auto [r, p] : cases) {
        show_reading_digits(r);
        EXPECT_EQ(seam::Precision(p1, P1_O2), p) << r;
        EXPECT_EQ(seam::Precision(p1, P1_D1), 0);
    }
    show_reading_digits(9.99);
    SetCtrlVal(p1, P1_O2, 9.99);
    EXPECT_EQ(seam::Text(p1, P1_O2), "9.99");
    // A value beyond any field's width in fixed point is shown in scientific form.
    SetCtrlVal(p1, P1_O2, -1e308);
    EXPECT_EQ(seam::Text(p1, P1_O2), "-1.000e+308");
    SetCtrlVal(p1, P1_O2, 123456789.0);
    EXPECT_EQ(seam::Text(p1, P1_O2), "123456789.00");
    // Outside mode 1 the same 0.5 no longer picks the precision: mode 0 gives 3 and mode 2 gives
    // 1.
    for (int mode : {0, 2}) {
        SetCtrlVal(p1, P1_MODE, mode);
        apply_display_mode();
        show_reading_digits(0.5);
        EXPECT_EQ(seam::Precision(p1, P1_O2), mode == 0 ? 3 : 1);
    }
}

// The layout follows the code's last digit as C's % gives it. Codes 1, 21 and 31 hide D3 and show
// U3. Codes 3 and 13 do the reverse. Zero, the digit 2 and negative codes show both: -1 % 10 is
// -1, not 1, and -13 % 10 is -3, not 3. The final case returns to code 1 to prove the layout
// changes back.
TEST_F(Panels, LayoutFollowsTheModuleTypeDigitBothWays) {
    struct {
        int code;
        bool d3, u3;
        int flag1top;
    } cases[] = {{1, false, true, 389},  {21, false, true, 389}, {31, false, true, 389}, {3, true, false, 431},
                 {13, true, false, 431}, {0, true, true, 431},   {2, true, true, 431},   {10, true, true, 431},
                 {-1, true, true, 431},  {-13, true, true, 431}, {1, false, true, 389}};
    for (auto c : cases) {
        layout_for_module(c.code);
        EXPECT_EQ(seam::Visible(p1, P1_D3), c.d3) << c.code;
        EXPECT_EQ(seam::Visible(p1, P1_UNIT3), c.d3) << c.code;
        EXPECT_EQ(seam::Visible(p1, P1_U3), c.u3) << c.code;
        EXPECT_EQ(seam::Top(p1, P1_FLAG1), c.flag1top) << c.code;
    }
}

// Every control on the three panels except the two timers must have an accessible name. The name
// must also differ from the control's constant name, so falling back to the identifier does not
// count as a name.
TEST_F(Panels, EveryControlHasANameAScreenReaderCanAnnounce) {
    for (int p : {p1, p4, psc})
        for (auto [id, name] : seam::Controls(p)) {
            if (name == "P1_TIMER" || name == "PSC_TIMER") continue;
            EXPECT_FALSE(seam::AccessibleName(p, id).empty()) << name;
            EXPECT_NE(seam::AccessibleName(p, id), name) << name;
        }
}

// EXPECT_EXIT runs the typing in a child process, which must exit with code 0 after printing both
// the device error and the scripted popup on stderr. "(.|\n)*" lets the match span lines, because
// '.' does not match a newline. The parent then checks the shared folder: the port that failed was
// never saved.
TEST_F(Panels, EnterInThePortFieldConfirmsThePortAndAPortThatWillNotOpenEndsTheProgram) {
    // Port 96 is /dev/ttyACM31, which no machine here has.
    EXPECT_EXIT(seam::Type(p4, P4_PORT, "96"), ::testing::ExitedWithCode(0),
                "cannot open serial device /dev/ttyACM31(.|\n)*popup: \"\" \"COM-PORT kann nicht geoeffnet werden !\"");
    EXPECT_FALSE(fs::exists(dir.path("pavro.ini")));
}

// P1's interval field starts at 1.0. "0,5" shows that a comma is read as the decimal point. Each
// refused entry keeps the last accepted value, 0.50, and puts the refusal in the accessible
// description. The allowed range is 0 to 86400, "inf" counts as not a number, and surrounding
// spaces and a leading '+' are accepted.
TEST_F(Panels, ANumericControlNeverTurnsTextItCannotReadIntoAValue) {
    show_recorder(m1, MENUBAR_RECORDER_SHOW, nullptr, p1);
    SetCtrlVal(psc, PSC_INTERVAL, 1.0);
    struct Case {
        const char* typed;
        const char* shown;
        const char* said;  // the refusal, "" when taken
    };
    for (Case c : {Case{"0,5", "0.50", ""}, Case{"abc", "0.50", "\u201cabc\u201d refused: not a number; 0.50 kept"},
                   Case{"-5", "0.50", "\u201c-5\u201d refused: not from 0 to 86400; 0.50 kept"},
                   Case{"2.5x", "0.50", "\u201c2.5x\u201d refused: not a number; 0.50 kept"},
                   Case{"inf", "0.50", "\u201cinf\u201d refused: not a number; 0.50 kept"}, Case{" +2.25 ", "2.25", ""}}) {
        seam::Type(psc, PSC_INTERVAL, c.typed);
        EXPECT_EQ(seam::Text(psc, PSC_INTERVAL), c.shown) << c.typed;
        EXPECT_EQ(seam::AccessibleDescription(psc, PSC_INTERVAL), c.said) << c.typed;
        // The tooltip is checked only for refusals; an accepted entry expects an empty
        // description.
        if (*c.said) {
            EXPECT_EQ(seam::ToolTip(psc, PSC_INTERVAL), c.said) << c.typed;
        }
    }
    // Refused text in the port field confirms nothing: Enter presses no button.
    seam::Type(p4, P4_PORT, "1a");
    EXPECT_TRUE(seam::PanelVisible(p4));
    EXPECT_EQ(seam::Text(p4, P4_PORT), "1");
    EXPECT_FALSE(live_state().polling);
}

// Each control is rendered to an image with focus and then without it. If the two files' bytes are
// equal, no focus indicator was painted. The files are overwritten on each pass.
TEST_F(Panels, KeyboardFocusIsSeenOnTheSaveButtonAndTheChart) {
    show_recorder(m1, MENUBAR_RECORDER_SHOW, nullptr, p1);
    for (auto [panel, ctrl] : {std::pair{p1, P1_SAVE}, std::pair{psc, PSC_GRAPH}, std::pair{p1, P1_GO}}) {
        ASSERT_TRUE(seam::SaveControlImage(panel, ctrl, dir.path("focused.png"), true)) << ctrl;
        ASSERT_TRUE(seam::SaveControlImage(panel, ctrl, dir.path("plain.png"), false)) << ctrl;
        EXPECT_NE(dir.read("focused.png"), dir.read("plain.png")) << "focus not painted on control " << ctrl;
    }
}

// Recorder lamps describe both their state and their colour, while P1_BUSY and PSC_FOLLOW say only
// "on" or "off". show_running(true) swaps the run and idle lamps.
TEST_F(Panels, LampsTellTheirStateToAssistiveTechnology) {
    show_recorder(m1, MENUBAR_RECORDER_SHOW, nullptr, p1);
    EXPECT_EQ(seam::AccessibleDescription(psc, PSC_RUN_INDICATOR), "off (grey)");
    EXPECT_EQ(seam::AccessibleDescription(psc, PSC_IDLE_INDICATOR), "on (dark green)");
    EXPECT_EQ(seam::AccessibleDescription(p1, P1_BUSY), "off");
    EXPECT_EQ(seam::AccessibleDescription(psc, PSC_FOLLOW), "on");
    show_running(true);
    EXPECT_EQ(seam::AccessibleDescription(psc, PSC_RUN_INDICATOR), "on (dark red)");
    EXPECT_EQ(seam::AccessibleDescription(psc, PSC_IDLE_INDICATOR), "off (grey)");
    SetCtrlVal(p1, P1_BUSY, 1);
    EXPECT_EQ(seam::AccessibleDescription(p1, P1_BUSY), "on");
}

// At both panel sizes the alarm text is longer than its plate. rfind(main, 0) == 0 is a
// starts-with test: the shown text keeps the main words and is shorter than the full text. The
// full text remains in the tooltip and the accessible description.
TEST_F(Panels, TheAlarmLineKeepsItsMainWordsAndLosesOnlyTheExplanation) {
    const std::string main = "NO READING for 10 s since 14:12:31";
    const std::string text =
        main + ": the module answers, but not with a reading, on /dev/serial/by-id/usb-FTDI_FT232R_A50285BI (acknowledged)";
    SetCtrlAttribute(p1, P1_ALARM, ATTR_LABEL_TEXT, text.c_str());
    SetCtrlAttribute(p1, P1_ALARM, ATTR_VISIBLE, 1);
    for (auto [w, h] : {std::pair{820, 588}, std::pair{800, 600}}) {
        seam::ResizePanel(p1, w, h);
        std::string shown = seam::PlateText(p1, P1_ALARM);
        EXPECT_EQ(shown.rfind(main, 0), 0u) << w << ": " << shown;
        EXPECT_LT(shown.size(), text.size()) << w;
        EXPECT_EQ(seam::ToolTip(p1, P1_ALARM), text) << w;
        EXPECT_EQ(seam::AccessibleDescription(p1, P1_ALARM), text) << w;
    }
}

// For each title and text pair shown by a popup, the box must be at least 140 wider than the width
// PopupWidths gives for the words.
TEST_F(Panels, APopupIsWideEnoughForItsTitle) {
    for (auto [title, text] : {std::pair{"CALIBRATION", "Reset Zero Point ?"}, std::pair{"Calibration", " ERROR !"},
                               std::pair{"File already exists !", "Do you want to overwrite it ?"}}) {
        auto [box, words] = seam::PopupWidths(title, text);
        EXPECT_GE(box, words + 140) << title;
    }
}

// Each death test passes a value of a type the control does not hold: an int for the double P1_O2,
// an unsigned char and an int for the two other controls. The program must end with the control's
// name in its message.
TEST_F(Panels, AValueOfTheWrongTypeFailsLoudly) {
    EXPECT_DEATH(SetCtrlVal(p1, P1_O2, 1), "P1_O2");
    unsigned char b;
    EXPECT_DEATH(GetCtrlVal(p4, P4_PORT, &b), "P4_PORT");
    int i;
    EXPECT_DEATH(GetCtrlVal(p1, P1_MODE, &i), "P1_MODE");
}

// readPanel parses the built panel file into a PanelSpec without creating any widget. The file is
// read in binary form and handed over as a QByteArray. P1_MODE's three items match the three
// display modes.
TEST(PanelFileReader, DescribesThePanelsWithoutMakingAWidget) {
    std::ifstream f(fs::path(PAVRO_BIN_DIR) / "pavro_5.uir", std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    platform::LoadContext ctx{QStringLiteral("pavro_5.uir"), {}};
    platform::PanelSpec main;
    platform::readPanel(QByteArray::fromStdString(text.str()), P1, ctx, main);
    EXPECT_EQ(main.callback, QStringLiteral("schluss"));
    EXPECT_TRUE(main.hasMenuBar);
    // Returns a pointer into main.controls, which stays valid only while main is not changed; it
    // returns nullptr for an unknown id.
    auto find = [&](int id) -> const platform::ControlSpec* {
        for (auto& c : main.controls)
            if (c.model.id == id) return &c;
        return nullptr;
    };
    ASSERT_NE(find(P1_O2), nullptr);
    EXPECT_EQ(find(P1_O2)->model.type, platform::DataType::Double);
    ASSERT_NE(find(P1_MODE), nullptr);
    EXPECT_EQ(find(P1_MODE)->model.items.size(), 3u);
    EXPECT_EQ(find(P1_TIMER)->callback, QStringLiteral("timer1"));
    // A repeated control number is the reader's own finding, before any callback is bound.
    platform::PanelSpec bad;
    platform::LoadContext badCtx{QStringLiteral("x.uir"), {}};
    // Two controls share id 2. readPanel must throw LoadFailure with this exact text, and if it
    // returns normally, ADD_FAILURE marks the test failed.
    QByteArray repeated =
        R"({"panels":[{"resource":1,"name":"P","controls":[{"id":2,"kind":"led"},{"id":2,"kind":"led"}]}]})";
    try {
        platform::readPanel(repeated, 1, badCtx, bad);
        ADD_FAILURE() << "a repeated control number was read";
    } catch (const platform::LoadFailure& e) {
        EXPECT_EQ(e.problem.toStdString(), "panel P: control number 2 invalid or repeated");
    }
}

// Has only its own folder and no ProgramTest, so no program is started before a case writes its
// panel file.
class PanelFileErrors : public ::testing::Test {
protected:
    ProgramDir dir;
};

TEST_F(PanelFileErrors, AMissingMalformedOrMiswiredFileEndsTheProgramWithAMessage) {
    // Pairs of file content and the message expected. Empty content means the file is deleted, and
    // the expected message is then only the file's name.
    const std::pair<std::string, std::string> cases[] = {
        {"", "pavro_5.uir"},
        {"{ \"panels\": [ {", "not valid JSON"},
        {"{ \"panels\": [] }", "no panel with resource number 1"},
        {R"({"panels":[{"resource":1,"name":"P1","callback":"nosuch","controls":[]}]})", "unknown callback 'nosuch'"},
        {R"({"panels":[{"resource":1,"name":"P1","controls":[{"id":2,"name":"X","kind":"dial"}]}]})",
         "unknown control kind 'dial'"},
    };
    for (auto& [content, message] : cases) {
        if (content.empty())
            fs::remove(dir.path("pavro_5.uir"));
        else
            dir.write("pavro_5.uir", content);
        // start_program must exit with code 2 and print the message on stderr, matched as a regex.
        EXPECT_EXIT(start_program(), ::testing::ExitedWithCode(2), message);
        // The same problem without ending the process, for the fuzzer.
        std::string problem;
        EXPECT_EQ(seam::TryLoadPanel(0, dir.path("pavro_5.uir"), P1, &problem), -1);
        EXPECT_NE(problem.find(content.empty() ? std::string() : message), std::string::npos) << problem;
        EXPECT_FALSE(problem.empty());
    }
}

}  // namespace
