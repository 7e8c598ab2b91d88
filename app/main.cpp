// SPDX-License-Identifier: GPL-3.0-or-later
// pavro: the operator's front end for the oxygen measuring module. `--headless` runs it with
// no display as a service; `--help` and `--version` answer without any window system.
#include "app.h"

#include "audit.h"

#include "ui.h"

#include <cstdio>

int main(int argc, char** argv) {
    const CommandLine c = command_line(argc, argv);
    if (c.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (c.version) {
        std::printf("pavro %s\n", PAVRO_VERSION);
        return 0;
    }
    if (!c.unknown.empty()) {
        std::fprintf(stderr, "pavro: unknown option %s\n\n%s", c.unknown.c_str(), kUsage);
        return 2;
    }
    if (!c.wrong.empty()) {
        std::fprintf(stderr, "pavro: %s\n\n%s", c.wrong.c_str(), kUsage);
        return 2;
    }
    if (c.report) return report_command(c, argc, argv);
    if (c.setPin) {
        RuntimeInitConsole(argc, argv);
        return audit_set_pin_on_terminal();
    }
    if (c.headless)
        RuntimeInitHeadless(argc, argv, service_popup);
    else
        RuntimeInit(argc, argv);
    service_start();  // the signals and the supervisor: the program's, never a test's
    program_start();
    RunUserInterface();
    return 0;
}
