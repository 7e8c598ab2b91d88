// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's read of a file group by group: the last line of each group as its point, every
// line through the pass (least, greatest, index, statistics), the rest of the file after the
// drawn groups, and a long file's stretch of recorder lines read in two halves at once.
#include "viewer.h"

#include "halves.h"
#include "io.h"
#include "reading.h"
#include "recording_line.h"
#include "ui.h"

#include <cmath>

namespace {

constexpr int kGroups = 999;

}  // namespace

// Passes over `count` lines as that many ScanFile(file, "%f %f") calls with no targets would,
// and returns the last one's result; the recorder's own lines are known at once and passed
// over whole, without a call each. With kGather, each line read goes to `pass`.
template <bool kGather>
static int skip_lines(int file, long long count, Pass* pass) {
    int r = 0;
    long long k = 0;
    while (k < count) {
        std::size_t available = 0;
        const char* p = PeekFile(file, 64, &available);
        std::size_t used = 0, n = 0;
        LineBatch batch;  // gathered in locals: the text cannot alias them
        RecordingLineFields f;
        // Within what is shown, with room for the look ahead; at the file's end its zero stops it.
        // Failed samples left out are known one line at a time.
        const bool single = kGather && pass->leaves_out();
        while (p && k < count && (used == 0 || available - used >= 64) &&
               (n = recording_line_length(p + used, kGather ? &f : nullptr))) {
            if constexpr (kGather) {
                if (single)
                    pass->line(f);
                else
                    batch.add(f);
            }
            used += n;
            ++k;
            r = 2;
        }
        if (used) {
            if constexpr (kGather) pass->take(batch);
            SkipFile(file, used);
            continue;
        }
        if constexpr (kGather) {
            double t = 0.0, v = 0.0;
            r = ScanFile(file, "%f %f", &t, &v);
            if (r == 2) pass->value(t, v);
        } else {
            r = ScanFile(file, "%f %f", nullptr, nullptr);
        }
        ++k;
    }
    return r;
}

int read_group(int file, long long step, double* time, double* value) {
    return read_group(file, step, time, value, nullptr, nullptr, nullptr);
}

// The progress of a load at each group: false once the operator cancelled it.
static bool load_goes_on(int file, long long size) {
    long long at = SetFilePtr(file, 0, 1);
    return ProgressStep(size > 0 && at > 0 ? static_cast<double>(at) / static_cast<double>(size) : 0.0);
}

// read_group from group `first` on, the file standing where that group begins.
static int read_group_from(int file, long long step, int first, double* time, double* value, Pass* pass, double* lo,
                      double* hi, long long size) {
    int r = 0, count = 0, i = first;
    while (i < kGroups) {
        if (pass && !load_goes_on(file, size)) return -1;
        // Every line of the group is read; only the last one's numbers are kept, so the others
        // are matched without being converted.
        if (pass) pass->group_begin(SetFilePtr(file, 0, 1), step);
        r = pass ? skip_lines<true>(file, step - 1, pass) : skip_lines<false>(file, step - 1, nullptr);
        r = ScanFile(file, "%f %f", &time[i], &value[i]);
        if (pass) {
            if (r == 2) pass->value(time[i], value[i]);
            if (r == 2 && pass->leaves_out() && failed_sample(*pass->leaves_out(), time[i], value[i]))
                value[i] = std::nan("");  // a gap with a mark, not a reading of 0
            pass->group_end(SetFilePtr(file, 0, 1), &lo[i], &hi[i]);
        }
        count = i;
        if (r != 2) break;
        ++i;
    }
    return count;
}

int read_group(int file, long long step, double* time, double* value, Pass* pass, double* lo, double* hi, long long size) {
    return read_group_from(file, step, 0, time, value, pass, lo, hi, size);
}

bool read_rest(int file, long long step, Pass* pass, long long size) {
    for (;;) {
        if (!load_goes_on(file, size)) return false;
        pass->group_begin(SetFilePtr(file, 0, 1));
        LineRead r = LineRead::Read;
        for (long long k = 0; k < step && (r = next_line(file, pass, nullptr, nullptr)) != LineRead::End;)
            if (r == LineRead::Read) ++k;
        pass->group_end(SetFilePtr(file, 0, 1), nullptr, nullptr);
        if (r == LineRead::End) return true;
    }
}

int read_whole(int file, long long step, double* time, double* value, Pass* pass, double* lo, double* hi,
               long long size, const HalvesPlan& plan) {
    long long group = 0;
    if (file > 0 && size >= plan.minBytes && !pass->leaves_out()) {
        Stretch stretch;
        if (!read_halves(file, size, plan, &stretch)) return -1;
        group = put_together(file, stretch, step, pass, time, value, lo, hi);
        if (group < 0) {  // the file changed meanwhile: read it from the start after all
            *pass = Pass{};
            group = 0;
            SetFilePtr(file, 0, 0);
        }
    }
    int count = kGroups - 1;
    if (group < kGroups) count = read_group_from(file, step, static_cast<int>(group), time, value, pass, lo, hi, size);
    if (count < 0 || file <= 0) return count;
    return read_rest(file, step, pass, size) ? count : -1;
}

int read_whole(int file, long long step, double* time, double* value, Pass* pass, double* lo, double* hi,
               long long size) {
    return read_whole(file, step, time, value, pass, lo, hi, size, HalvesPlan{});
}
