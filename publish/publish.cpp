// SPDX-License-Identifier: GPL-3.0-or-later
// Publishing to the broker: the connection started and ended with the confirmed port, the
// readings, alarm state and events as JSON payloads under one prefix, discovery messages.
#include "publish.h"

#include "eventlog.h"
#include "io.h"
#include "json.h"
#include "mqtt.h"
#include "plant.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// What is published now, and the watch's last alarm state (kept while not publishing too).
struct Publishing {
    bool on = false;
    int com = 0;  // the confirmed port, 0 before
    PublishSettings settings;
    int alarmState = kAlarmNormal;
    std::string alarm;  // its payload
    std::string since;  // when the state began
    std::string given;  // the [mqtt] group as read at the start, for a reload to compare
};
Publishing& pub() {
    static Publishing p;
    return p;
}

std::string now_text() {
    char t[40];
    LocalTimeText(t, sizeof t, 1);
    return t;
}

// The time of the event being published (as the event log gives it), else now.
std::string event_time_text() {
    long long at = feed_event_time();
    if (at <= 0) return now_text();
    char t[40];
    LocalTimeTextAt(at, t, sizeof t, 1);
    return t;
}

std::string number_text(double v) {
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}

// JSON has no infinity and no NaN: such a number is null.
Json number_json(double v) { return std::isfinite(v) ? Json::of(v) : Json{}; }

Json unit_json(int unit) { return unit == kFeedUnknown ? Json{} : Json::of(unit_name(unit)); }

const char* state_name(int state) {
    switch (state) {
    case kAlarmHigh: return "high";
    case kAlarmLow: return "low";
    case kAlarmNoReading: return "no-reading";
    default: return "normal";
    }
}

// A client id as a discovery message's object id: letters, digits, "_" and "-" only.
std::string object_id(const std::string& id) {
    std::string s;
    for (char c : id) s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '_';
    return s;
}

std::string dropped_text(long long dropped) {
    return event_payload(now_text().c_str(), "publish-dropped",
                         (std::to_string(dropped) + " messages dropped while the broker could not be reached").c_str());
}

// Home Assistant's discovery: the reading and the alarm state as two sensors of one device.
void discovery(const PublishSettings& s) {
    std::string id = object_id(s.clientId);
    Json device = Json::object();
    Json ids = Json::array();
    ids.items.push_back(Json::of(id));
    device.set("identifiers", ids).set("name", Json::of(s.clientId)).set("manufacturer", Json::of("pavro"));
    auto sensor = [&](const char* what, const char* name, const char* value) {
        Json j = Json::object();
        j.set("name", Json::of(name))
            .set("unique_id", Json::of(id + "_" + what))
            .set("state_topic", Json::of(s.prefix + (std::strcmp(what, "alarm") ? "/reading" : "/alarm")))
            .set("value_template", Json::of(value))
            .set("availability_topic", Json::of(s.prefix + "/status"))
            .set("payload_available", Json::of("online"))
            .set("payload_not_available", Json::of("offline"))
            .set("device", device);
        MqttRetain("homeassistant/sensor/" + id + "_" + what + "/config", JsonText(j));
    };
    sensor("oxygen", "Oxygen", "{{ value_json.value }}");
    sensor("alarm", "Oxygen alarm", "{{ value_json.state }}");
}

}  // namespace

std::string reading_payload(const FeedReading& r, const char* time, int ne107) {
    Json j = Json::object();
    j.set("time", Json::of(time))
        .set("value", r.ok ? number_json(r.value) : Json{})
        .set("unit", unit_json(r.unit))
        .set("source", Json::of(r.source == kSourceRecorder ? "recorder" : "live"))
        .set("ok", Json::of(r.ok))
        .set("status", Json::of(event_escape(r.status)))
        .set("ne107", Json::of(static_cast<double>(ne107)));
    if (r.aux) {
        Json aux = Json::object();
        static const char* const kAux[] = {"u1", "u3", "u5", "u6"};
        for (int i = 0; i < 4; ++i) aux.set(kAux[i], number_json(r.aux[i]));
        j.set("aux", aux);
    }
    return JsonText(j);
}

std::string alarm_payload(const FeedAlarm& a, const char* since) {
    bool limit = a.state == kAlarmHigh || a.state == kAlarmLow;
    Json j = Json::object();
    j.set("state", Json::of(state_name(a.state)))
        .set("since", Json::of(since))
        .set("value", limit ? number_json(a.value) : Json{})
        .set("limit", limit ? number_json(a.limit) : Json{})
        .set("unit", limit ? unit_json(a.unit) : Json{})
        .set("acknowledged", Json::of(a.acknowledged));
    // Every alarm raised now, each as its own events have it: the state above is the one the
    // alarm line shows.
    Json raised = Json::array();
    if (a.limitState != kAlarmNormal) raised.items.push_back(Json::of(state_name(a.limitState)));
    if (a.noReading) raised.items.push_back(Json::of(state_name(kAlarmNoReading)));
    j.set("raised", raised);
    return JsonText(j);
}

