// SPDX-License-Identifier: GPL-3.0-or-later
// The recording read once for its report: its lines into the viewer's pass, the chart's columns,
// the excursions and the deviation; a long unsealed file in two halves at once, as the viewer's
// load reads it; a sealed one's bytes hashed on a second thread as they pass.
#include "report_internal.h"

#include "crypto.h"
#include "feed.h"
#include "io.h"
#include "recording_line.h"
#include "ui.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {


constexpr int kColumns = 600;           // the chart's columns
constexpr std::size_t kChunk = 1 << 16;  // bytes read at a time

// The chart's columns: per bucket the last sample with a value, the least and greatest, and
// whether a failed sample fell into it.
struct Buckets {
    double from, width;
    struct B {
        long long n = 0;
        double t = 0, v = 0, lo = INFINITY, hi = -INFINITY;
        bool failed = false;
    };
    std::vector<B> b;
    double perWidth;
    Buckets(double f, double to)
        : from(f), width(std::max((to - f) / kColumns, 1e-9)), b(kColumns), perWidth(1.0 / width) {}
    void add(double t, double v, bool failed) {
        long long i = static_cast<long long>((t - from) * perWidth);
        B& x = b[static_cast<std::size_t>(std::clamp(i, 0LL, static_cast<long long>(kColumns) - 1))];
        if (failed) {
            x.failed = true;
            return;
        }
        ++x.n;
        x.t = t;
        x.v = v;
        x.lo = std::min(x.lo, v);
        x.hi = std::max(x.hi, v);
    }
};

// A seal taken beside the reading: the bytes gathered a megabyte at a time and hashed on a
// second thread while the next are read, so the hash adds little to the reading's time.
class SealAside {
public:
    ~SealAside() { wait(); }
    void add(const char* p, std::size_t n) {
        gathered_.append(p, n);
        if (gathered_.size() < kHandOver) return;
        wait();
        std::swap(gathered_, hashing_);
        gathered_.clear();
        pending_ = std::async(std::launch::async, [this] { seal_.add(hashing_.data(), hashing_.size()); });
    }
    std::string hex() {
        wait();
        seal_.add(gathered_.data(), gathered_.size());
        gathered_.clear();
        return seal_.hex();
    }

private:
    static constexpr std::size_t kHandOver = 1 << 20;
    void wait() {
        if (pending_.valid()) pending_.get();
    }
    Sha256 seal_;
    std::string gathered_, hashing_;
    std::future<void> pending_;
};

// What one stretch of the file's lines gives: the viewer's pass, the chart's buckets, the first
// points, the excursions, the sums for the deviation, the least and greatest with their times.
struct Stretch {
    const Gathered& g;
    const std::vector<FailedRun>* runs;
    Pass pass;
    Buckets buckets;
    std::vector<double> pt, pv;  // every point, while they are few
    ExcursionFinder finder;
    double s1 = 0.0, s2 = 0.0;  // sums of the values and their squares, less `shift`
    double shift = 0.0;
    long long measured = 0, inRange = 0;
    double least = INFINITY, greatest = -INFINITY, leastAt = 0.0, greatestAt = 0.0;
    double firstAt = NAN;  // the time of its first sample of the range

    explicit Stretch(const Gathered& gathered)
        : g(gathered), runs(g.hasInfo ? &g.info.failed : nullptr), buckets(g.from, g.to),
          finder(g.hasInfo ? g.info.limits : std::vector<InfoLimits>{}, g.hasInfo ? g.info.startUnixMs : 0,
                 g.hasInfo ? g.info.unit : kFeedUnknown) {
        pass.leave_out(runs);
        pass.group_begin(0);
    }

    // A line without its end; `padded`: it lies in a reading window, readable past it.
    void take(const char* line, std::size_t len, bool padded) {
        double t = 0.0, v = 0.0;
        RecordingLineFields f{};
        std::size_t used = 0;
        if (padded) {
            used = recording_line_length(line, &f);
        } else if (len < 64) {
            char buf[96] = {};
            std::memcpy(buf, line, len);
            used = recording_line_length(buf, &f);
            f.mantissa = line + (f.mantissa - buf);
        }
        if (used > len) used = 0;  // a blank line: the numbers read were the next line's
        for (std::size_t i = used; used && i < len; ++i)  // nothing but blanks after the numbers
            if (!recording_line::blank(line[i])) used = 0;
        LineKeys k{};
        if (used) {
            k = line_keys(f);
            t = Pass::time_of(k.time);
            v = Pass::value_of(k.value);
        } else {
            const std::string text(line, len);
            if (text.find_first_not_of(" \t\r\v\f") == std::string::npos) return;  // a blank line
            if (Scan(text.c_str(), "%f %f", &t, &v) != 2) {
                if (g.whole) pass.unreadable();
                return;
            }
        }
        if (!g.whole && (t < g.from || t > g.to)) return;
        if (inRange++ == 0) firstAt = t;
        if (used)
            pass.line(k);
        else
            pass.value(t, v);
        const bool failed = runs && v == 0.0 && failed_sample(*runs, t, v);
        buckets.add(t, v, failed);
        if (pt.size() <= 2 * kColumns) {
            pt.push_back(t);
            pv.push_back(failed ? NAN : v);
        }
        finder.sample(t, v, failed);
        if (failed) return;
        if (measured++ == 0) shift = v;
        const double d = v - shift;
        s1 += d;
        s2 += d * d;
        if (v < least) {
            least = v;
            leastAt = t;
        }
        if (v > greatest) {
            greatest = v;
            greatestAt = t;
        }
    }

