#pragma once
// What a program learns about its own process: its arguments and the folder of its
// executable. Qt gives both through the application object, whose making costs a
// headless run more than a millisecond; where the system tells them directly (Linux),
// a program that needs nothing else of that object may do without it.

#include <QString>
#include <QStringList>

// Whether this platform gives the two without an application object.
bool ProcessFactsWithoutApplication();

// The arguments as Qt's application object gives them (the program first).
QStringList ProcessArguments(int argc, char* argv[]);

// The folder of the running executable: the application object's when there is one,
// else the one the system names (empty where it names none).
QString ProcessExecutableFolder();
