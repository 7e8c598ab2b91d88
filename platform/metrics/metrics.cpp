// SPDX-License-Identifier: GPL-3.0-or-later
#include "metrics.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Each family holds either gauges or counters, with the other left null; series maps each label
// set to the metric made for it, stored untyped so one map serves both kinds.
struct Family {
    prometheus::Family<prometheus::Gauge>* gauges = nullptr;
    prometheus::Family<prometheus::Counter>* counters = nullptr;
    std::map<prometheus::Labels, void*> series;
};

std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
// A family's handle is its index here; families are only appended, so handles stay valid until
// MetricsClear empties the vector.
std::vector<Family> families;

prometheus::Labels labelsOf(const MetricLabels& l) { return prometheus::Labels(l.begin(), l.end()); }

// Each series is also removed from its prometheus family, so the registry stops serializing it.
void removeAll(Family& f) {
    for (auto& [labels, metric] : f.series) {
        if (f.gauges) f.gauges->Remove(static_cast<prometheus::Gauge*>(metric));
        if (f.counters) f.counters->Remove(static_cast<prometheus::Counter*>(metric));
    }
    f.series.clear();
}

}  // namespace

// Returns the new family's index: with two families already declared, the third gets 2.
int MetricsGauge(const char* name, const char* help) {
    Family f;
    f.gauges = &prometheus::BuildGauge().Name(name).Help(help).Register(*registry);
    families.push_back(f);
    return static_cast<int>(families.size()) - 1;
}

int MetricsCounter(const char* name, const char* help) {
    Family f;
    f.counters = &prometheus::BuildCounter().Name(name).Help(help).Register(*registry);
    families.push_back(f);
    return static_cast<int>(families.size()) - 1;
}

void MetricsSet(int family, const MetricLabels& labels, double value, bool only) {
    // A handle out of range, such as -1, is ignored without a report.
    if (family < 0 || family >= static_cast<int>(families.size())) return;
    Family& f = families[static_cast<std::size_t>(family)];
    prometheus::Labels l = labelsOf(labels);
    // The series already at these labels is found first and kept, so its value carries forward.
    // With {unit=a} and {unit=b}, setting {unit=b} with only removes a and updates b.
    if (only) {
        auto kept = f.series.find(l);
        void* keep = kept == f.series.end() ? nullptr : kept->second;
        for (auto it = f.series.begin(); it != f.series.end();) {
            // When the labels are new, keep is null and matches no stored metric, so every series
            // is removed.
            if (it->second == keep) {
                ++it;
                continue;
            }
            if (f.gauges) f.gauges->Remove(static_cast<prometheus::Gauge*>(it->second));
            if (f.counters) f.counters->Remove(static_cast<prometheus::Counter*>(it->second));
            it = f.series.erase(it);
        }
    }
    // For new labels, operator[] inserts a null entry, which the branch below fills by adding the
    // series.
    void*& metric = f.series[l];
    if (f.gauges) {
        if (!metric) metric = &f.gauges->Add(l);
        static_cast<prometheus::Gauge*>(metric)->Set(value);
    } else {
        if (!metric) metric = &f.counters->Add(l);
        auto* c = static_cast<prometheus::Counter*>(metric);
        // At 5, a value of 8 increments by 3; a value of 3 leaves the counter at 5.
        if (value > c->Value()) c->Increment(value - c->Value());
    }
}

std::string MetricsText() { return prometheus::TextSerializer().Serialize(registry->Collect()); }

int MetricsWrite(const char* path, std::string* why) {
    std::string text = MetricsText();
    // Beside the file under a name no one can plant (O_EXCL, random), readable by the collector.
    std::string temporary = std::string(path) + ".XXXXXX";
    // The six X's are replaced and the file is created exclusively in the same directory, so the
    // rename below stays on one filesystem.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    // The temporary is unlinked on any later failure, but not when mkostemp itself failed.
    const bool made = fd >= 0;
    auto fail = [&](const char* what) {
        if (why) *why = std::string(what) + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        if (made) ::unlink(temporary.c_str());
        return -1;
    };
    if (fd < 0) return fail(path);
    if (::fchmod(fd, 0644) != 0) return fail(temporary.c_str());
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("write");
        done += static_cast<std::size_t>(n);
    }
    // fd is cleared before fail, so the lambda does not close it a second time.
    if (::close(fd) != 0) {
        fd = -1;
        return fail("close");
    }
    fd = -1;
    // The rename replaces path in one step, so a reader sees either the old text or the new, never
    // a part.
    if (std::rename(temporary.c_str(), path) != 0) return fail(path);
    return 0;
}

namespace {

// Every field is guarded by m. Path holds at most one pending request, so asks made before the
// thread takes one keep only the latest.
struct Writer {
    std::mutex m;
    std::condition_variable cv;
    std::string path;      // asked, "" none
    std::string problem;
    std::string written;   // the last path written whole
    bool stop = false;
    std::thread thread;
};
Writer writer;

void writing() {
    std::unique_lock<std::mutex> lock(writer.m);
    for (;;) {
        writer.cv.wait(lock, [] { return writer.stop || !writer.path.empty(); });
        if (writer.path.empty()) return;  // stopped with nothing left to write
        // The path is taken under the lock and written without it, so callers asking meanwhile
        // never wait for the disk.
        std::string path = std::move(writer.path);
        writer.path.clear();
        lock.unlock();
        std::string why;
        int r = MetricsWrite(path.c_str(), &why);
        lock.lock();
        // problem reflects only the latest write; written keeps the last successful path even
        // after a later failure.
        writer.problem = r == 0 ? std::string() : why;
        if (r == 0) writer.written = path;
    }
}

}  // namespace

void MetricsWriteSoon(const std::string& path) {
    std::lock_guard<std::mutex> lock(writer.m);
    // The thread starts on the first ask, and again after MetricsStop has joined it.
    if (!writer.thread.joinable()) {
        writer.stop = false;
        writer.thread = std::thread(writing);
    }
    writer.path = path;
    writer.cv.notify_one();
}

bool MetricsWroteTo(const std::string& path) {
    std::lock_guard<std::mutex> lock(writer.m);
    return !path.empty() && writer.written == path;
}

std::string MetricsProblem() {
    std::lock_guard<std::mutex> lock(writer.m);
    return writer.problem;
}

void MetricsStop() {
    {
        std::lock_guard<std::mutex> lock(writer.m);
        if (!writer.thread.joinable()) return;
        writer.stop = true;
    }
    writer.cv.notify_one();
    writer.thread.join();
    std::lock_guard<std::mutex> lock(writer.m);
    // Clearing stop lets a later MetricsWriteSoon start a fresh thread.
    writer.stop = false;
}

void MetricsClear() {
    // The writer is stopped first, so no write runs while the families and registry are replaced.
    MetricsStop();
    {
        std::lock_guard<std::mutex> lock(writer.m);
        writer.written.clear();
    }
    for (Family& f : families) removeAll(f);
    families.clear();
    registry = std::make_shared<prometheus::Registry>();
}
