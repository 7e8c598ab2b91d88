// SPDX-License-Identifier: GPL-3.0-or-later
// The run-time started: the console's part, the graph made known to the screen, the screen;
// headless, with nobody at the screen and no desktop. The one place that knows every room.
#include "desktop_internal.h"
#include "graph_internal.h"
#include "screen_internal.h"
#include "ui.h"
#include "ui_model.h"

#include <QByteArray>
#include <QtGlobal>

namespace {

bool headless = false;

}  // namespace

int RuntimeInit(int& argc, char** argv) {
    RuntimeInitConsole(argc, argv);
    platform::useGraphKind(&platform::graphControls());
    platform::startScreen(argc, argv);
    return 0;
}

int RuntimeInitHeadless(int& argc, char** argv, PopupTold told) {
    // No display server is asked for: the offscreen platform draws the panels nowhere.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    headless = true;
    RuntimeInit(argc, argv);
    platform::setUnseen();
    platform::answerUnattended(told);
    platform::quietDesktop();
    return 0;
}

bool RuntimeHeadless() { return headless; }
