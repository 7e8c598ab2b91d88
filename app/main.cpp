// SPDX-License-Identifier: GPL-3.0-or-later
// pavro: the operator's front end for the oxygen measuring module. `--headless` runs it with
// no display as a service; every other argument is ignored.
#include "app.h"

#include "ui.h"

#include <cstring>

int main(int argc, char** argv) {
    bool headless = false;
    for (int i = 1; i < argc; ++i) headless = headless || std::strcmp(argv[i], "--headless") == 0;
    if (headless)
        RuntimeInitHeadless(argc, argv, service_popup);
    else
        RuntimeInit(argc, argv);
    service_starten();  // the signals and the supervisor: the program's, never a test's
    starten();
    RunUserInterface();
    return 0;
}
