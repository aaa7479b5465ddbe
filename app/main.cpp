// The window program: quorvane [listing] [settings file] [list file] [add|skipadd]

#include "mainwindow/QuorvaneMainForm.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kUsage =
    "Usage: quorvane [listing] [settings file] [list file] [add|skipadd]\n"
    "\n"
    "Shows the global variables and constants of a compiler listing (.lst) with the\n"
    "alignment of their addresses, and reports the misaligned ones of the tracked\n"
    "listing files. Started with a listing, it checks that listing at once (and closes\n"
    "again when the settings say so): a post-build step with a window.\n"
    "\n"
    "Arguments (all optional, by position):\n"
    "  listing        the listing file, or a linked ELF file, to load and check\n"
    "  settings file  used when it exists; else QuorvaneSettings.ini beside the program\n"
    "  list file      used when it exists; else Quorvane.ini beside the program\n"
    "  add|skipadd    \"add\" tracks an untracked listing without asking, \"skipadd\"\n"
    "                 never adds it; anything else asks\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "  --             ends the options (a listing may then begin with \"-\")\n"
    "Qt's own options (-platform, -style, -display, ...) are accepted as well.\n"
    "\n"
    "Without a display, use quorvane-check, which runs the same check headless.\n";

// Qt's own options, which the application object takes out of the command line. Those
// with a value take the next argument (or "=value").
constexpr const char* kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "style", "stylesheet", "display", "geometry", "font", "fn",
    "background", "bg", "foreground", "fg", "button", "btn", "name", "title", "visual", "ncols",
    "im", "inputstyle", "qmljsdebugger"};
constexpr const char* kQtOptionsAlone[] = {"reverse", "widgetcount", "nograb", "dograb", "sync",
                                           "testability", "cmap"};

// The option's name without its dashes (Qt takes one or two) and without "=value".
std::string OptionName(const char* arg, bool& hasValue)
{
    std::string name(arg + (arg[1] == '-' ? 2 : 1));
    const size_t eq = name.find('=');
    hasValue = eq != std::string::npos;
    if (hasValue)
        name.resize(eq);
    return name;
}

bool Among(const std::string& name, const auto& list)
{
    for (const char* option : list) {
        if (name == option)
            return true;
    }
    return false;
}

struct TOptions {
    int answer = -1; // the exit code when the options alone are the answer
    QStringList positional;
};

// The options are answered before the application object exists, so they work
// without a display; "--" ends them, so a listing may be named "--help". An unknown
// option gets the usage and exit code 64 (EX_USAGE), as quorvane-check does.
TOptions ReadOptions(int argc, char* argv[])
{
    TOptions o;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            o.positional << QString::fromLocal8Bit(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            o.answer = 0;
            return o;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::fputs("quorvane " QUORVANE_VERSION "\n", stdout);
            o.answer = 0;
            return o;
        }
        bool hasValue = false;
        const std::string name = OptionName(arg, hasValue);
        if (Among(name, kQtOptionsWithValue)) {
            if (!hasValue)
                ++i; // its value
            continue;
        }
        if (Among(name, kQtOptionsAlone))
            continue;
        std::fprintf(stderr, "quorvane: unknown option %s\n\n", arg);
        std::fputs(kUsage, stderr);
        o.answer = 64;
        return o;
    }
    return o;
}

// While the application object connects to the window system: Qt ends a failed
// connection with a fatal message and abort() (exit 134, "Reinstalling the application
// may fix this problem"), which tells a user without a display nothing useful.
QtMessageHandler previousHandler = nullptr;
QByteArray platformReasons; // Qt's warnings of the platform plugin, for the message

void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const bool platform = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
    if (type != QtFatalMsg) {
        if (platform)
            platformReasons += "  (" + text.toLocal8Bit() + ")\n";
        else if (previousHandler)
            previousHandler(type, context, text);
        return;
    }
    std::fputs("quorvane: the window needs a display, and none could be reached (is DISPLAY or "
               "WAYLAND_DISPLAY set?).\n",
               stderr);
    std::fputs(platformReasons.constData(), stderr);
    std::fputs("Without a display, use quorvane-check, which runs the same check headless:\n"
               "  quorvane-check firmware.lst\n",
               stderr);
    std::fflush(stderr);
    std::_Exit(2);
}

} // namespace

int main(int argc, char* argv[])
{
    const TOptions options = ReadOptions(argc, argv);
    if (options.answer >= 0)
        return options.answer;

    previousHandler = qInstallMessageHandler(NoDisplayHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    platformReasons.clear();
    QCoreApplication::setApplicationName(kAppTitle);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
    QApplication::setWindowIcon(ApplicationIcon());
    // Desktop environments match the window to its desktop entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvane"));

    TfrmQuorvane frmQuorvane{TCommandLine(options.positional)};
    frmQuorvane.show();
    const int code = app.exec();
    // A command-line run that closed itself tells a build step whether it went well.
    return code != 0 ? code : frmQuorvane.ExitCode;
}
