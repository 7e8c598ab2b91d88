// SPDX-License-Identifier: GPL-3.0-or-later
// The recording info's JSON: written at a recording's start, at each interval change and at
// its stop; read by the viewer, which trusts nothing in it it has not checked.
#include "info.h"

#include "crypto.h"
#include "feed.h"
#include "io.h"
#include "json.h"

#include <cmath>
#include <cstring>

namespace {

// The most info_read lets JsonReadFile take for one info file.
constexpr std::size_t kInfoLimit = 1 << 20;  // [bytes] an info is a few hundred
// The upper bound for whole numbers and times read back. Beyond 2^53 a double cannot hold every
// integer, so the whole-number check and the cast to long long would no longer be exact.
constexpr double kLargest = 9007199254740992.0;  // 2^53: integers beyond are not exact

// Sets the reason and returns false, so a caller can refuse in a single return statement.
bool refuse(std::string* why, const std::string& reason) {
    *why = reason;
    return false;
}

// Unknown values (a moduleType or settingsWord of -1) are written as null. The nullable read in
// whole() turns null back into -1, so the value survives a write and a read.
Json whole_or_null(long long v, bool known) { return known ? Json::of(static_cast<double>(v)) : Json(); }

// A whole number of [lo, hi] at `key`; `nullable` takes null as -1.
bool whole(const Json& o, const char* key, double lo, double hi, long long* out, bool nullable, std::string* why) {
    // A missing key gives a null pointer here. Null is taken only when nullable; otherwise it
    // fails below as no Number.
    const Json* v = o.get(key);
    if (nullable && v && v->kind == Json::Null) {
        *out = -1;
        return true;
    }
    // The negated range test also refuses NaN, and the floor test refuses fractions. For example,
    // "display_mode": 2.5 fails the floor test, and 3 fails the range [0, 2].
    if (!v || v->kind != Json::Number || !(v->number >= lo && v->number <= hi) || std::floor(v->number) != v->number) {
        *why = std::string("\"") + key + "\" is missing or no whole number in range";
        return false;
    }
    *out = static_cast<long long>(v->number);
    return true;
}

bool interval(const Json* v, double* out) {
    // Accepts 0 to 86400 s inclusive, and NaN fails the negated test. No reason is set here; each
    // caller supplies its own.
    if (!v || v->kind != Json::Number || !(v->number >= 0.0 && v->number <= 86400.0)) return false;
    *out = v->number;
    return true;
}

// A time of the recording file [s]: a number from 0.
bool time_s(const Json& v) { return v.kind == Json::Number && v.number >= 0.0 && v.number <= kLargest; }

bool text(const Json& o, const char* key, std::string* out, bool required, std::string* why) {
    // An optional key that is absent leaves *out as it was, so "device" keeps its default. A key
    // that is present but not a string fails even when optional.
    const Json* v = o.get(key);
    if (!v && !required) return true;
    if (!v || v->kind != Json::String) {
        *why = std::string("\"") + key + "\" is missing or no text";
        return false;
    }
    *out = v->text;
    return true;
}

// An optional seal: "sha256" of 64 lower-case hex digits with, where asked, its "bytes".
bool seal(const Json& o, std::string* sha256, long long* bytes, std::string* why) {
    // Cleared first, so an absent "sha256" leaves "", which the rest of the code reads as no seal.
    // "bytes" is read only when a seal is present.
    sha256->clear();
    if (!o.get("sha256")) return true;
    if (!text(o, "sha256", sha256, true, why)) return false;
    if (!IsSha256Hex(sha256->data(), sha256->size())) {
        sha256->clear();
        *why = "\"sha256\" is no SHA-256";
        return false;
    }
    // A null `bytes` skips "bytes", as for the top-level seal, whose "bytes" from_json reads on
    // its own.
    return !bytes || whole(o, "bytes", 0, kLargest, bytes, false, why);
}

}  // namespace

bool info_path(const char* dataPath, char* infoPath) {
    // The sum must stay below kMaxPathname so the terminator fits; "rec.txt" becomes
    // "rec.txt.json". infoPath must hold kMaxPathname chars.
    if (!dataPath || !*dataPath || std::strlen(dataPath) + std::strlen(kInfoSuffix) >= kMaxPathname) return false;
    std::strcpy(infoPath, dataPath);
    std::strcat(infoPath, kInfoSuffix);
    return true;
}

