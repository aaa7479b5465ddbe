#pragma once
// A parsed listing held lean, for the headless check: every kept name, address and
// size back to back in one text of the file's own bytes, with offsets, and one byte of
// status and kind per identifier; fields are decoded only when asked for. A large listing has hundreds of thousands of identifiers; five
// string lists of them cost several times the memory, and fresh memory is dear.
// Rows and their order are exactly those of ReadListing.

#include "listing/LstFile.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

class TLeanListing {
public:
    // Where the listing was read from (set by the readers; empty for bytes parsed in memory).
    QString FilePath;

    qsizetype Count() const { return qsizetype(flags_.size()); }
    // The fields decoded, as ReadListing gives them.
    QString Name(qsizetype row) const { return Decode(NameBytes(row)); }
    QString Address(qsizetype row) const { return Decode(Field(3 * row + 1)); }
    QString Size(qsizetype row) const { return Decode(Field(3 * row + 2)); }
    const QString& Status(qsizetype row) const;
    const QString& Kind(qsizetype row) const;
    bool IsAligned(qsizetype row) const { return (flags_[size_t(row)] & kStatusMask) == kAligned; }
    // 1-based number of the listing line the identifier was read from (0 when unknown).
    qint64 Line(qsizetype row) const { return lines_[size_t(row)]; }
    TIdentifierContent Identifier(qsizetype row) const;
    // False for the one entry an empty section yields: an empty name, or the other
    // section's title line taken as an entry. Such an entry stays a row, never a finding.
    bool IsIdentifier(qsizetype row) const;

    // What the reader saw of the file as a whole: whether either location title was
    // found, and whether its first kilobytes hold a NUL byte (binary, not a listing).
    bool TitleFound() const { return titleFound_; }
    bool Binary() const { return binary_; }
    void SetFileFacts(bool titleFound, bool binary)
    {
        titleFound_ = titleFound;
        binary_ = binary;
    }

    // The name's bytes as the file holds them. The file's one encoding decodes distinct
    // bytes to distinct texts, so equal bytes mean equal names.
    QByteArrayView NameBytes(qsizetype row) const { return Field(3 * row); }
    bool Utf8() const { return utf8_; }
    QString Decode(QByteArrayView bytes) const;

    // The parser's side.
    enum : quint8 { kNotFound = 0, kAligned = 1, kOdd = 2, kDWord = 3, kStatusMask = 3, kConstant = 4 };
    void SetUtf8(bool utf8) { utf8_ = utf8; }
    void Reserve(qsizetype rows, qsizetype bytes);
    // Appends one row: the fields' bytes in the store's encoding (see SetUtf8), the
    // status and kind flags, and the line it came from. Any reader may fill a store
    // this way; nothing here assumes a text file. Duplicates are the caller's affair.
    void AppendRow(QByteArrayView name, QByteArrayView address, QByteArrayView size, quint8 flags,
                   qint64 line);
    // Takes out the rows (ascending) and their text.
    void RemoveRows(const std::vector<qsizetype>& rows);

private:
    QByteArrayView Field(qsizetype k) const
    {
        return QByteArrayView(text_.get() + offsets_[size_t(k)], offsets_[size_t(k) + 1] - offsets_[size_t(k)]);
    }
    void Grow(qsizetype n);
    void Append(QByteArrayView bytes);

    bool utf8_ = true;
    bool titleFound_ = false;
    bool binary_ = false;
    std::unique_ptr<char[]> text_;
    qsizetype used_ = 0;
    qsizetype capacity_ = 0;
    // Three per row (name, address, size begin) and the end of the last row.
    // 32 bits: the kept fields of even a huge listing are far below 4 GiB, and every
    // row's offsets are fresh memory, which is dear.
    std::vector<quint32> offsets_{0};
    std::vector<quint8> flags_;
    std::vector<quint32> lines_;
};

// What TListOfLstFiles::Reevaluate does to a tracked record, against a lean listing:
// the first row of each listed name (exact case), the status from its address alone.
void ReevaluateAgainst(TLstFile& tracked, const TLeanListing& listing);

// Rows whose status is not exactly "Aligned", in listing order; never an entry that
// names no identifier (IsIdentifier).
std::vector<int> LeanCandidateRows(const TLeanListing& listing);

// SelectReportedRows over a lean listing: all candidates with reportOnAll, else type 0
// keeps the listed ones and any other type the unlisted ones (exact names).
std::vector<int> SelectReportedLeanRows(const TLeanListing& listing, const std::vector<int>& candidateRows,
                                        bool reportOnAll, const QStringList& notificationNames,
                                        quint32 notificationType);
// The same, the reported identifiers copied out.
std::vector<TIdentifierContent> SelectReportedLean(const TLeanListing& listing,
                                                   const std::vector<int>& candidateRows,
                                                   bool reportOnAll,
                                                   const QStringList& notificationNames,
                                                   quint32 notificationType);
