// SPDX-License-Identifier: GPL-3.0-or-later
// The [mqtt] group of pavro-watch.ini: read and checked key by key, its defaults resolved for
// the port, written back; and the "Publishing…" dialog over the same keys.
#include "publish.h"

#include "audit.h"
#include "feed.h"
#include "ini_values.h"
#include "io.h"
#include "mqtt.h"
#include "settings.h"
#include "watch_file.h"
#include "ui.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum { kEnabled, kHost, kPort, kTls, kCaFile, kCertFile, kKeyFile, kUsername, kPassword, kClientId, kPrefix, kQos,
       kPerValue, kKeyCount };
static_assert(kKeyCount == kMqttKeys);


}  // namespace

// Returns null for an acceptable prefix, or the first problem found in this order: empty, a
// wildcard, an empty level, a control character, then length. For example, "a//b" stops at the
// third check, and a 300-character prefix holding a # is reported for the #.
const char* prefix_problem(const std::string& prefix) {
    if (prefix.empty()) return "The prefix is empty.";
    if (prefix.find_first_of("#+") != std::string::npos) return "The prefix must not hold # or +.";
    if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string::npos)
        return "The prefix must not have an empty level (a / at its start or end, or //).";
    for (char c : prefix)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "The prefix must not hold control characters.";
    if (prefix.size() > 200) return "The prefix is longer than 200 characters.";
    return nullptr;
}

// Each key that is found but fails its check keeps its default and is named in `problem`.
// password_file is not among kMqttKey and is read in a second pass.
PublishSettings publish_settings_read(char* problem, std::size_t size) {
    PublishSettings s;
    // With a size of zero, `problem` is never written, so it may then be null.
    if (size) problem[0] = '\0';
    IniEntry e[kKeyCount];
    for (int k = 0; k < kKeyCount; ++k) e[k].key = kMqttKey[k];
    const int read = watch_file_group("mqtt", e, kKeyCount);
    // A result of 1 returns the defaults untouched and leaves `problem` empty.
    if (read == 1) return s;
    if (read < 0) {
        // A password or host that cannot be read whole is never replaced by another: not published.
        if (size) std::snprintf(problem, size, "[mqtt] cannot be read whole (a value longer than 255 characters?): not publishing");
        // Publishing is forced off here whatever the default says, so a half-read group never
        // reaches a broker.
        s.enabled = false;
        return s;
    }
    std::string wrong;
    // Collects the names of failing keys, comma-separated, e.g. "port, qos".
    auto bad = [&](int k) { wrong += (wrong.empty() ? "" : ", ") + std::string(kMqttKey[k]); };
    // A key that is found replaces the default even when its value is empty. The host, below, is
    // the exception: an empty host keeps its default.
    auto text = [&](int k, std::string* out) {
        if (e[k].found) *out = e[k].value;
    };
    // ini_flag and ini_whole leave the field untouched on failure, so the default survives.
    if (e[kEnabled].found && !ini_flag(e[kEnabled].value, &s.enabled)) bad(kEnabled);
    if (e[kHost].found && e[kHost].value[0]) s.host = e[kHost].value;
    // A value such as "0", "70000" or "1883x" is refused.
    if (e[kPort].found && !ini_whole(e[kPort].value, 1, 65535, &s.port)) bad(kPort);
    if (e[kTls].found && !ini_flag(e[kTls].value, &s.tls)) bad(kTls);
    text(kCaFile, &s.caFile);
    text(kCertFile, &s.certFile);
    text(kKeyFile, &s.keyFile);
    text(kUsername, &s.username);
    text(kPassword, &s.password);
    text(kClientId, &s.clientId);
    text(kPrefix, &s.prefix);
    // A bad prefix is emptied, so publish_settings_resolved builds the default prefix in its
    // place.
    if (!s.prefix.empty() && prefix_problem(s.prefix)) {
        bad(kPrefix);
        s.prefix.clear();
    }
    if (e[kQos].found && !ini_whole(e[kQos].value, 0, 1, &s.qos)) bad(kQos);
    if (e[kPerValue].found && !ini_flag(e[kPerValue].value, &s.perValue)) bad(kPerValue);
    // The result of this read is not checked; only `found` decides whether passwordFile is set.
    IniEntry pf[1] = {{"password_file", "", false}};
    watch_file_group("mqtt", pf, 1);
    if (pf[0].found) s.passwordFile = pf[0].value;
    // Yields, e.g., "[mqtt] port, qos: not usable, the default taken".
    if (!wrong.empty() && size) std::snprintf(problem, size, "[mqtt] %s: not usable, the default taken", wrong.c_str());
    return s;
}

