/*
 * Answers from Qt's application object when there is one; otherwise decodes argv itself and, on
 * Linux, finds the executable's folder through /proc.
 */
#include "platform/Process.h"

#include <QCoreApplication>
#include <QFileInfo>

bool ProcessFactsWithoutApplication()
{
#if defined(Q_OS_LINUX)
    return true;
#else
    return false;
#endif
}

QStringList ProcessArguments(int argc, char* argv[])
{
    if (QCoreApplication::instance())
        return QCoreApplication::arguments();
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QString ProcessExecutableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
#if defined(Q_OS_LINUX)
    // Where the application object looks too: the link the kernel keeps to the executable.
    const QString file = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // canonicalFilePath gives an empty text when the link does not resolve, and the result is then
    // an empty folder.
    if (!file.isEmpty())
        return QFileInfo(file).path();
#endif
    return {};
}
