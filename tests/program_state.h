// SPDX-License-Identifier: GPL-3.0-or-later
// The program's process-wide state, put back to a fresh start: shared by the tests and the
// fuzz targets that run the program in-process.
#pragma once

#include "app.h"
#include "config.h"
#include "feed.h"
#include "handles.h"
#include "io.h"
#include "link.h"
#include "live.h"
#include "plant.h"
#include "publish.h"
#include "recorder.h"
#include "testing.h"
#include "ui.h"

#include <cstring>

// Puts every global back to what a new process holds.
inline void reset_globals() {
    recorder_reset();
    link_reset();
    live_reset();
    config_reset();
    publish_stop();
    plant_reset();
    plant_state_reset();
    feed_clear();
}

// Runs main's start-up up to the event loop.
inline void start_program() {
    seam::DiscardPanels();
    seam::ResetPopups();
    reset_globals();
    program_start();
}
