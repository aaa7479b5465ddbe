#pragma once
// The listing file format: the two location sections and the alignment tests.

#include "listing/LeanListing.h"
#include "listing/LstFile.h"

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

inline const QString kVariablesTitle = QStringLiteral("//** Variables locations **");
inline const QString kConstantsTitle = QStringLiteral("//** Constants locations **");

// False for an entry that names no identifier: the empty name, or a location title
// line (both come from a section with no entries of its own). Such entries are kept
// in the tables but never reported.
bool NamesAnIdentifier(QStringView name);
bool NamesAnIdentifier(QByteArrayView nameBytes);

// Status of a listing line. The address token is the text up to the first character
// with a code of 0 to 32 (a blank, a tab, ...), so tab-separated lines are judged by
// their address too.
QString GetAlignmentStatus(const QString& line);
// Status of an address field alone (used by re-evaluation): "Misaligned (odd address)"
// if the odd test passes, else "Misaligned (to DWord)" if the DWord test passes, else
// "Aligned". An empty address cannot be judged and gives "Not found".
QString GetAddressStatus(const QString& address);
const QString& GetAddressStatus(QStringView address);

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
// Same result as ParseListing(SplitLines(DecodeText(bytes))), but cuts the lines on the
// raw bytes and decodes only the fields it keeps (the fast path of ReadListing).
void ParseListingBytes(QByteArrayView bytes, TParseResult& result);

// Reads and parses the file into the record: FilePath and the five columns;
// NotificationType is left alone. Throws TQuorvaneError (record untouched) when
// the file cannot be read.
void ReadListing(const QString& path, TLstFile& record);

// Reads the listing at path into a store (FilePath set). Throws TQuorvaneError (the
// store untouched) when the file cannot be read.
void ReadListing(const QString& path, TLeanListing& listing);
// The same rows from bytes held in memory; FilePath is left empty.
void ParseListingBytes(QByteArrayView bytes, TLeanListing& listing);