    // The lines of a window source (PeekFile's or a FileReader's) up to `bytes` of it, their
    // bytes also to `seal` when given; false when `go_on` says stop.
    template <class Peek, class Skip, class GoOn>
    void read(Peek peek, Skip skip, long long bytes, SealAside* seal, GoOn go_on) {
        std::string carry;
        long long done = 0;
        std::size_t n = 0;
        while (done < bytes) {
            const char* p = peek(&n);
            if (!p || n == 0) break;
            n = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(n), bytes - done));
            if (seal) seal->add(p, n);
            std::size_t at = 0;
            for (const char* nl; (nl = static_cast<const char*>(std::memchr(p + at, '\n', n - at)));) {
                const std::size_t end = static_cast<std::size_t>(nl - p);
                if (carry.empty()) {
                    take(p + at, end - at, true);
                } else {
                    carry.append(p + at, end - at);
                    take(carry.data(), carry.size(), false);
                    carry.clear();
                }
                at = end + 1;
            }
            carry.append(p + at, n - at);
            skip(n);
            done += static_cast<long long>(n);
            if (!go_on(done)) return;
        }
        if (!carry.empty()) take(carry.data(), carry.size(), false);
    }

    // The stretch that follows this one taken in, as one reading of both would have it.
    void merge(Stretch& later) {
        pass.merge(later.pass);
        for (std::size_t i = 0; i < buckets.b.size(); ++i) {
            Buckets::B& a = buckets.b[i];
            const Buckets::B& b = later.buckets.b[i];
            if (b.n) {
                a.t = b.t;
                a.v = b.v;
            }
            a.n += b.n;
            a.lo = std::min(a.lo, b.lo);
            a.hi = std::max(a.hi, b.hi);
            a.failed = a.failed || b.failed;
        }
        pt.insert(pt.end(), later.pt.begin(), later.pt.end());
        pv.insert(pv.end(), later.pv.begin(), later.pv.end());
        if (later.measured) {
            if (measured == 0) shift = later.shift;
            const double c = later.shift - shift, m = static_cast<double>(later.measured);
            s2 += later.s2 + 2.0 * c * later.s1 + m * c * c;
            s1 += later.s1 + m * c;
        }
        if (later.least < least) least = later.least, leastAt = later.leastAt;
        if (later.greatest > greatest) greatest = later.greatest, greatestAt = later.greatestAt;
        if (inRange == 0) firstAt = later.firstAt;
        measured += later.measured;
        inRange += later.inRange;
        excursions_stitched(later);
    }

    std::vector<Excursion> excursions;
    // This stretch's excursions then the later one's: a stretch beyond a limit that this one
    // ended in and the later one began with is one excursion; one this one ended in and the
    // later did not go on with ended at the later one's first sample.
    void excursions_stitched(const Stretch& later) {
        std::vector<Excursion> next = later.excursions;
        for (Excursion& e : excursions) {
            if (!e.open || later.inRange == 0) continue;
            auto goes_on = std::find_if(next.begin(), next.end(), [&](const Excursion& x) {
                return x.limit == e.limit && x.start == later.firstAt && x.limitValue == e.limitValue;
            });
            if (goes_on == next.end()) {
                e.end = later.firstAt;
                e.open = false;
                continue;
            }
            const bool high = e.limit % 2 == 0;
            if (high ? goes_on->worst > e.worst : goes_on->worst < e.worst) {
                e.worst = goes_on->worst;
                e.worstAt = goes_on->worstAt;
            }
            e.end = goes_on->end;
            e.open = goes_on->open;
            next.erase(goes_on);
        }
        excursions.insert(excursions.end(), next.begin(), next.end());
    }
};

}  // namespace

// The time of the file's last line that holds one, read from its tail; -1 when none.
double last_time(const char* path, long long size) {
    int file = OpenFile(path, 1, 2, 0);
    if (file <= 0) return -1.0;
    const long long at = std::max(0LL, size - 4096);
    SetFilePtr(file, at, 0);
    std::string tail;
    std::size_t n = 0;
    while (const char* p = PeekFile(file, kChunk, &n)) {
        if (n == 0) break;
        tail.append(p, n);
        SkipFile(file, n);
    }
    CloseFile(file);
    double last = -1.0;
    std::size_t begin = 0;
    if (at > 0) {  // a first line cut in two is no line
        begin = tail.find('\n');
        if (begin == std::string::npos) return last;
        ++begin;
    }
    while (begin < tail.size()) {
        std::size_t end = tail.find('\n', begin);
        if (end == std::string::npos) end = tail.size();
        const std::string line = tail.substr(begin, end - begin);
        double t = 0, v = 0;
        if (Scan(line.c_str(), "%f %f", &t, &v) == 2) last = t;
        begin = end + 1;
    }
    return last;
}