// Mirrors from_json. The optional sections (interruptions, limits, lines_lost, the end fields) are
// written only when present, since the reader takes their absence as empty or not ended.
static Json info_json(const RecordingInfo& r) {
    Json o = Json::object();
    o.set("format", Json::of(static_cast<double>(r.format)));
    o.set("start", Json::of(r.start));
    o.set("start_unix_ms", Json::of(static_cast<double>(r.startUnixMs)));
    // An unknown unit is written as null, which from_json maps back to kFeedUnknown.
    o.set("unit", r.unit == kFeedUnknown ? Json() : Json::of(unit_name(r.unit)));
    o.set("display_mode", Json::of(static_cast<double>(r.displayMode)));
    o.set("interval_s", Json::of(r.interval_s));
    Json changes = Json::array();
    for (const IntervalChange& c : r.changes)
        changes.items.push_back(Json::object()
                                    .set("sample", Json::of(static_cast<double>(c.sample)))
                                    .set("interval_s", Json::of(c.interval_s)));
    o.set("interval_changes", changes);
    o.set("module_type", whole_or_null(r.moduleType, r.moduleType >= 0));
    o.set("settings_word", whole_or_null(r.settingsWord, r.settingsWord >= 0));
    o.set("port", Json::of(static_cast<double>(r.port)));
    o.set("device", Json::of(r.device));
    o.set("program_version", Json::of(r.programVersion));
    if (!r.interruptions.empty()) {
        Json list = Json::array();
        for (const Interruption& i : r.interruptions)
            list.items.push_back(Json::object()
                                     .set("samples", Json::of(static_cast<double>(i.samples)))
                                     .set("last_s", Json::of(i.last_s))
                                     .set("resumed", Json::of(i.resumed))
                                     .set("resumed_unix_ms", Json::of(static_cast<double>(i.resumedUnixMs))));
        // A second pass by index works because list item n was built from interruption n. Only
        // sealed interruptions get "sha256" and "bytes".
        for (std::size_t n = 0; n < r.interruptions.size(); ++n)
            if (!r.interruptions[n].sha256.empty())
                list.items[n].set("sha256", Json::of(r.interruptions[n].sha256))
                    .set("bytes", Json::of(static_cast<double>(r.interruptions[n].bytes)));
        o.set("interruptions", list);
    }
    Json failed = Json::array();
    for (const FailedRun& f : r.failed)
    {
        Json run = Json::array();
        // Each run becomes a two-element array [first, last], the shape from_json requires.
        run.items = {Json::of(f.first_s), Json::of(f.last_s)};
        failed.items.push_back(run);
    }
    o.set("failed", failed);
    if (!r.limits.empty()) {
        Json list = Json::array();
        for (const InfoLimits& l : r.limits) {
            Json one = Json::object();
            one.set("time", Json::of(l.time));
            // An unset limit is written as null; the reader skips null or missing keys alike.
            for (int i = 0; i < kInfoLimits; ++i) one.set(kInfoLimitKey[i], l.has[i] ? Json::of(l.value[i]) : Json());
            list.items.push_back(one);
        }
        o.set("limits", list);
    }
    if (r.linesLost > 0) o.set("lines_lost", Json::of(static_cast<double>(r.linesLost)));
    // The reader decides `ended` from the presence of "end" alone, so these fields are written
    // only once ended.
    if (r.ended) {
        o.set("end", Json::of(r.end));
        o.set("samples", Json::of(static_cast<double>(r.samples)));
        o.set("ended_by", Json::of(r.endedBy));
        o.set("bytes", Json::of(static_cast<double>(r.bytes)));
        if (!r.sha256.empty()) o.set("sha256", Json::of(r.sha256));
    }
    return o;
}

const char* const kInfoLimitKey[kInfoLimits] = {"ppm_high", "ppm_low", "mv_high", "mv_low"};

bool InfoLimits::same(const InfoLimits& o) const {
    // Compares only which limits are set and the values of the set ones. `time` and the values of
    // unset limits are ignored.
    for (int i = 0; i < kInfoLimits; ++i)
        if (has[i] != o.has[i] || (has[i] && value[i] != o.value[i])) return false;
    return true;
}

std::string info_text(const RecordingInfo& r) { return JsonText(info_json(r)); }

