// SPDX-License-Identifier: GPL-3.0-or-later
// The manual pages in step with the programs: every option a program's --help lists is in its
// manual page, and the page names none the program lacks.
#include "process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// Collects the distinct long options in a text as a sorted set, so the order and repetition of
// options in --help or in the page play no part in the comparison. The troff escape \- is turned
// into a plain hyphen first; otherwise a page's "\-\-port" would match nothing. A bare "--" is
// skipped because a lowercase letter must follow it.
std::set<std::string> options(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");  // troff's hyphen
    std::set<std::string> out;
    std::regex option(R"(--[a-z][a-z-]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        out.insert(it->str());
    return out;
}

// An unreadable or missing page leaves the stream failed and gives an empty string, so its option
// set is empty and the equality below fails for that program.
std::string page(const std::string& name) {
    std::ifstream f(std::string(PAVRO_SOURCE_DIR) + "/packaging/man/" + name + ".1");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Manuals, ListTheOptionsTheirProgramsListAndNoOther) {
    for (const char* program : {"pavro-sim", "pavro-ports", "pavro-verify"}) {
        std::set<std::string> help = options(commandOutput(std::string(PAVRO_BIN_DIR) + "/" + program + " --help 2>&1"));
        std::set<std::string> manual = options(page(program));
        // Without this check, a program that cannot run would print no options, and an empty set
        // would equal an empty page.
        EXPECT_FALSE(help.empty()) << program;
        EXPECT_EQ(manual, help) << program;
    }
}

TEST(Manuals, RenderWithoutWarnings) {
    for (const char* name : {"pavro", "pavro-sim", "pavro-ports", "pavro-verify"}) {
        std::string path = std::string(PAVRO_SOURCE_DIR) + "/packaging/man/" + name + ".1";
        // The redirections take effect left to right: stderr goes to the captured pipe first, then
        // stdout goes to /dev/null, so only man's warnings are collected. The second call checks
        // that the page rendered at all.
        std::string said = commandOutput("man -l --warnings -E UTF-8 " + path + " 2>&1 >/dev/null");
        EXPECT_EQ(said, "") << name;
        EXPECT_NE(commandOutput("man -l -E UTF-8 " + path + " 2>/dev/null").find("SYNOPSIS"), std::string::npos) << name;
    }
}

}  // namespace
