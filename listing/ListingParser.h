#pragma once
// Reading the listing file format: the two location sections and the cut of an entry line
// into a TListing, the entry's status judged as it is cut (AlignmentStatus.h).

#include "listing/AlignmentStatus.h" // the status tests every reader applies
#include "listing/EntryNames.h"      // the titles, NamesAnIdentifier, FoldName
#include "listing/IdentifierContent.h"
#include "listing/ListedByHash.h"
#include "listing/Listing.h"
#include "platform/Errors.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

class QFile;

#include <functional>
#include <vector>

// Cuts one section line of the given kind ("V" or "C") and appends it as a row (line
// number 0), unless a row's name folds equal to its name. Looks at every row: for
// small stores.
void ParseLocationLine(const QString& line, const QString& kind, TListing& listing);
// The listing held as lines of text, into a fresh store (FilePath empty).
void ParseListing(const QStringList& lines, TListing& listing);
// The listing held as the file's bytes, into a fresh store (FilePath empty).
void ParseListingBytes(QByteArrayView bytes, TListing& listing, const QStringList* listed = nullptr);
// A file read as a listing that is none (RefuseNonListing).
class TNotAListingError : public TQuorvaneError {
public:
    using TQuorvaneError::TQuorvaneError;
};

// Throws TNotAListingError naming the file when what was read is no listing to judge: a
// binary file, or one that holds neither location title. Saying "nothing misaligned"
// for it would hide a wrong path. For listings only (an ELF store has no titles).
void RefuseNonListing(const TListing& listing, const QString& path);
TNotAListingError BinaryListingError(const QString& path);
// Gives the names to mark rows with (see ReadListing) when the reading first needs them,
// which is after the scan for the tables: a caller may still be loading them meanwhile.
// nullptr: no names, no marks.
using TListedSource = std::function<const TListedByHash*()>;

// Reads the listing at path into a fresh store (FilePath set). Throws TQuorvaneError
// (the store untouched) when the file cannot be read.
// With notification names (listed), every row whose name is one of them, exactly, is
// marked (TListing::Listed): looked up as the row is stored, with the hash its
// duplicate test computes anyway.
void ReadListing(const QString& path, TListing& listing, const QStringList* listed = nullptr);
void ReadListing(const QString& path, TListing& listing, const TListedSource& listed);
// A listing from a pipe opened by the caller, which read its first bytes (head) already.
// Binary data is refused from the first kilobytes; the rest is held in a temporary file,
// not in memory.
void ReadListingFromPipe(QFile& pipe, QByteArray head, const QString& path, TListing& listing,
                         const TListedSource& listed);
void ParseListingBytes(QByteArrayView bytes, TListing& listing, const TListedSource& listed);
