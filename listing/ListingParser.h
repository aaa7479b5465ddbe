#pragma once
// The listing file format: the two location sections and the alignment tests.

#include "listing/LstFile.h"

#include <QSet>
#include <QString>
#include <QStringList>

inline const QString kVariablesTitle = QStringLiteral("//** Variables locations **");
inline const QString kConstantsTitle = QStringLiteral("//** Constants locations **");

bool IsOddAddress(const QString& address);
bool IsDWordMisaligned(const QString& address);
QString GetAlignmentStatus(const QString& line);

// The five parse lists plus the folded names already taken, so the duplicate test is O(1).
struct TParseResult {
    QStringList Names;
    QStringList Statuses;
    QStringList Addresses;
    QStringList Kinds;
    QStringList Sizes;
    QSet<QString> FoldedNames;
};

// Case-insensitive key for names: Unicode case folding.
QString FoldName(const QString& name);

void ParseLocationLine(const QString& line, const QString& kind, TParseResult& result);
void ParseListing(const QStringList& lines, TParseResult& result);

// Reads and parses the file into the record: FilePath and the five columns;
// NotificationType is left alone. Throws TQuorvaneError (record untouched) when
// the file cannot be read.
void ReadListing(const QString& path, TLstFile& record);
