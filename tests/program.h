// SPDX-License-Identifier: GPL-3.0-or-later
// The program run in-process as main runs it: shared by the tests and the fuzz targets. Each
// start begins from the records a new process holds (program_reset), nothing put back by hand.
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

// Runs main's start-up up to the event loop.
inline void start_program() {
    seam::DiscardPanels();
    seam::ResetPopups();
    program_start();
}