// Checks the fields in a fixed order and returns at the first failure with its reason. `r` may be
// left half-filled, so both callers parse into a fresh local and move it only on success.
static bool from_json(const Json& o, RecordingInfo* r, std::string* why) {
    if (o.kind != Json::Object) return refuse(why, "no JSON object");
    long long n = 0;
    if (!whole(o, "format", 1, kLargest, &n, false, why)) return false;
    // Format 0 already failed the range [1, …]. A format above kInfoFormat gets its own reason.
    if (n > kInfoFormat) return refuse(why, "written by a later version of pavro");
    r->format = static_cast<int>(n);
    if (!text(o, "start", &r->start, true, why)) return false;
    if (!whole(o, "start_unix_ms", 0, kLargest, &r->startUnixMs, false, why)) return false;
    const Json* unit = o.get("unit");
    // A missing "unit" is refused as well; only null or exactly "ppm" or "mV" pass.
    if (unit && unit->kind == Json::Null)
        r->unit = kFeedUnknown;
    else if (unit && unit->kind == Json::String && (unit->text == "ppm" || unit->text == "mV"))
        r->unit = unit->text == "ppm" ? kFeedPpm : kFeedMv;
    else
        return refuse(why, "\"unit\" is neither ppm, mV nor null");
    if (!whole(o, "display_mode", 0, 2, &n, false, why)) return false;
    r->displayMode = static_cast<int>(n);
    if (!interval(o.get("interval_s"), &r->interval_s)) return refuse(why, "\"interval_s\" is no interval");
    r->changes.clear();
    // Optional: when absent, the list stays empty.
    if (const Json* changes = o.get("interval_changes")) {
        if (changes->kind != Json::Array) return refuse(why, "\"interval_changes\" is no list");
        for (const Json& c : changes->items) {
            IntervalChange change{};
            // whole() may set its own reason, but the general reason below replaces it.
            if (c.kind != Json::Object || !whole(c, "sample", 0, kLargest, &change.sample, false, why) ||
                !interval(c.get("interval_s"), &change.interval_s))
                return refuse(why, "an interval change is not a sample and an interval");
            r->changes.push_back(change);
        }
    }
    // Null becomes -1 here, matching what whole_or_null writes for a negative value.
    if (!whole(o, "module_type", 0, 2147483647.0, &n, true, why)) return false;
    r->moduleType = static_cast<int>(n);
    if (!whole(o, "settings_word", 0, 2147483647.0, &n, true, why)) return false;
    r->settingsWord = static_cast<int>(n);
    if (!whole(o, "port", 0, 2147483647.0, &n, false, why)) return false;
    r->port = static_cast<int>(n);
    // "device" is optional, "program_version" required.
    if (!text(o, "device", &r->device, false, why) || !text(o, "program_version", &r->programVersion, true, why))
        return false;
    r->interruptions.clear();
    if (const Json* list = o.get("interruptions")) {
        if (list->kind != Json::Array) return refuse(why, "\"interruptions\" is no list");
        for (const Json& i : list->items) {
            Interruption cut;
            // A non-object entry gives a null `last`, and so is refused. The time is checked
            // inline because time_s takes a reference.
            const Json* last = i.kind == Json::Object ? i.get("last_s") : nullptr;
            if (!last || last->kind != Json::Number || !(last->number >= 0.0 && last->number <= kLargest) ||
                !whole(i, "samples", 0, kLargest, &cut.samples, false, why) ||
                !text(i, "resumed", &cut.resumed, true, why) ||
                !whole(i, "resumed_unix_ms", 0, kLargest, &cut.resumedUnixMs, false, why))
                return refuse(why, "an interruption is not samples, a time and a resumption");
            cut.last_s = last->number;
            // A bad seal keeps seal()'s own reason rather than the general one.
            if (!seal(i, &cut.sha256, &cut.bytes, why)) return false;
            r->interruptions.push_back(cut);
        }
    }
    r->failed.clear();
    if (const Json* list = o.get("failed")) {
        if (list->kind != Json::Array) return refuse(why, "\"failed\" is no list");
        for (const Json& f : list->items) {
            // A run must be two finite times with last ≥ first; [12.0, 10.0] is refused.
            if (f.kind != Json::Array || f.items.size() != 2 || !time_s(f.items[0]) || !time_s(f.items[1]) ||
                f.items[1].number < f.items[0].number)
                return refuse(why, "a run of failed samples is not a first and a last time");
            r->failed.push_back({f.items[0].number, f.items[1].number});
        }
    }
    r->limits.clear();
    if (const Json* list = o.get("limits")) {
        if (list->kind != Json::Array) return refuse(why, "\"limits\" is no list");
        for (const Json& l : list->items) {
            InfoLimits one;
            if (l.kind != Json::Object || !text(l, "time", &one.time, true, why))
                return refuse(why, "a limits entry is not a time and four limits");
            for (int i = 0; i < kInfoLimits; ++i) {
                const Json* v = l.get(kInfoLimitKey[i]);
                // A missing or null limit leaves `has[i]` false.
                if (!v || v->kind == Json::Null) continue;
                if (v->kind != Json::Number || !std::isfinite(v->number))
                    return refuse(why, std::string("a limit \"") + kInfoLimitKey[i] + "\" is no number");
                one.has[i] = true;
                one.value[i] = v->number;
            }
            r->limits.push_back(one);
        }
    }
    r->linesLost = 0;
    // When absent, linesLost stays 0.
    if (o.get("lines_lost") && !whole(o, "lines_lost", 0, kLargest, &r->linesLost, false, why)) return false;
    r->ended = o.get("end") != nullptr;
    if (!r->ended) return true;
    // Once "end" is present, "end", "samples", "ended_by" and "bytes" are required; the seal alone
    // is optional.
    return text(o, "end", &r->end, true, why) && whole(o, "samples", 0, kLargest, &r->samples, false, why) &&
           text(o, "ended_by", &r->endedBy, true, why) && whole(o, "bytes", 0, kLargest, &r->bytes, false, why) &&
           seal(o, &r->sha256, nullptr, why);
}

