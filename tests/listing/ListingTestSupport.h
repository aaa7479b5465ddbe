#pragma once
// Shared helpers of the listing tests: rows of a store or a record, the rows the plain
// reading of the format gives, a store made from rows, and a temporary file.

#include "ReferenceListing.h"

#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "state/LstFile.h"
#include "tests/QtPrinters.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>
#include <vector>

// gtest printers for the Qt and record types (found by argument-dependent lookup).
inline void PrintTo(const TIdentifierContent& c, std::ostream* os)
{
    *os << "{" << c.Name.toStdString() << ", " << c.Status.toStdString() << ", "
        << c.Address.toStdString() << ", " << c.Kind.toStdString() << ", " << c.Size.toStdString()
        << "}";
}

namespace quorvane_test {

struct TRow {
    QString Name, Status, Address, Kind, Size;
    bool operator==(const TRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const TRow& r)
{
    return os << "{name=\"" << r.Name.toStdString() << "\" status=\"" << r.Status.toStdString()
              << "\" address=\"" << r.Address.toStdString() << "\" kind=\"" << r.Kind.toStdString()
              << "\" size=\"" << r.Size.toStdString() << "\"}";
}

inline std::vector<TRow> RowsOf(const QStringList& names, const QStringList& statuses,
                                const QStringList& addresses, const QStringList& kinds,
                                const QStringList& sizes)
{
    std::vector<TRow> rows;
    for (qsizetype i = 0; i < names.size(); ++i)
        rows.push_back({names.value(i), statuses.value(i), addresses.value(i), kinds.value(i),
                        sizes.value(i)});
    return rows;
}

inline std::vector<TRow> RowsOf(const TListing& listing)
{
    std::vector<TRow> rows;
    for (qsizetype i = 0; i < listing.Count(); ++i)
        rows.push_back({listing.Name(i), listing.Status(i), listing.Address(i), listing.Kind(i), listing.Size(i)});
    return rows;
}

inline std::vector<TRow> RowsOf(const std::vector<quorvane_reference::TReferenceRow>& reference)
{
    std::vector<TRow> rows;
    for (const auto& r : reference)
        rows.push_back({r.Name, r.Status, r.Address, r.Kind, r.Size});
    return rows;
}

// The rows of the plain reading of the format (ReferenceListing.h).
inline std::vector<TRow> ReferenceRowsOf(const QByteArray& bytes)
{
    return RowsOf(quorvane_reference::ReferenceRows(bytes));
}

inline std::vector<TRow> RowsOf(const TLstFile& r)
{
    return RowsOf(r.Names, r.Statuses, r.Addresses, r.Kinds, r.Sizes);
}

// The store's path and rows as a record's five columns, to compare a whole listing.
inline TLstFile ColumnsOf(const TListing& listing)
{
    TLstFile f;
    f.FilePath = listing.FilePath;
    for (qsizetype i = 0; i < listing.Count(); ++i) {
        const TIdentifierContent id = listing.Identifier(i);
        f.Names << id.Name;
        f.Statuses << id.Status;
        f.Addresses << id.Address;
        f.Kinds << id.Kind;
        f.Sizes << id.Size;
    }
    return f;
}

// A UTF-8 store holding the rows as given, statuses included (whatever the addresses
// say), so that a test can show which field an operation reads. Kinds are "V" or "C".
inline TListing StoreOf(const std::vector<TRow>& rows, const QString& path = QStringLiteral("/fw/app.lst"))
{
    TListing listing;
    listing.FilePath = path;
    listing.SetUtf8(true);
    for (const TRow& r : rows) {
        quint8 flags = r.Status == kStatusAligned ? TListing::kAligned
                       : r.Status == kStatusOdd   ? TListing::kOdd
                       : r.Status == kStatusDWord ? TListing::kDWord
                                                  : TListing::kNotFound;
        if (r.Kind == kKindConstant)
            flags |= TListing::kConstant;
        listing.AppendRow(r.Name.toUtf8(), r.Address.toUtf8(), r.Size.toUtf8(), flags, 0);
    }
    return listing;
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

} // namespace quorvane_test
