// SPDX-License-Identifier: GPL-3.0-or-later
// Private to the testing room: what its probes share.
#pragma once

#include "ui_model.h"

namespace seam {

// The control, or the test ends at once with what it asked for.
platform::Control& need(int panel, int ctrl);

}  // namespace seam