bool file_digest(const char* path, Sha256* seal, long long* bytes) {
    // Adds to the seal and byte count it is given without resetting them, so a seal can go on over
    // more bytes. On a read failure, part of the file may already have been added.
    return ReadFileChunks(path, [&](const char* p, std::size_t n) {
        seal->add(p, n);
        *bytes += static_cast<long long>(n);
    });
}

std::string file_sha256(const char* path, long long* bytes) {
    *bytes = 0;
    Sha256 seal;
    // An unreadable file gives "".
    return file_digest(path, &seal, bytes) ? seal.hex() : "";
}

const char* seal_words(const RecordingInfo& info, long long bytes, const std::string& sha256) {
    // Both the size and the hash must match for "unchanged"; either one differing gives "changed".
    if (!info.ended || info.sha256.empty()) return "";
    return bytes == info.bytes && sha256 == info.sha256 ? "sealed: unchanged since it was recorded"
                                                        : "changed since it was recorded";
}

std::string seal_checked(const RecordingInfo& info, const char* path, long long size) {
    if (!info.ended || info.sha256.empty()) return "";
    // A size exactly at kSealCheckedUpTo is still hashed here. The shift gives whole MB rounded
    // down: 104857600 bytes shows as 100.
    if (size > kSealCheckedUpTo) return "sealed: " + std::to_string(size >> 20) + " MB are checked by pavro-verify, not here";
    long long bytes = 0;
    const std::string now = file_sha256(path, &bytes);
    // An unreadable file gives "" rather than claiming a change.
    return now.empty() ? "" : seal_words(info, bytes, now);
}

bool info_parse(const char* data, std::size_t size, RecordingInfo* r, std::string* why) {
    Json o;
    std::string reason;
    if (!JsonParse(data, size, &o, &reason)) return refuse(why, "no JSON: " + reason);
    RecordingInfo parsed;
    // Parsed into a local, so *r is untouched on failure.
    if (!from_json(o, &parsed, why)) return false;
    *r = std::move(parsed);
    return true;
}

int info_read(const char* dataPath, RecordingInfo* r, std::string* why) {
    char path[kMaxPathname];
    // A path too long for the info's name counts as no info (0).
    if (!info_path(dataPath, path)) return 0;
    Json o;
    std::string reason;
    int read = JsonReadFile(path, kInfoLimit, &o, &reason);
    if (read <= 0) {
        // The reason is set only for an error, not when there is simply no file.
        if (read < 0) *why = reason;
        return read;
    }
    RecordingInfo parsed;
    if (!from_json(o, &parsed, why)) return -1;
    *r = std::move(parsed);
    return 1;
}

int info_write(const char* dataPath, const RecordingInfo& r) {
    char path[kMaxPathname];
    // -1 when the path does not fit; otherwise JsonWriteFile's result is passed on unchanged.
    if (!info_path(dataPath, path)) return -1;
    return JsonWriteFile(path, info_json(r));
}
