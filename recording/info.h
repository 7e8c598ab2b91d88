// SPDX-License-Identifier: GPL-3.0-or-later
// The recording info: NAME.json beside a recording file NAME, saying when it began, in what
// unit and at what interval, and, once it ended, how. The recording file itself stays as it is.
#pragma once

#include <string>
#include <vector>

constexpr int kInfoFormat = 1;           // the info's "format"; a greater one is a later version's
constexpr const char* kInfoSuffix = ".json";

struct IntervalChange {
    long long sample;   // the first sample taken at the new interval (0: the first of all)
    double interval_s;  // [s]
};

// A recording cut off (killed, a power cut) and taken up again in the same file.
struct Interruption {
    long long samples = 0;       // whole lines in the file when it was taken up again
    double last_s = 0.0;         // the last of them [s since the start]
    std::string resumed;         // ISO 8601 with the UTC offset
    long long resumedUnixMs = 0;
    std::string sha256;          // the seal of what the file held when taken up, "" none
    long long bytes = 0;         // and its bytes
};

// A run of failed samples (no reading): the times of its first and last line, as the file
// holds them (its value there is 0.000000e+00, which is no measurement).
struct FailedRun {
    double first_s = 0.0;
    double last_s = 0.0;
};

// The alarm limits in force from `time` on: ppm_high, ppm_low, mv_high, mv_low, each set or not.
constexpr int kInfoLimits = 4;
extern const char* const kInfoLimitKey[kInfoLimits];  // "ppm_high" ... "mv_low"
struct InfoLimits {
    std::string time;  // ISO 8601 with the UTC offset
    bool has[kInfoLimits] = {};
    double value[kInfoLimits] = {};
    bool same(const InfoLimits& o) const;  // the same limits, whatever the time
};

struct RecordingInfo {
    int format = kInfoFormat;
    std::string start;           // ISO 8601 with the UTC offset
    long long startUnixMs = 0;   // the same moment [ms since 1970 UTC]: the file's time 0
    int unit = -1;               // FeedUnit: the module's mode when last read or saved; -1 unknown
    int displayMode = 0;         // the display mode of the recording's value text
    double interval_s = 0.0;     // at the start [s]
    std::vector<IntervalChange> changes;  // each change while recording
    int moduleType = -1;         // the type code read; -1 before any settings read
    int settingsWord = -1;       // the settings word read; -1 before any settings read
    int port = 0;
    std::string device;
    std::string programVersion;
    std::vector<Interruption> interruptions;
    std::vector<FailedRun> failed;  // in the order of the file; the last may still grow
    std::vector<InfoLimits> limits; // in force at the start and from each change on
    long long linesLost = 0;        // samples whose line could not be written (a full disk)
    bool ended = false;          // the rest is known only once it ended
    std::string end;
    long long samples = 0;
    std::string endedBy;         // "stop", "panel closed", "program closed", "service stopped", "new file"
    long long bytes = 0;         // the recording file's size at the end: the bytes written to it
    std::string sha256;          // the seal: SHA-256 of those bytes as written, "" none
};

class Sha256;
// Every byte of the file at `path` added to `seal`, counted on in `bytes`; false when it cannot
// be read.
bool file_digest(const char* path, Sha256* seal, long long* bytes);
// The SHA-256 of the file at `path` as it stands, its size in `bytes`; "" when it cannot be read.
std::string file_sha256(const char* path, long long* bytes);
// "sealed: unchanged since it was recorded" when the file's `bytes` and SHA-256 are the
// info's seal, "changed since it was recorded" when not; "" when the info has no seal.
const char* seal_words(const RecordingInfo& info, long long bytes, const std::string& sha256);
constexpr long long kSealCheckedUpTo = 64LL << 20;  // [bytes] a sealed file checked as it is viewed
// A sealed recording's `size` bytes at `path` against its seal as written, in seal_words' words;
// beyond kSealCheckedUpTo, that pavro-verify checks it (SHA-256 reads a few hundred MB a second
// on one core: seconds more than the viewer's load). "" unsealed or unreadable.
std::string seal_checked(const RecordingInfo& info, const char* path, long long size);

// The info's path for a recording file's path; false when it does not fit.
bool info_path(const char* dataPath, char* infoPath);
// The info as JSON text, and back. Parsing refuses what is no info of this program (with the
// reason in `why`); a later format is refused as such.
std::string info_text(const RecordingInfo& info);
bool info_parse(const char* text, std::size_t size, RecordingInfo* info, std::string* why);
// Reads the info of the recording file at `dataPath`: 1 read, 0 there is none, negative
// unreadable or no info (the reason in `why`).
int info_read(const char* dataPath, RecordingInfo* info, std::string* why);
// Writes it beside the recording file, whole or not at all. 0 on success.
int info_write(const char* dataPath, const RecordingInfo& info);
