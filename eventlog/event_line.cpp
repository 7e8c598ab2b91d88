// SPDX-License-Identifier: GPL-3.0-or-later
#include "event_line.h"

#include "crypto.h"

#include <cstring>

const char kChainStart[] = "0000000000000000000000000000000000000000000000000000000000000000";

namespace {

bool word(const char* k) {
    if (!k || !*k) return false;
    for (const char* c = k; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || *c == '-' || (*c >= '0' && *c <= '9'))) return false;
    return true;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Returns the full escaped length even when out is null or too small, storing only the bytes that
// fit below size - 1 and writing no terminator itself. A backslash becomes two backslashes, and
// any byte below 0x20 or from 0x7f up becomes \x and two lowercase hex digits (a tab becomes
// \x09). The output therefore holds no tab or newline to confuse the line's fields.
std::size_t event_escape(char* out, std::size_t size, const char* text) {
    std::size_t n = 0;
    auto put = [&](char c) {
        if (out && n + 1 < size) out[n] = c;
        ++n;
    };
    static const char kHex[] = "0123456789abcdef";
    for (const unsigned char* d = reinterpret_cast<const unsigned char*>(text ? text : ""); *d; ++d) {
        if (*d == '\\') {
            put('\\');
            put('\\');
        } else if (*d < 0x20 || *d >= 0x7f) {
            put('\\');
            put('x');
            put(kHex[*d >> 4]);
            put(kHex[*d & 15]);
        } else {
            put(static_cast<char>(*d));
        }
    }
    return n;
}

// Two passes: the first measures with a null buffer, the second fills one byte more than that,
// because put keeps the last byte free; the spare byte is then dropped.
std::string event_escape(const char* text) {
    std::string s(event_escape(nullptr, 0, text) + 1, '\0');
    event_escape(s.data(), s.size(), text);
    s.pop_back();
    return s;
}

// Builds time, tab, kind, tab, escaped details and newline, then a terminator. Returns the length
// without the terminator, or 0 when the terminator would not fit in size.
std::size_t event_line(char* out, std::size_t size, const char* time, const char* kind, const char* details) {
    std::size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < size) out[n] = c;
        ++n;
    };
    for (const char* t = time ? time : ""; *t; ++t) put(*t);
    put('\t');
    // A kind that is not a word is written as "unknown", so event_parse can always read it back.
    for (const char* k = word(kind) ? kind : "unknown"; *k; ++k) put(*k);
    put('\t');
    // Once the buffer is full, the escape gets a null buffer and only counts, so n still grows to
    // the whole length.
    n += event_escape(n < size ? out + n : nullptr, n < size ? size - n : 0, details);
    put('\n');
    if (n + 1 > size) return 0;
    out[n] = '\0';
    return n;
}

// The reverse of event_line: the line must end in a newline and hold exactly two tabs, and time
// and kind must fit their buffers with a terminator. Raw control or non-ASCII bytes and any stray
// backslash make the parse fail.
bool event_parse(const char* line, std::size_t length, char* time, std::size_t timeSize, char* kind,
                 std::size_t kindSize, char* details, std::size_t detailsSize) {
    if (length == 0 || line[length - 1] != '\n') return false;
    const char* end = line + length - 1;
    const char* tab1 = static_cast<const char*>(std::memchr(line, '\t', static_cast<std::size_t>(end - line)));
    if (!tab1) return false;
    const char* tab2 = static_cast<const char*>(std::memchr(tab1 + 1, '\t', static_cast<std::size_t>(end - tab1 - 1)));
    if (!tab2 || std::memchr(tab2 + 1, '\t', static_cast<std::size_t>(end - tab2 - 1))) return false;
    auto copy = [](const char* from, const char* to, char* out, std::size_t size) {
        std::size_t n = static_cast<std::size_t>(to - from);
        if (n + 1 > size) return false;
        std::memcpy(out, from, n);
        out[n] = '\0';
        return true;
    };
    if (!copy(line, tab1, time, timeSize) || !copy(tab1 + 1, tab2, kind, kindSize) || !word(kind)) return false;
    std::size_t n = 0;
    for (const char* d = tab2 + 1; d < end; ++d) {
        char c = *d;
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
        if (c == '\\') {
            if (d + 1 < end && d[1] == '\\') {
                ++d;
            } else if (d + 3 < end && d[1] == 'x' && hex(d[2]) >= 0 && hex(d[3]) >= 0) {
                c = static_cast<char>(hex(d[2]) * 16 + hex(d[3]));
                d += 3;
            } else {
                return false;
            }
        }
        if (n + 1 >= detailsSize) return false;
        details[n++] = c;
    }
    details[n] = '\0';
    return true;
}

// Details are read as space-separated key=value words, and the first match wins. For example, key
// "user" does not match "username=x". A missing key and an empty value both give "".
std::string event_detail(std::string_view details, std::string_view key) {
    for (std::size_t at = 0; at < details.size();) {
        std::size_t end = details.find(' ', at);
        if (end == std::string_view::npos) end = details.size();
        std::string_view d = details.substr(at, end - at);
        if (d.size() > key.size() && d.substr(0, key.size()) == key && d[key.size()] == '=')
            return std::string(d.substr(key.size() + 1));
        at = end + 1;
    }
    return "";
}

long long event_whole(const std::string& value) {
    // Unsigned digits only, at most 15, so stoll cannot overflow. Anything else gives -1.
    if (value.empty() || value.size() > 15 || value.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(value);
}

// Each head is the SHA-256 hex of the previous head followed by the line text, so it depends on
// every line before it.
std::string chain_next(std::string_view previous, std::string_view text) {
    Sha256 s;
    s.add(previous.data(), previous.size());
    s.add(text.data(), text.size());
    return s.hex();
}

bool chain_split(std::string_view line, std::string_view* text, std::string_view* value) {
    constexpr std::string_view kKey = "chain=";
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    // The minimum length counts one separator before "chain=", so at - 1 is always in range.
    if (line.size() < kKey.size() + kSha256Hex + 1) return false;
    const std::size_t at = line.size() - kSha256Hex - kKey.size();
    if (line.substr(at, kKey.size()) != kKey || !IsSha256Hex(line.data() + at + kKey.size(), kSha256Hex)) return false;
    const char before = line[at - 1];
    if (before != ' ' && before != '\t') return false;
    // After the kind's tab the detail stands alone; after other details a space parts it.
    if (text) *text = line.substr(0, before == ' ' ? at - 1 : at);
    if (value) *value = line.substr(at + kKey.size());
    return true;
}

// The inverse of chain_split: a space is added unless the text ends in the kind's tab, so
// splitting this line gives back the same text and value.
std::string chained_line(std::string_view text, std::string_view value) {
    std::string line(text);
    if (line.empty() || line.back() != '\t') line += ' ';
    line += "chain=";
    line += value;
    line += '\n';
    return line;
}