namespace {

// The password file's path: a credential of the service manager's, or from the program's folder.
std::string password_path(const std::string& file) {
    const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
    // A bare name with no '/' is looked up in the credentials directory when that variable is set
    // and non-empty. Any other name goes through ProgramFolderPath, and is returned as given if
    // that fails.
    if (credentials && *credentials && file.find('/') == std::string::npos) return std::string(credentials) + "/" + file;
    char path[kMaxPathname];
    return ProgramFolderPath(file.c_str(), path) == 0 ? std::string(path) : file;
}

}  // namespace

// With no password_file set, returns true and leaves the password as read. Otherwise only the
// file's first line, at most 1023 characters, replaces it: "secret\r\nmore" gives "secret". A
// missing file or an empty first line fails with `why` set.
bool publish_password_from_file(PublishSettings* s, std::string* why) {
    if (s->passwordFile.empty()) return true;
    const std::string path = password_path(s->passwordFile);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *why = "[mqtt] password_file " + path + " cannot be read: " + std::strerror(errno);
        return false;
    }
    // Starts empty, so strcspn below still sees a terminated string when fgets reads nothing.
    char line[1024] = "";
    bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    // Cuts the line at its first CR or LF; a line with no line end is kept whole.
    line[std::strcspn(line, "\r\n")] = '\0';
    if (!read || !line[0]) {
        *why = "[mqtt] password_file " + path + " holds no password";
        return false;
    }
    s->password = line;
    return true;
}

// Returns nothing while publishing is off. Otherwise the three checks are independent, so up to
// three warnings can come back.
std::vector<std::string> publish_settings_warnings(const PublishSettings& s) {
    std::vector<std::string> said;
    if (!s.enabled) return said;
    char path[kMaxPathname];
    if (!s.password.empty() && !s.tls)
        said.push_back("[mqtt] the password goes to " + s.host + " without TLS: anyone on the way can read it");
    // Warns only when the password sits in pavro-watch.ini itself rather than in a password file.
    if (!s.password.empty() && s.passwordFile.empty() && watch_file_path(path) && FileReadableByOthers(path))
        said.push_back(std::string(path) + " holds the MQTT password and other users may read it: chmod 600, or use "
                       "password_file");
    if (!s.passwordFile.empty() && FileReadableByOthers(password_path(s.passwordFile).c_str()))
        said.push_back("[mqtt] password_file " + password_path(s.passwordFile) + ": other users may read it (chmod 600)");
    return said;
}

// Works on a copy. It fills an empty client id and an empty or unusable prefix from the host and
// the module: with host "box" and port 3, these give "pavro-box-com3" and "pavro/box/com3".
PublishSettings publish_settings_resolved(PublishSettings s, int com) {
    char user[64], host[64];
    GetUserAndHost(user, host);
    // An empty host name falls back to "localhost".
    std::string h = host[0] ? host : "localhost";
    // An instance names its module on this machine, whatever port it is on today.
    const std::string module = *InstanceName() ? std::string(InstanceName()) : "com" + std::to_string(com);
    if (s.clientId.empty()) s.clientId = "pavro-" + h + "-" + module;
    // Files named relative to the program's folder, as every path of pavro-watch.ini.
    for (std::string* file : {&s.caFile, &s.certFile, &s.keyFile}) {
        char path[kMaxPathname];
        // If ProgramFolderPath fails, the path is left as given.
        if (!file->empty() && ProgramFolderPath(file->c_str(), path) == 0) *file = path;
    }
    // The prefix is checked again here because the settings may not have come through
    // publish_settings_read. In the default, # and + are replaced by _, since prefix_problem
    // refuses both.
    if (s.prefix.empty() || prefix_problem(s.prefix)) {
        s.prefix = "pavro/" + h + "/" + module;
        for (char& c : s.prefix)
            if (c == '#' || c == '+') c = '_';
    }
    return s;
}

