// SPDX-License-Identifier: GPL-3.0-or-later
// sd_notify through libsystemd, the watchdog's timer, and a self-pipe that carries SIGTERM,
// SIGINT and SIGHUP into the event loop.
#include "supervisor.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
void (*onStop)(int) = nullptr;
void (*onReload)() = nullptr;

// Async-signal-safe: one write of one byte, errno kept.
void handler(int signal) {
    int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &b, 1);
    errno = saved;
}

void delivered() {
    unsigned char b = 0;
    while (::read(signalPipe[0], &b, 1) == 1) {
        if (b == SIGHUP) {
            if (onReload) onReload();
        } else if (onStop) {
            onStop(b);
        }
    }
}

}  // namespace

bool SupervisorPresent() {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    return socket && *socket;
}

int SupervisorNotify(const char* state) {
    if (!state || !SupervisorPresent()) return 0;
    return sd_notify(0, state) < 0 ? -1 : 0;
}

double SupervisorWatchdog() {
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return 0.0;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(static_cast<int>(std::max<std::uint64_t>(usec / 2000, 1)));
    QObject::connect(timer, &QTimer::timeout, [] { sd_notify(0, "WATCHDOG=1"); });
    timer->start();
    sd_notify(0, "WATCHDOG=1");
    return static_cast<double>(usec) / 1e6;
}

int SupervisorSignals(void (*stop)(int signal), void (*reload)()) {
    onStop = stop;
    onReload = reload;
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    static QSocketNotifier* notifier = nullptr;
    if (!notifier) {
        notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [] { delivered(); });
    }
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        if (::sigaction(s, &sa, nullptr) != 0) return -1;
    return 0;
}

const char* SupervisorSignalName(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}
