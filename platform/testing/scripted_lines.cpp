// SPDX-License-Identifier: GPL-3.0-or-later
// The serial seam scripted: a port whose far end is a function in the same process.
#include "testing.h"

#include "serial_internal.h"

#include <map>
#include <memory>

namespace {

// A port whose far end is a function: each write's bytes go to it, and what it returns
// arrives after the write, so the flush that follows the write keeps it.
struct AnsweredLine : platform::Line {
    std::function<std::string(const std::string&)> answer;
    std::string pending;   // arrived before the latest write
    std::string incoming;  // the answer to the latest write
    void write(const std::string& bytes) override {
        pending += incoming;
        incoming = answer(bytes);
    }
    void flushIn() override { pending.clear(); }
    int read(char* buffer, int maxCount, int terminator, bool* complete) override {
        pending += incoming;
        incoming.clear();
        int n = 0;
        *complete = platform::take(pending, buffer, maxCount, terminator, n);
        return n;
    }
};
std::map<int, std::unique_ptr<AnsweredLine>> lines;

}  // namespace

namespace seam {

void AnswerPort(int port, std::function<std::string(const std::string& command)> answer) {
    if (!answer) {
        platform::useLine(port, nullptr);
        lines.erase(port);
        return;
    }
    auto line = std::make_unique<AnsweredLine>();
    line->answer = std::move(answer);
    platform::useLine(port, line.get());
    lines[port] = std::move(line);
}

void ForgetPorts() { platform::forgetPorts(); }

}  // namespace seam
