// SPDX-License-Identifier: GPL-3.0-or-later
// The supervisor: the service manager (systemd) that started pavro and the signals it and the
// session send. What pavro tells it and what it asks arrive in the event loop, never in a
// signal handler.
#pragma once

// True when a service manager listens (NOTIFY_SOCKET is set).
bool SupervisorPresent();
// Tells the service manager a state ("READY=1", "STATUS=...", "STOPPING=1"); nothing happens
// without one. 0 when told or nobody listens, -1 when the message could not be sent.
int SupervisorNotify(const char* state);
// Sends WATCHDOG=1 from the event loop at half the interval the manager asks for, so a hung
// event loop is restarted. Returns the interval [s], 0 when the manager asks for none.
double SupervisorWatchdog();
// SIGTERM and SIGINT call `stop` with the signal's number, SIGHUP calls `reload`, SIGUSR1 (only
// with `acknowledge`; otherwise it keeps its default) calls `acknowledge` with the sender's user
// id, each from the event loop once it runs again: the handler only writes the number into a
// pipe. 0 on success.
int SupervisorSignals(void (*stop)(int signal), void (*reload)(), void (*acknowledge)(unsigned sender) = nullptr);
// The signal's name, "SIGTERM" for 15.
const char* SupervisorSignalName(int signal);
