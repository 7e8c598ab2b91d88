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

}  // namespace

const char kUsage[] =
    "Usage: pavro [--headless] [Qt's options]\n"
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
    return c;
}
