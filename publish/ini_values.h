// SPDX-License-Identifier: GPL-3.0-or-later
// Private to publish/: the values of pavro-watch.ini's groups as its readers take them.
#pragma once

#include <charconv>
#include <cstring>

// "true" or "1", "false" or "0"; false for anything else, `v` untouched.
inline bool ini_flag(const char* t, bool* v) {
    if (!std::strcmp(t, "true") || !std::strcmp(t, "1")) return *v = true, true;
    if (!std::strcmp(t, "false") || !std::strcmp(t, "0")) return *v = false, true;
    return false;
}

// A whole number from lo to hi and nothing after it; false otherwise, `v` untouched.
inline bool ini_whole(const char* t, int lo, int hi, int* v) {
    int n = 0;
    auto [p, ec] = std::from_chars(t, t + std::strlen(t), n);
    if (ec != std::errc() || *p != '\0' || n < lo || n > hi) return false;
    *v = n;
    return true;
}