namespace {

// The text of setting `key`, flags as `yes` or `no`: the file's and the dialog's alike.
std::string setting_text(const PublishSettings& s, int key, const char* yes, const char* no) {
    // The default case stands for kPerValue, the last key.
    switch (key) {
    case kEnabled: return s.enabled ? yes : no;
    case kHost: return s.host;
    case kPort: return std::to_string(s.port);
    case kTls: return s.tls ? yes : no;
    case kCaFile: return s.caFile;
    case kCertFile: return s.certFile;
    case kKeyFile: return s.keyFile;
    case kUsername: return s.username;
    case kPassword: return s.password;
    case kClientId: return s.clientId;
    case kPrefix: return s.prefix;
    case kQos: return std::to_string(s.qos);
    default: return s.perValue ? yes : no;
    }
}

}  // namespace

// One key=value line per key in kMqttKey order, the password included, and a password_file line
// always last, even when it is empty.
std::string publish_settings_text(const PublishSettings& s) {
    std::string text;
    for (int k = 0; k < kKeyCount; ++k) text += std::string(kMqttKey[k]) + "=" + setting_text(s, k, "true", "false") + "\n";
    return text + "password_file=" + s.passwordFile + "\n";
}

int publish_settings_write(const PublishSettings& s) {
    // One slot beyond the keys, for password_file.
    IniEntry e[kKeyCount + 1];
    for (int k = 0; k < kKeyCount; ++k) {
        e[k].key = kMqttKey[k];
        // Values longer than an entry's buffer are cut by snprintf.
        std::snprintf(e[k].value, sizeof e[k].value, "%s", setting_text(s, k, "true", "false").c_str());
    }
    // The password file stays named; its password is never copied into this file.
    e[kKeyCount].key = "password_file";
    std::snprintf(e[kKeyCount].value, sizeof e[kKeyCount].value, "%s", s.passwordFile.c_str());
    // The password_file entry is handed over only when a file is named.
    return watch_file_write("mqtt", e, s.passwordFile.empty() ? kKeyCount : kKeyCount + 1, !s.password.empty());
}

namespace {

// The dialog's fields: the connection's state, then the settings in the file's order, then the file.
enum { kFState, kFEnabled, kFHost, kFPort, kFTls, kFCa, kFCert, kFKey, kFUser, kFPassword, kFClient, kFPrefix, kFQos,
       kFPerValue, kFFile, kFields };
// Each dialog field sits one place after its key, which lets the loop in publishing_menu fill the
// fields by key index.
static_assert(kFEnabled == kEnabled + 1 && kFPerValue == kPerValue + 1);
// In the order of the field enum above.
const char* const kLabel[kFields] = {"Connection",  "Publish to the broker", "Broker host",        "Port",
                                     "TLS",         "CA file",               "Client certificate", "Client key",
                                     "User name",   "Password",              "Client id",          "Topic prefix",
                                     "QoS (0 or 1)", "One topic per value too", "Settings file"};

// Checkboxes count as on only for a leading '1'. An empty host becomes "localhost". Only the first
// failure is reported, in this order: port, QoS, prefix, blanks in the host. An empty prefix
// passes and is resolved later. On failure, `s` is left partly filled.
bool fields_to_settings(const FormField* f, PublishSettings* s, const char** wrong) {
    *wrong = nullptr;
    s->enabled = f[kFEnabled].value[0] == '1';
    s->host = f[kFHost].value[0] ? f[kFHost].value : "localhost";
    s->tls = f[kFTls].value[0] == '1';
    s->caFile = f[kFCa].value;
    s->certFile = f[kFCert].value;
    s->keyFile = f[kFKey].value;
    s->username = f[kFUser].value;
    s->password = f[kFPassword].value;
    s->clientId = f[kFClient].value;
    s->prefix = f[kFPrefix].value;
    s->perValue = f[kFPerValue].value[0] == '1';
    if (!ini_whole(f[kFPort].value, 1, 65535, &s->port)) *wrong = "The port must be a whole number from 1 to 65535.";
    else if (!ini_whole(f[kFQos].value, 0, 1, &s->qos)) *wrong = "QoS must be 0 or 1.";
    else if (!s->prefix.empty()) *wrong = prefix_problem(s->prefix);
    if (!*wrong && s->host.find_first_of(" \t") != std::string::npos) *wrong = "The broker host must not hold blanks.";
    return !*wrong;
}

// The validator handed to FormPopup: it converts into a scratch record and returns the message, or
// null to accept.
const char* check_fields(const FormField* f, int) {
    PublishSettings s;
    const char* wrong = nullptr;
    fields_to_settings(f, &s, &wrong);
    return wrong;
}

}  // namespace

