// SPDX-License-Identifier: GPL-3.0-or-later
// sd_notify through libsystemd, the watchdog's timer, and a self-pipe that carries SIGTERM,
// SIGINT, SIGHUP and SIGUSR1 into the event loop.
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

// [0] is read in the event loop and [1] is written by the handler. Both stay -1 until
// SupervisorSignals first succeeds; the pipe is made only once.
int signalPipe[2] = {-1, -1};
// Callbacks that may be null. Each SupervisorSignals call replaces all three.
void (*onStop)(int) = nullptr;
void (*onReload)() = nullptr;
void (*onAcknowledge)(unsigned) = nullptr;

// One signal through the pipe: its number and who sent it.
struct Delivered {
    unsigned char signal;
    // 0 when the kernel gave no siginfo.
    unsigned sender;  // the sending process's real user id
};

// Async-signal-safe: one write of one small record (atomic on a pipe), errno kept.
void handler(int signal, siginfo_t* info, void*) {
    // The interrupted code must find errno as it left it, whatever write does.
    int saved = errno;
    const Delivered d = {static_cast<unsigned char>(signal), info ? static_cast<unsigned>(info->si_uid) : 0u};
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &d, sizeof d);
    errno = saved;
}

// Drains every queued record. The read end is non-blocking, so an empty pipe ends the loop instead
// of blocking the event loop. Any signal other than SIGHUP and SIGUSR1 counts as a stop.
void delivered() {
    Delivered d{};
    while (::read(signalPipe[0], &d, sizeof d) == static_cast<ssize_t>(sizeof d)) {
        if (d.signal == SIGHUP) {
            if (onReload) onReload();
        } else if (d.signal == SIGUSR1) {
            if (onAcknowledge) onAcknowledge(d.sender);
        } else if (onStop) {
            onStop(d.signal);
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
    // usec is the manager's interval in microseconds. A result of 0 or less means no watchdog is
    // wanted.
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return 0.0;
    auto* timer = new QTimer(QCoreApplication::instance());
    // usec / 2000 is half the interval in milliseconds: 30 000 000 µs gives pings every 15 000 ms.
    // It is never less than 1 ms.
    timer->setInterval(static_cast<int>(std::max<std::uint64_t>(usec / 2000, 1)));
    QObject::connect(timer, &QTimer::timeout, [] { sd_notify(0, "WATCHDOG=1"); });
    timer->start();
    // The first ping goes out at once, not one interval later.
    sd_notify(0, "WATCHDOG=1");
    return static_cast<double>(usec) / 1e6;
}

int SupervisorSignals(void (*stop)(int signal), void (*reload)(), void (*acknowledge)(unsigned sender)) {
    onStop = stop;
    onReload = reload;
    onAcknowledge = acknowledge;
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    // One notifier for the process, made on the first call. Later calls only swap the callbacks
    // and reinstall the handlers.
    static QSocketNotifier* notifier = nullptr;
    if (!notifier) {
        notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [] { delivered(); });
    }
    struct sigaction sa = {};
    sa.sa_sigaction = handler;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets interrupted system calls resume. SA_SIGINFO is needed for si_uid.
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        if (::sigaction(s, &sa, nullptr) != 0) return -1;
    // Without acknowledge, SIGUSR1 is left as it was.
    if (acknowledge && ::sigaction(SIGUSR1, &sa, nullptr) != 0) return -1;
    return 0;
}

const char* SupervisorSignalName(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGUSR1: return "SIGUSR1";
    default: return "a signal";
    }
}