constexpr long long kHalvesFrom = 8LL << 20;  // [bytes] a smaller file is read from the start only

// Reads the file once: every line of the range into the viewer's pass, the buckets, the
// excursions and the deviation; a sealed file's bytes into the seal as they pass. A long file
// without a seal is read in two halves at once, as the viewer's load reads it. False when it
// cannot be read or the operator cancelled (*cancelled).
bool read_recording(const char* path, long long size, Gathered* g, bool* cancelled) {
    int file = OpenFile(path, 1, 2, 0);
    if (file <= 0) return false;
    const bool sealed = g->hasInfo && g->info.ended && !g->info.sha256.empty();
    SealAside seal;  // only for a seal to check
    // The second half from the line after the middle.
    long long split = size;
    if (!sealed && size >= kHalvesFrom) {
        SetFilePtr(file, size / 2, 0);
        std::size_t n = 0;
        long long at = size / 2;
        for (const char* p; split == size && (p = PeekFile(file, kChunk, &n)) && n > 0;) {
            if (const void* nl = std::memchr(p, '\n', n))
                split = at + (static_cast<const char*>(nl) - p) + 1;
            at += static_cast<long long>(n);
            SkipFile(file, n);
        }
        SetFilePtr(file, 0, 0);
    }
    auto first = std::make_unique<Stretch>(*g);
    std::unique_ptr<Stretch> second;
    std::atomic<bool> stop{false};
    std::future<void> helper;
    std::unique_ptr<FileReader> reader;
    if (split < size) {
        second = std::make_unique<Stretch>(*g);
        reader = std::make_unique<FileReader>(file);
        reader->seek(split);
        helper = std::async(std::launch::async, [&] {
            second->read([&](std::size_t* n) { return reader->peek(kChunk, n); }, [&](std::size_t n) { reader->skip(n); },
                         size - split, nullptr, [&](long long) { return !stop.load(); });
            second->pass.group_end(size, nullptr, nullptr);
            second->finder.finish();
            second->excursions = second->finder.found();
        });
    }
    bool goOn = true;
    FileReader front(file);  // a window of the reading's size, as the second half's
    front.seek(0);
    first->read([&](std::size_t* n) { return front.peek(kChunk, n); }, [&](std::size_t n) { front.skip(n); },
                split, sealed ? &seal : nullptr, [&](long long done) {
                    goOn = ProgressStep(static_cast<double>(done) / static_cast<double>(std::max(split, 1LL)));
                    return goOn;
                });
    if (!goOn) stop = true;
    if (helper.valid()) helper.get();
    reader.reset();
    CloseFile(file);
    if (!goOn) {
        *cancelled = true;
        return false;
    }
    first->pass.group_end(split, nullptr, nullptr);
    first->finder.finish();
    first->excursions = first->finder.found();
    if (second) first->merge(*second);
    Stretch& s = *first;

    g->stats = s.pass.stats();
    g->measured = s.measured;
    g->leastAt = s.leastAt;
    g->greatestAt = s.greatestAt;
    if (s.measured > 1) {
        const double m = static_cast<double>(s.measured);
        g->deviation = std::sqrt(std::max(0.0, (s.s2 - s.s1 * s.s1 / m) / (m - 1.0)));
    }
    g->excursions = s.excursions;
    for (const Excursion& e : g->excursions) {
        g->total[e.limit] += e.duration();
        g->used[e.limit] = true;
    }
    for (int i = 0; i < kInfoLimits; ++i) g->used[i] = g->used[i] || s.finder.used(i) || (second && second->finder.used(i));
    g->limitsKnown = g->hasInfo && !g->info.limits.empty();
    // The chart: every point when they are few, else each bucket's last point and its band.
    g->thinned = s.pt.size() > 2 * kColumns;
    if (!g->thinned) {
        g->t = s.pt;
        g->v = s.pv;
    } else {
        for (const Buckets::B& b : s.buckets.b) {
            if (b.failed) {  // a gap where samples failed
                g->t.push_back(NAN);
                g->v.push_back(NAN);
                g->lo.push_back(NAN);
                g->hi.push_back(NAN);
            }
            if (b.n == 0) continue;
            g->t.push_back(b.t);
            g->v.push_back(b.v);
            g->lo.push_back(b.lo);
            g->hi.push_back(b.hi);
        }
    }
    if (sealed)
        g->seal = size == g->info.bytes && seal.hex() == g->info.sha256 ? "unchanged since it was recorded"
                                                                       : "changed since it was recorded";
    else if (g->running)
        g->seal = "not sealed yet: still recording";
    else
        g->seal = "not sealed";
    return s.inRange > 0 || g->whole;
}

