// SPDX-License-Identifier: GPL-3.0-or-later
// The run-time started: the console's part, the graph made known to the screen, the screen.
// The one place that knows every room of the program's window.
#include "graph_internal.h"
#include "ui.h"
#include "ui_model.h"

int RuntimeInit(int& argc, char** argv) {
    RuntimeInitConsole(argc, argv);
    platform::useGraphKind(&platform::graphControls());
    platform::startScreen(argc, argv);
    return 0;
}
