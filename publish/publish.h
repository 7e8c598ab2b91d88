// SPDX-License-Identifier: GPL-3.0-or-later
// Publishing to an MQTT broker: readings, the watch's alarm state and the events, as JSON
// under one prefix, for the plant's dashboards, historians and alerting. Off unless
// `pavro-watch.ini`'s [mqtt] group says `enabled=true`. A listener of the feed; the network
// itself runs on a thread of the run-time layer, so the event loop never waits for it.
#pragma once

#include "feed.h"

#include <cstddef>
#include <string>
#include <vector>

struct PublishSettings {
    bool enabled = false;
    std::string host = "localhost";
    int port = 1883;
    bool tls = false;
    std::string caFile, certFile, keyFile;
    std::string username, password;
    std::string clientId;  // empty: pavro-HOST-comN, or pavro-HOST-NAME for instance NAME
    std::string prefix;    // empty: pavro/HOST/comN, or pavro/HOST/NAME for instance NAME
    int qos = 1;
    bool perValue = false;
    // The password kept in a file of its own (first line): relative to the program's folder, or
    // with no folder in it a credential systemd hands over ($CREDENTIALS_DIRECTORY).
    std::string passwordFile;
};


// Why a topic prefix cannot be used ("#", "+", an empty level, ...); nullptr when it can.
const char* prefix_problem(const std::string& prefix);
// The [mqtt] group of pavro-watch.ini; a key that is missing keeps its default, one that is
// wrong too, and is named in `problem` ("" when none).
PublishSettings publish_settings_read(char* problem, std::size_t size);
// The client id and prefix with the defaults filled in for port `com`.
PublishSettings publish_settings_resolved(PublishSettings s, int com);
// The password from `passwordFile` into `s`; false with the reason when it cannot be read.
bool publish_password_from_file(PublishSettings* s, std::string* why);
// What an administrator should know of these settings before anything is sent: a password
// without TLS, a settings or password file other users may read. One line each.
std::vector<std::string> publish_settings_warnings(const PublishSettings& s);

// Payloads (JSON, UTF-8; `time` ISO 8601 with offset). Text from the module is escaped as in
// the event log, so a payload is always valid UTF-8.
// `ne107`: the NAMUR NE 107 state the Modbus map and the metrics tell at the same moment.
std::string reading_payload(const FeedReading& r, const char* time, int ne107 = 0);
std::string alarm_payload(const FeedAlarm& a, const char* since);
std::string event_payload(const char* time, const char* kind, const char* details);

// The settings as the file's lines would hold them, for telling two apart.
std::string publish_settings_text(const PublishSettings& s);
// Writes the [mqtt] group (mode 0600 when it holds a password); 0 on success.
int publish_settings_write(const PublishSettings& s);

// Starts publishing for the confirmed port `com` when the settings say so: status "online"
// (the broker's last will "offline"), the alarm state, the discovery messages.
void publish_start(int com);
// The clean end: status "offline", what waits sent within a second.
void publish_stop();
// The [mqtt] group read again (a reload): a group with a wrong key keeps what is in force and
// `problem` names the key; changed settings end publishing and start it anew. True when they
// changed.
bool publish_reload(char* problem, std::size_t size);
// The prefix in use, "" while not publishing.
std::string publish_prefix();
// The confirmed port publishing is for, 0 before one was confirmed.
int publish_port();

// "Publishing…": the settings and the connection's state; Apply writes them and starts anew.
void publishing_menu(int menuBar, int menuItem, void* callbackData, int panel);

// The feed's listeners.
void publish_reading(const FeedReading& r);
void publish_alarm(const FeedAlarm& a);
void publish_event(const char* kind, const char* details);
