/*
 * Holds the rows as one text, a list of offsets and one flag byte each, and answers the check's
 * questions from them. A row comes in by writing its text at the pointer Extend returns and
 * closing it with AddRow; RemoveRows later compacts text, offsets and flags together. The free
 * functions read the finished store: one refreshes a tracked record by name, the others narrow the
 * rows to those not aligned and then to those to report. Both name matches go through a small hash
 * table that keeps the first of equal names.
 */
#include "listing/LeanListing.h"

#include "listing/ListingParser.h"

#include <QHashFunctions>

#include <cstring>

namespace {

// Exact-name look-up of a notification list by views of the listing's text, so the
// listing's names need no string each. Index of the first equal name, or -1.
class TExactNames {
public:
    explicit TExactNames(const QStringList& names) : names_(names)
    {
        // A power of two, so that a mask can stand for the modulo, and at least twice the number
        // of names, so that a probe always ends at an empty slot: 8 names get 16 slots, 9 names
        // get 32.
        size_t size = 16;
        while (size < size_t(names.size()) * 2)
            size *= 2;
        slots_.assign(size, -1);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const size_t mask = slots_.size() - 1;
            for (size_t s = qHash(QStringView(names.at(i))) & mask;; s = (s + 1) & mask) {
                if (slots_[s] < 0) {
                    slots_[s] = qint32(i);
                    break;
                }
                if (names_.at(slots_[s]) == names.at(i))
                    break; // the first one stays
            }
        }
    }

    // Probes from the hash's slot onwards. Names are never taken out of the table, so the first
    // empty slot proves that the name is not listed.
    qsizetype Find(QStringView name) const
    {
        const size_t mask = slots_.size() - 1;
        for (size_t s = qHash(name) & mask;; s = (s + 1) & mask) {
            if (slots_[s] < 0)
                return -1;
            if (QStringView(names_.at(slots_[s])) == name)
                return slots_[s];
        }
    }

private:
    const QStringList names_; // shared, not copied
    std::vector<qint32> slots_;
};

} // namespace

const QString& TLeanListing::Status(qsizetype row) const
{
    // The low two flag bits index this array directly, so its order must follow the values
    // kNotFound 0, kAligned 1, kOdd 2 and kDWord 3.
    static const QString* const statuses[] = {&kStatusNotFound, &kStatusAligned, &kStatusOdd, &kStatusDWord};
    return *statuses[flags_[size_t(row)] & kStatusMask];
}

const QString& TLeanListing::Kind(qsizetype row) const
{
    return flags_[size_t(row)] & kConstant ? kKindConstant : kKindVariable;
}

TIdentifierContent TLeanListing::Identifier(qsizetype row) const
{
    return TIdentifierContent{Name(row).toString(), Status(row), Address(row).toString(), Kind(row),
                              Size(row).toString()};
}

void TLeanListing::Reserve(qsizetype rows, qsizetype units)
{
    offsets_.reserve(offsets_.size() + size_t(rows) * 3);
    flags_.reserve(flags_.size() + size_t(rows));
    Extend(units);
}

// Makes room for n more units and returns where to write them; used_ is not moved here. Growing
// replaces the buffer, so pointers and views taken earlier no longer hold. With 1000 of 1024 units
// used and n = 3000, the size doubles to 2048 and then to 4096.
char16_t* TLeanListing::Extend(qsizetype n)
{
    if (capacity_ - used_ < n) {
        qsizetype larger = std::max<qsizetype>(capacity_ * 2, 1024);
        while (larger - used_ < n)
            larger *= 2;
        std::unique_ptr<char16_t[]> bigger(new char16_t[size_t(larger)]); // not zeroed: only written parts are read
        if (used_ > 0)
            std::memcpy(bigger.get(), text_.get(), size_t(used_) * sizeof(char16_t));
        text_ = std::move(bigger);
        capacity_ = larger;
    }
    return text_.get() + used_;
}

// The name's begin is already there as the last offset, the end of the row before. used_ must
// therefore stand behind this row's text before the call, as it is stored as this row's end and
// the next one's begin.
void TLeanListing::AddRow(qsizetype addressBegin, qsizetype sizeBegin, quint8 flags)
{
    offsets_.push_back(addressBegin);
    offsets_.push_back(sizeBegin);
    offsets_.push_back(used_);
    flags_.push_back(flags);
}

