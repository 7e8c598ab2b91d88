// SPDX-License-Identifier: GPL-3.0-or-later
// The event log's line, TIME<TAB>KIND<TAB>DETAILS, and its chain: each line ends with the detail
// chain=<64 hex digits>, the SHA-256 of the chain value of the line before it and of this line's
// text before that detail, so a line changed, inserted, removed or moved breaks the chain from
// there on. Pure: the program writes these lines, pavro-verify reads them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The chain value the very first line follows: 64 zeros.
extern const char kChainStart[];

// `text` with every control character, non-ASCII byte and backslash escaped (\x07, \\): into
// `out` (as much as fits with its zero) returning the whole length, or as a string.
std::size_t event_escape(char* out, std::size_t size, const char* text);
std::string event_escape(const char* text);
// The line of one event (with its line end) into `out`; returns its length, 0 when it does not
// fit. A kind that is no lower-case word is written as "unknown".
std::size_t event_line(char* out, std::size_t size, const char* time, const char* kind, const char* details);
// The event a line holds, details unescaped; false for a line of another form.
bool event_parse(const char* line, std::size_t length, char* time, std::size_t timeSize, char* kind,
                 std::size_t kindSize, char* details, std::size_t detailsSize);

// The value of the detail `key=` among space-separated details, "" when it is not there; and
// such a value as a whole number (-1 when it is none).
std::string event_detail(std::string_view details, std::string_view key);
long long event_whole(const std::string& value);
// The chain value of a line with `text` (its text before the chain detail) after `previous`.
std::string chain_next(std::string_view previous, std::string_view text);
// A line (with or without its line end) parted into its text before the chain detail and the
// chain value; false when it ends with no chain detail.
bool chain_split(std::string_view line, std::string_view* text, std::string_view* value);
// The line `text` followed by its chain detail `value` and the line end.
std::string chained_line(std::string_view text, std::string_view value);
