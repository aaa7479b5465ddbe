// The window program: quorvane [listing] [settings file] [list file] [add|skipadd]

#include "mainwindow/QuorvaneMainForm.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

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
    "  listing        the listing file to load and check\n"
    "  settings file  used when it exists; else QuorvaneSettings.ini beside the program\n"
    "  list file      used when it exists; else Quorvane.ini beside the program\n"
    "  add|skipadd    \"add\" tracks an untracked listing without asking, \"skipadd\"\n"
    "                 never adds it; anything else asks\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "Qt's own options (-platform, -style, ...) are accepted as well.\n"
    "\n"
    "Without a display, use quorvane-check, which runs the same check headless.\n";

// The options are answered before the application object exists, so they work
// without a display; "--" ends them, so a listing may be named "--help".
int AnswerOption(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return -1;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("quorvane " QUORVANE_VERSION "\n", stdout);
            return 0;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const int answered = AnswerOption(argc, argv); answered >= 0)
        return answered;

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(kAppTitle);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
    QApplication::setWindowIcon(ApplicationIcon());
    // Desktop environments match the window to its desktop entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvane"));

    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    if (!args.isEmpty() && args.first() == QLatin1String("--"))
        args.removeFirst();
    TCommandLine commandLine(args);
    TfrmQuorvane frmQuorvane{commandLine};
    frmQuorvane.show();
    return app.exec();
}
