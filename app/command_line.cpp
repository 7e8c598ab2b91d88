// SPDX-License-Identifier: GPL-3.0-or-later
// pavro's command line, read before any window system is asked for: its own options, Qt's
// standard ones passed on, anything else refused with the usage.
#include "app.h"

#include <cstring>
#include <string>

namespace {

// Qt's standard options (QGuiApplication, QApplication), with one dash or two; those of the
// first row take a value as the next argument or after '='.
const char* const kQtWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                    "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style",
                                    "stylesheet", "title", "name", "qmljsdebugger"};
const char* const kQtFlags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount", "testability"};

// The option's name without its dashes and value.
std::string bare(const char* arg) {
    const char* p = arg + (arg[1] == '-' ? 2 : 1);
    return std::string(p, std::strcspn(p, "="));
}

// The report's option `arg` names (alone or with "=value"): where its value goes; null for another.
std::string* report_option(CommandLine& c, const char* arg) {
    const std::string name = std::string(arg).substr(0, std::strcspn(arg, "="));
    if (name == "--report") return &c.recording;
    if (name == "--output") return &c.output;
    if (name == "--from") return &c.from;
    if (name == "--to") return &c.to;
    return nullptr;
}

}  // namespace

const char kUsage[] =
    "Usage: pavro [--headless] [Qt's options]\n"
    "       pavro --report RECORDING --output FILE.pdf [--from TIME] [--to TIME]\n"
    "       pavro --help | --version | --set-supervisor-pin\n"
    "\n"
    "The operator's front end for an oxygen measuring module on a serial port.\n"
    "\n"
    "  --headless   run with no display as a service: nothing shown, popups on standard error\n"
    "               and in the event log, answered the safe way\n"
    "  --set-supervisor-pin\n"
    "               ask for a new supervisor PIN on the terminal and keep its salted hash in\n"
    "               pavro-watch.ini [audit]; the settings, zero point, limits and publishing then\n"
    "               ask for it\n"
    "  --report RECORDING --output FILE.pdf\n"
    "               the recording's report as a PDF (head, chart, statistics, excursions beyond\n"
    "               the limits of the time, events, seal); no display, port or lock is needed.\n"
    "               --from and --to: seconds since its start or a clock time such as\n"
    "               2026-12-13T08:00:00 (local) or with its offset; exit status 0 written,\n"
    "               1 unreadable or unwritable, 2 wrong options or a range outside the recording\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Qt's standard options are passed on (-platform NAME, -display DISPLAY, -reverse ...).\n"
    "The installed command also takes --instance NAME, --autostart and --no-autostart.\n"
    "Settings live beside the program: pavro.ini and pavro-watch.ini (see man pavro).\n";

CommandLine command_line(int argc, char** argv) {
    CommandLine c;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            c.help = true;
        } else if (!std::strcmp(a, "--version")) {
            c.version = true;
        } else if (!std::strcmp(a, "--set-supervisor-pin")) {
            c.setPin = true;
        } else if (!std::strcmp(a, "--headless")) {
            c.headless = true;
        } else if (std::string* value = report_option(c, a)) {
            const char* eq = std::strchr(a, '=');
            if (eq)
                *value = eq + 1;
            else if (i + 1 < argc)
                *value = argv[++i];
            else if (c.wrong.empty())
                c.wrong = std::string(a) + " needs a value";
            if (value == &c.recording) c.report = true;
        } else if (a[0] == '-' && a[1] != '\0') {
            const std::string name = bare(a);
            bool known = false;
            for (const char* q : kQtFlags) known = known || name == q;
            for (const char* q : kQtWithValue) {
                if (name != q) continue;
                known = true;
                if (!std::strchr(a, '=') && i + 1 < argc) ++i;  // its value
            }
            if (!known && c.unknown.empty()) c.unknown = a;
        }
        // A word that is no option is passed on, as it always was.
    }
    const bool reportOptions = !c.output.empty() || !c.from.empty() || !c.to.empty();
    if (c.wrong.empty() && reportOptions && !c.report) c.wrong = "--output, --from and --to belong to --report";
    if (c.wrong.empty() && c.report && c.recording.empty()) c.wrong = "--report needs a recording";
    if (c.wrong.empty() && c.report && c.output.empty()) c.wrong = "--report needs --output FILE.pdf";
    return c;
}
