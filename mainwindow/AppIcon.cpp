// The application icon, from the PNGs drawn for the desktop entry (packaging/icons),
// built into the program as a resource so the window has it wherever it runs.

#include "mainwindow/QuorvaneMainForm.h"

#include <QIcon>

QIcon ApplicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/quorvane-%1.png").arg(size), QSize(size, size));
    return icon;
}
