// SPDX-License-Identifier: GPL-3.0-or-later
// The floor's one record, written by this floor's files only (the sampler and the main panel);
// every other floor reads it through live_state().
#pragma once

#include "sampler.h"

extern LiveState live;
