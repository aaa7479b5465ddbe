// The window program: quorvane [listing] [settings file] [list file] [add|skipadd]

#include "mainwindow/QuorvaneMainForm.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(kAppTitle);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));

    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    TfrmQuorvane frmQuorvane{TCommandLine(args)};
    frmQuorvane.show();
    return app.exec();
}
