// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's thinning written out plainly: every line of a group converted into the group's
// slot. The viewer's own reading must give exactly this; the viewer tests and the viewer's
// fuzz target compare with it.
#pragma once

#include "io.h"

inline int reference_read(int file, long long step, double* time, double* value) {
    int r = 0, count = 0, i = 0;
    while (i < 999) {
        for (long long k = 0; k < step; ++k) r = ScanFile(file, "%f %f", &time[i], &value[i]);
        count = i;
        if (r != 2) break;
        ++i;
    }
    return count;
}