void TLeanListing::RemoveRows(const std::vector<qsizetype>& rows)
{
    // Rows keep their text back to back, so the text after a removed row moves down.
    size_t next = 0;
    qsizetype kept = 0;
    qsizetype write = 0; // text position of the next kept row
    // Works in place because a row moves to its own number or a lower one. With offsets 0, 3, 7
    // and 9, 14, 18 and end 20, taking out row 0 gives shift 9, so row 1 becomes 0, 5, 9 with end
    // 11. The numbers in rows must ascend without repeats, or next sticks and later ones are kept.
    for (qsizetype row = 0; row < Count(); ++row) {
        const qint64 begin = offsets_[size_t(3 * row)];
        const qint64 end = offsets_[size_t(3 * row + 3)];
        if (next < rows.size() && rows[next] == row) {
            ++next;
            continue;
        }
        const qint64 shift = begin - write;
        if (shift != 0)
            std::memmove(text_.get() + write, text_.get() + begin, size_t(end - begin) * sizeof(char16_t));
        offsets_[size_t(3 * kept)] = begin - shift;
        offsets_[size_t(3 * kept + 1)] = offsets_[size_t(3 * row + 1)] - shift;
        offsets_[size_t(3 * kept + 2)] = offsets_[size_t(3 * row + 2)] - shift;
        flags_[size_t(kept)] = flags_[size_t(row)];
        write = end - shift;
        ++kept;
    }
    offsets_[size_t(3 * kept)] = write;
    offsets_.resize(size_t(3 * kept + 1));
    flags_.resize(size_t(kept));
    used_ = write;
}

void ReevaluateAgainst(TLstFile& tracked, const TLeanListing& listing)
{
    const QStringList names = tracked.Names;
    if (names.isEmpty())
        return;
    const TExactNames listed(names);
    // listed index (of a name's first entry) -> first listing row with that exact name
    std::vector<int> firstRow(size_t(names.size()), -1);
    qsizetype unresolved = 0;
    // Counts the distinct names, so the scan below can stop once each has its row. For a, b, a it
    // gives 2, and the third entry later shares the row of the first.
    for (qsizetype i = 0; i < names.size(); ++i)
        unresolved += listed.Find(names.at(i)) == i;
    for (qsizetype row = 0; row < listing.Count() && unresolved > 0; ++row) {
        const qsizetype i = listed.Find(listing.Name(row));
        if (i >= 0 && firstRow[size_t(i)] < 0) {
            firstRow[size_t(i)] = int(row);
            --unresolved;
        }
    }
    QStringList statuses, addresses, kinds, sizes;
    statuses.reserve(names.size());
    addresses.reserve(names.size());
    kinds.reserve(names.size());
    sizes.reserve(names.size());
    for (const QString& name : names) {
        const int row = firstRow[size_t(listed.Find(name))];
        if (row < 0) {
            statuses.append(kStatusNotFound);
            addresses.append(kPlaceholder);
            kinds.append(kKindUnknown);
            sizes.append(kPlaceholder);
            continue;
        }
        const QStringView address = listing.Address(row);
        statuses.append(GetAddressStatus(address));
        addresses.append(address.toString());
        kinds.append(listing.Kind(row));
        sizes.append(listing.Size(row).toString());
    }
    tracked.Statuses = std::move(statuses);
    tracked.Addresses = std::move(addresses);
    tracked.Kinds = std::move(kinds);
    tracked.Sizes = std::move(sizes);
}

std::vector<int> LeanCandidateRows(const TLeanListing& listing)
{
    std::vector<int> rows;
    for (qsizetype row = 0; row < listing.Count(); ++row)
        if (!listing.IsAligned(row))
            rows.push_back(int(row));
    return rows;
}

std::vector<TIdentifierContent> SelectReportedLean(const TLeanListing& listing,
                                                   const std::vector<int>& candidateRows,
                                                   bool reportOnAll,
                                                   const QStringList& notificationNames,
                                                   quint32 notificationType)
{
    std::vector<TIdentifierContent> reported;
    const TExactNames listed(reportOnAll ? QStringList() : notificationNames);
    const bool keepListed = notificationType == 0;
    for (int row : candidateRows) {
        // Equal truth values keep the row: listed names for type 0, unlisted ones for another
        // type. An empty list thus reports nothing for type 0 and all candidates otherwise.
        if (reportOnAll || (listed.Find(listing.Name(row)) >= 0) == keepListed)
            reported.push_back(listing.Identifier(row));
    }
    return reported;
}
