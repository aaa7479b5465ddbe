#pragma once
// The check's "add": one section appended to the list file for a new tracked listing,
// every byte already there kept.

#include "state/LstFile.h"

#include <QByteArray>
#include <QString>

// Why name cannot be a section name of the list file (a line break in it, or blanks at
// either end, which reading drops); empty when it can.
QString SectionNameProblem(const QString& name);

// The list file's bytes with one section appended for record: every byte already there
// stays, the new lines end as the file's lines do (CR LF for a new or one-line file),
// and the section is followed by one empty line. Text that is not UTF-8 stays
// Windows-1252.
QByteArray AppendListSection(const QByteArray& fileBytes, const TLstFile& record);

// Adds path to the list file, as the check's "add" does, under the file's lock: the
// file is read again, and the section appended only when no section tracks path yet.
// The folder of the default list file (isDefault) is made when missing. files gets
// the entries as read under the lock, the new one included. Returns whether it added.
// Throws TQuorvaneError naming the file; the file is then left as it was.
bool AddToListFile(const QString& listFilePath, bool isDefault, const QString& path,
                   TListOfLstFiles& files);