void publishing_menu(int, int, void*, int) {
    std::string reason;
    if (!audit_allow("Publishing", &reason)) return;
    FormField f[kFields];
    char problem[256];
    // Fields not shown in the dialog, such as passwordFile, keep their read values in `s` and are
    // written back unchanged.
    PublishSettings s = publish_settings_read(problem, sizeof problem);
    auto put = [&](int k, const std::string& v) { std::snprintf(f[k].value, sizeof f[k].value, "%s", v.c_str()); };
    // Every field starts as empty text; the kinds are then overridden for notes, checkboxes and
    // the password.
    for (int i = 0; i < kFields; ++i) {
        f[i].label = kLabel[i];
        f[i].kind = kFormText;
        f[i].value[0] = '\0';
    }
    f[kFState].kind = f[kFFile].kind = kFormNote;
    f[kFEnabled].kind = f[kFTls].kind = f[kFPerValue].kind = kFormCheck;
    f[kFPassword].kind = kFormSecret;
    std::string state = MqttStateText();
    const std::string prefix = publish_prefix();
    // An empty prefix means nothing is published. A state other than "off" is shown as the reason
    // for the refusal; otherwise the text tells whether a port is known yet.
    if (prefix.empty()) {
        // A refused start keeps its reason; otherwise publishing is simply off.
        state = state != "off" ? "not publishing: " + state
                : publish_port() ? std::string("not publishing")
                                 : std::string("not publishing: it starts when the port is confirmed");
    } else {
        // The dropped and waiting counts appear only when they are non-zero.
        if (long long dropped = MqttDropped()) state += "; " + std::to_string(dropped) + " messages dropped since the start";
        if (std::size_t waiting = MqttQueued()) state += "; " + std::to_string(waiting) + " waiting";
        state += " (prefix " + prefix + ")";
    }
    put(kFState, state);
    // Flags are written as "1" and "0" so that fields_to_settings reads the checkboxes back the
    // same way.
    for (int k = 0; k < kKeyCount; ++k) put(kFEnabled + k, setting_text(s, k, "1", "0"));
    char path[kMaxPathname];
    if (!watch_file_path(path)) path[0] = '\0';
    put(kFFile, problem[0] ? std::string(path) + ": " + problem : std::string(path));
    // Any result other than 1 leaves both the file and publishing as they were.
    if (FormPopup("Publishing", f, kFields, check_fields) != 1) return;
    const char* wrong = nullptr;
    // The final fields go through the same conversion as the validator, so nothing refused there
    // is written.
    if (!fields_to_settings(f, &s, &wrong)) return;
    if (publish_settings_write(s) != 0) {
        MessagePopup("Publishing", "The settings file could not be written; publishing is as it was.");
        return;
    }
    feed_event("publish-changed", ("[mqtt] written" + audit_details(reason)).c_str());
    // The port is taken before stopping, and publishing starts again on that port with the new
    // settings. With no port, publishing stays stopped.
    int com = publish_port();
    publish_stop();
    if (com) publish_start(com);
}
