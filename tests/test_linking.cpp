// SPDX-License-Identifier: GPL-3.0-or-later
// Each program loads only the libraries of the outside things it touches: the simulator and the
// port lister stay usable on a box with no desktop, no sound and no broker library.
#include "process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string loaded(const char* program) {
    return commandOutput("ldd " + std::string(PAVRO_BIN_DIR) + "/" + program + " 2>&1");
}

const char* const kDesktopLibraries[] = {"libQt6Widgets", "libQt6Gui", "libQt6Multimedia", "libQt6DBus",
                                         "libdbus-1", "libQt6Svg", "libQCustomPlot", "libmosquitto", "libpulse"};

TEST(Linking, TheSimulatorThePortListerAndTheVerifierLoadNoScreenDesktopOrBrokerLibrary) {
    for (const char* program : {"pavro-sim", "pavro-ports", "pavro-verify"}) {
        std::string libs = loaded(program);
        ASSERT_NE(libs.find("libc.so"), std::string::npos) << program << ": " << libs;
        for (const char* lib : kDesktopLibraries) EXPECT_EQ(libs.find(lib), std::string::npos) << program << " loads " << lib;
    }
    EXPECT_EQ(loaded("pavro-sim").find("libQt6"), std::string::npos) << "the simulator needs no Qt";
}

TEST(Linking, TheProgramLoadsTheLibrariesOfEveryRoomItUses) {
    std::string libs = loaded("pavro");
    for (const char* lib : {"libQt6Widgets", "libQt6SerialPort", "libQt6Multimedia", "libQt6DBus", "libQCustomPlot",
                            "libmosquitto"})
        EXPECT_NE(libs.find(lib), std::string::npos) << "pavro lacks " << lib;
}

}  // namespace
