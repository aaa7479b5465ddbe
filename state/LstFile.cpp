/*
 * Keeps the ordered records of tracked listing files and decides when two paths mean one listing.
 * Records are reached through a range-checked at(), so a bad index throws before anything is
 * changed. Path questions go from cheap to costly: text with a to z folded, then clean absolute
 * paths, then real paths from the disk. SetListFolder has to come before any look-up that should
 * find relative entries beside their list file. Reevaluate joins a record's names with a loaded
 * listing and replaces its other four columns.
 */
#include "state/LstFile.h"

#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>
#include <string>

namespace {

inline char16_t UpperAscii(char16_t c)
{
    // Subtracts 32 from a to z only, so 'q' (0x71) becomes 'Q' (0x51) while 'é' stays as it is.
    // The subtraction is done in int, hence the cast back.
    return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
}

bool EqualsFoldingAsciiLetters(const QString& a, const QString& b)
{
    // Folding never changes a length, so unequal sizes settle the answer, and one index then
    // serves both texts.
    if (a.size() != b.size())
        return false;
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0, n = a.size(); i < n; ++i)
        if (UpperAscii(pa[i].unicode()) != UpperAscii(pb[i].unicode()))
            return false;
    return true;
}

} // namespace

QString ColumnToText(const QStringList& column)
{
    // Counts two extra characters a line for CR LF, so the text is allocated once: {"ab", "c"}
    // needs 4 + 3 = 7.
    qsizetype total = 0;
    for (const QString& line : column)
        total += line.size() + 2;
    QString text;
    text.reserve(total);
    for (const QString& line : column) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

QStringList TextToColumn(const QString& text)
{
    return SplitLines(text);
}

// --- TListOfLstFiles

TLstFile& TListOfLstFiles::at(int index)
{
    // Must come before the cast below, which would turn -1 into a huge size_t.
    if (index < 0 || index >= Count())
        throw std::out_of_range("TListOfLstFiles: index " + std::to_string(index) +
                                " out of range (count " + std::to_string(Count()) + ")");
    return *files_[static_cast<size_t>(index)];
}

const TLstFile& TListOfLstFiles::at(int index) const
{
    // The cast picks the non-const overload; without it this call would recurse for ever. That
    // overload changes nothing, and its result is handed on as const.
    return const_cast<TListOfLstFiles*>(this)->at(index);
}

int TListOfLstFiles::AddLstFileCopy(const TLstFile& record)
{
    // Each record has its own heap block, so references to records survive growth of the vector.
    // The new index is the old count.
    files_.push_back(std::make_unique<TLstFile>(record));
    return Count() - 1;
}

int TListOfLstFiles::AddLstFile(const QString& path, const QStringList& names,
                                const QStringList& statuses, const QStringList& addresses,
                                const QStringList& kinds, const QStringList& sizes,
                                quint32 notificationType)
{
    auto record = std::make_unique<TLstFile>();
    record->FilePath = path;
    record->Names = names;
    record->Statuses = statuses;
    record->Addresses = addresses;
    record->Kinds = kinds;
    record->Sizes = sizes;
    record->NotificationType = notificationType;
    files_.push_back(std::move(record));
    return Count() - 1;
}

void TListOfLstFiles::DeleteLstFile(int index)
{
    at(index); // range check
    // Later records move down by one: deleting index 1 of four turns 2 and 3 into 1 and 2. Indexes
    // held elsewhere must be adjusted.
    files_.erase(files_.begin() + index);
}

namespace {

// The real path (symbolic links resolved) of an existing file; empty otherwise.
QString RealPath(const QString& path)
{
    // A missing file also gives an empty text, so callers test for empty before comparing;
    // otherwise two missing files would count as one.
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

} // namespace

int TListOfLstFiles::IndexOfPath(const QString& path) const
{
    int match = -1;
    // The stored texts are tried over the whole list first, without touching the disk. This is the
    // only pass in which an empty path can match, and then only an empty entry.
    for (int i = 0; i < Count() && match == -1; ++i)
        if (EqualsFoldingAsciiLetters(files_[static_cast<size_t>(i)]->FilePath, path))
            match = i;
    // An empty path names no file; made absolute it would name the current folder.
    if (match == -1 && !path.isEmpty()) {
        // The asked path is taken from the current folder, whereas each entry goes through
        // ResolvedPath and may lie beside the list file.
        const QString wanted = CleanAbsolutePath(path);
        for (int i = 0; i < Count() && match == -1; ++i) {
            const QString stored = files_[static_cast<size_t>(i)]->FilePath;
            if (!stored.isEmpty()
                && EqualsFoldingAsciiLetters(CleanAbsolutePath(ResolvedPath(i)), wanted))
                match = i;
        }
        // A workspace reached through a symbolic link: the real paths meet.
        const QString real = match == -1 ? RealPath(path) : QString();
        // Real paths are compared exactly, without folding, so names that differ in case stay
        // apart here.
        for (int i = 0; i < Count() && match == -1 && !real.isEmpty(); ++i)
            if (RealPath(ResolvedPath(i)) == real)
                match = i;
    }
    // Two entries may name one listing in two ways: the first in the list is its entry
    // whichever spelling was asked for.
    for (int i = 0; i < match; ++i)
        if (SameEntryListing(i, match))
            return i;
    return match;
}

bool TListOfLstFiles::SameEntryListing(int a, int b) const
{
    const QString& storedA = at(a).FilePath;
    const QString& storedB = at(b).FilePath;
    if (EqualsFoldingAsciiLetters(storedA, storedB))
        return true;
    if (storedA.isEmpty() || storedB.isEmpty())
        return false;
    // Each entry is resolved through the list folder first, so a relative entry and an absolute
    // one can meet.
    const QString pathA = ResolvedPath(a), pathB = ResolvedPath(b);
    if (EqualsFoldingAsciiLetters(CleanAbsolutePath(pathA), CleanAbsolutePath(pathB)))
        return true;
    const QString realA = RealPath(pathA);
    return !realA.isEmpty() && realA == RealPath(pathB);
}

void TListOfLstFiles::SetListFolder(const QString& folder)
{
    // Made absolute at once, so a later change of the current folder does not move it. Empty has
    // to stay empty, as it switches off the look-up beside the list file.
    listFolder_ = folder.isEmpty() ? QString() : CleanAbsolutePath(folder);
}

QString TListOfLstFiles::ResolvedPath(int index) const
{
    // Worked out anew on each call, including a check of the disk, so the answer can change when a
    // file appears or goes.
    return ResolveTrackedPath(at(index).FilePath, listFolder_);
}

TLstFile TListOfLstFiles::GetLstFile(int index) const
{
    return at(index);
}

const TLstFile& TListOfLstFiles::LstFileAt(int index) const
{
    return at(index);
}

void TListOfLstFiles::SetLstFile(int index, const TLstFile& record)
{
    TLstFile& target = at(index);
    // A caller may hand back the very reference LstFileAt gave it; there is nothing to copy then.
    if (&target != &record)
        target = record;
}

void TListOfLstFiles::AppendEntry(int index, const TIdentifierContent& entry)
{
    TLstFile& target = at(index);
    // The five columns are parallel: row i of each describes name i, so one value goes to every
    // column.
    target.Names.append(entry.Name);
    target.Statuses.append(entry.Status);
    target.Addresses.append(entry.Address);
    target.Kinds.append(entry.Kind);
    target.Sizes.append(entry.Size);
}

QString TListOfLstFiles::GetPath(int index) const
{
    return at(index).FilePath;
}

quint32 TListOfLstFiles::GetNotificationType(int index) const
{
    return at(index).NotificationType;
}

void TListOfLstFiles::GetNames(int index, QStringList& lines) const
{
    // Replaces whatever the caller's list held, as do the four getters below.
    lines = at(index).Names;
}

void TListOfLstFiles::GetStatuses(int index, QStringList& lines) const
{
    lines = at(index).Statuses;
}

void TListOfLstFiles::GetAddresses(int index, QStringList& lines) const
{
    lines = at(index).Addresses;
}

void TListOfLstFiles::GetKinds(int index, QStringList& lines) const
{
    lines = at(index).Kinds;
}

void TListOfLstFiles::GetSizes(int index, QStringList& lines) const
{
    lines = at(index).Sizes;
}

void TListOfLstFiles::Reevaluate(int index, const TListing& listing)
{
    TLstFile& tracked = at(index);
    // A reference into the record itself. It stays valid to the end because only the other four
    // columns are replaced.
    const QStringList& names = tracked.Names;
    if (names.isEmpty())
        return;
    // The notification list is the small side: hash it and walk the listing once, up to
    // the point where every listed name has met its first row.
    const TListedNames listed(names, listing);
    // listed index (of a name's first entry) -> first listing row with that exact name
    std::vector<qsizetype> firstRow(size_t(names.size()), -1);
    // Counts distinct names, since a repeated name has the index of its first entry. For {a, b, a}
    // the indexes are 0, 1, 0, so two rows end the walk below.
    qsizetype unresolved = 0;
    for (qsizetype i = 0; i < names.size(); ++i)
        unresolved += listed.Index(i) == i;
    for (qsizetype row = 0; row < listing.Count() && unresolved > 0; ++row) {
        const qsizetype i = listed.Find(listing.NameBytes(row));
        // Only the first row of a name is kept. A later row with the same name must not lower the
        // count again, or the walk would stop too early.
        if (i >= 0 && firstRow[size_t(i)] < 0) {
            firstRow[size_t(i)] = row;
            --unresolved;
        }
    }
    QStringList statuses, addresses, kinds, sizes;
    statuses.reserve(names.size());
    addresses.reserve(names.size());
    kinds.reserve(names.size());
    sizes.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        // A repeated name takes the row found for its first entry, so both show the same values.
        const qsizetype first = listed.Index(i);
        qsizetype row = first < 0 ? -1 : firstRow[size_t(first)];
        // A name an earlier reader gave the object still finds it, when unambiguous.
        if (row < 0 && listing.HasOldNames())
            row = listing.FindOldName(names[i]);
        if (row < 0) {
            statuses.append(kStatusNotFound);
            addresses.append(kPlaceholder);
            kinds.append(kKindUnknown);
            sizes.append(kPlaceholder);
            continue;
        }
        const QString address = listing.Address(row);
        // A listing's status is judged anew from its address text; an ELF file's was
        // judged from the value, and a type's own alignment outranks both.
        statuses.append(listing.Elf() || listing.IsMisalignedForType(row)
                            ? listing.Status(row)
                            : GetAddressStatus(QStringView(address)));
        addresses.append(address);
        kinds.append(listing.Kind(row));
        sizes.append(listing.Size(row));
    }
    // The columns are swapped in only when all four are complete, so an exception on the way
    // leaves the old ones in place and equally long.
    tracked.Statuses = std::move(statuses);
    tracked.Addresses = std::move(addresses);
    tracked.Kinds = std::move(kinds);
    tracked.Sizes = std::move(sizes);
}

QString UpperAsciiOnly(const QString& text)
{
    QString out = text;
    // data() detaches the copy from the shared text, so the caller's string is not altered.
    QChar* p = out.data();
    for (qsizetype i = 0, n = out.size(); i < n; ++i)
        p[i] = QChar(UpperAscii(p[i].unicode()));
    return out;
}

QString CleanAbsolutePath(const QString& path)
{
    // Works on the text alone: the file need not exist and links are not followed. From
    // /home/dev/proj, "./build/../app.lst" gives "/home/dev/proj/app.lst".
    return QDir::cleanPath(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(path)));
}

QString ResolveTrackedPath(const QString& stored, const QString& listFolder)
{
    if (stored.isEmpty() || listFolder.isEmpty() || QDir::isAbsolutePath(stored))
        return stored;
    const QString besideList =
        QDir::cleanPath(QDir(listFolder).absoluteFilePath(QDir::fromNativeSeparators(stored)));
    // With list folder /srv/p, "build/app.lst" becomes "/srv/p/build/app.lst" only if that file
    // exists; otherwise the stored text comes back unchanged.
    if (!FileExists(besideList))
        return stored;
    // The same file from the current folder too: the stored text names it already, and
    // keeping it keeps every message and report path as it was.
    if (CleanAbsolutePath(stored) == besideList)
        return stored;
    return QDir::toNativeSeparators(besideList);
}

bool SameListingPath(const QString& a, const QString& b)
{
    if (EqualsFoldingAsciiLetters(a, b))
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Relative paths are taken from the current folder here and the list folder plays no part, so
    // a tracked entry should be resolved before it is passed in.
    if (EqualsFoldingAsciiLetters(CleanAbsolutePath(a), CleanAbsolutePath(b)))
        return true;
    const QString real = RealPath(a);
    return !real.isEmpty() && real == RealPath(b);
}
