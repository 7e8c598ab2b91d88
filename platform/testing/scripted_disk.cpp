// SPDX-License-Identifier: GPL-3.0-or-later
// The disk under the syncing thread scripted: its syncs counted by path, and held while a
// test looks at what waits for them.
#include "testing.h"

#include "disk_seams.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

#include <unistd.h>

namespace seam {

namespace {

// Replaces the platform disk: each datasync is counted by the file's path and, while the disk is
// held, blocks until HoldDisk(false) or ScriptDisk releases it.
struct ScriptedDisk : platform::Disk {
    std::mutex m;
    std::condition_variable cv;
    bool held = false, waiting = false;
    std::map<std::string, int> syncs;
    int datasync(int fd) override {
        char link[64], path[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        // readlink does not terminate its result, so the next line does; on failure n is -1 and
        // the sync is counted under an empty path.
        ssize_t n = ::readlink(link, path, sizeof path - 1);
        path[n > 0 ? n : 0] = '\0';
        std::unique_lock<std::mutex> lock(m);
        // Set under the lock before cv.wait releases it, so DiskWaiting reports true only while
        // this sync is actually blocked on the held disk.
        waiting = held;
        cv.wait(lock, [this] { return !held; });
        waiting = false;
        ++syncs[path];
        return 0;
    }
};
ScriptedDisk scriptedDisk;

}  // namespace

// Clears the counts and releases the hold before switching disks, so a sync still blocked on the
// scripted disk wakes rather than staying stuck after the test turns it off.
void ScriptDisk(bool on) {
    {
        std::lock_guard<std::mutex> lock(scriptedDisk.m);
        scriptedDisk.syncs.clear();
        scriptedDisk.held = false;
    }
    scriptedDisk.cv.notify_all();
    platform::useDisk(on ? &scriptedDisk : nullptr);
}

void HoldDisk(bool held) {
    {
        std::lock_guard<std::mutex> lock(scriptedDisk.m);
        scriptedDisk.held = held;
    }
    scriptedDisk.cv.notify_all();
}

int DiskSyncs(const std::string& path) {
    std::lock_guard<std::mutex> lock(scriptedDisk.m);
    auto it = scriptedDisk.syncs.find(path);
    return it == scriptedDisk.syncs.end() ? 0 : it->second;
}

bool DiskWaiting() {
    std::lock_guard<std::mutex> lock(scriptedDisk.m);
    return scriptedDisk.waiting;
}

}  // namespace seam