std::string event_payload(const char* time, const char* kind, const char* details) {
    Json j = Json::object();
    j.set("time", Json::of(time)).set("kind", Json::of(event_escape(kind))).set("details", Json::of(event_escape(details)));
    return JsonText(j);
}

void publish_start(int com) {
    Publishing& p = pub();
    p.com = com;
    char problem[256];
    PublishSettings s = publish_settings_read(problem, sizeof problem);
    if (problem[0]) std::fprintf(stderr, "pavro-watch.ini %s\n", problem);
    p.given = publish_settings_text(s);
    if (!s.enabled) return;
    s = publish_settings_resolved(s, com);
    std::string why;
    if (!publish_password_from_file(&s, &why)) {
        // Never to the broker with another password than the one meant: not published.
        std::fprintf(stderr, "pavro: publishing: %s: not publishing\n", why.c_str());
        feed_event("publish-settings", why.c_str());
        return;
    }
    for (const std::string& w : publish_settings_warnings(s)) {
        std::fprintf(stderr, "pavro: warning: %s\n", w.c_str());
        feed_event("settings-warning", w.c_str());
    }
    MqttOptions o;
    o.host = s.host;
    o.port = s.port;
    o.clientId = s.clientId;
    o.username = s.username;
    o.password = s.password;
    o.tls = s.tls;
    o.caFile = s.caFile;
    o.certFile = s.certFile;
    o.keyFile = s.keyFile;
    o.qos = s.qos;
    o.willTopic = s.prefix + "/status";
    o.willPayload = "offline";
    o.droppedTopic = s.prefix + "/event";
    MqttOnDropped(dropped_text);
    p.settings = s;
    p.on = MqttStart(o);
    if (!p.on) {
        std::fprintf(stderr, "pavro: publishing: %s\n", MqttStateText().c_str());
        return;
    }
    MqttRetain(s.prefix + "/status", "online");
    if (p.alarm.empty()) {
        FeedAlarm normal{kAlarmNormal, false, false, 0.0, 0.0, kFeedUnknown, "", "", 0, kAlarmNormal, false, false, false};
        p.since = now_text();
        p.alarm = alarm_payload(normal, p.since.c_str());
    }
    MqttRetain(s.prefix + "/alarm", p.alarm);
    discovery(s);
}

bool publish_reload(char* problem, std::size_t size) {
    PublishSettings s = publish_settings_read(problem, size);
    if (problem[0] || publish_settings_text(s) == pub().given) return false;
    int com = pub().com;
    publish_stop();
    if (com) publish_start(com);
    pub().given = publish_settings_text(s);
    return true;
}

void publish_stop() {
    Publishing& p = pub();
    if (!p.on) return;
    p.on = false;
    MqttStop(p.settings.prefix + "/status", "offline", 1.0);
}

std::string publish_prefix() { return pub().on ? pub().settings.prefix : std::string(); }
int publish_port() { return pub().com; }

void publish_reading(const FeedReading& r) {
    Publishing& p = pub();
    if (!p.on) return;
    const std::string& prefix = p.settings.prefix;
    MqttPublish(prefix + "/reading", reading_payload(r, now_text().c_str(), plant_ne107()));
    if (!p.settings.perValue) return;
    if (r.ok && std::isfinite(r.value)) MqttPublish(prefix + "/value", number_text(r.value));
    if (r.aux) {
        static const char* const kAux[] = {"/u1", "/u3", "/u5", "/u6"};
        for (int i = 0; i < 4; ++i) MqttPublish(prefix + kAux[i], number_text(r.aux[i]));
    }
}

void publish_alarm(const FeedAlarm& a) {
    Publishing& p = pub();
    // The moment the watch gives (its alarm-raised event's), whenever publishing began.
    if (a.sinceUnixMs > 0) {
        char t[40];
        LocalTimeTextAt(a.sinceUnixMs, t, sizeof t, 1);
        p.since = t;
    } else if (a.state != p.alarmState || p.since.empty()) {
        p.since = now_text();
    }
    p.alarmState = a.state;
    p.alarm = alarm_payload(a, p.since.c_str());
    if (p.on) MqttRetain(p.settings.prefix + "/alarm", p.alarm);
}

void publish_event(const char* kind, const char* details) {
    Publishing& p = pub();
    if (!p.on) return;
    const std::string payload = event_payload(event_time_text().c_str(), kind, details);
    MqttPublish(p.settings.prefix + "/event", payload);
    // The event log's head kept on the broker, retained: a copy outside the machine.
    if (!std::strcmp(kind, "checkpoint")) MqttRetain(p.settings.prefix + "/audit", payload);
}
