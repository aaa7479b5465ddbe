#pragma once
// Tracked listing files: each one's notification list (names with the statuses,
// addresses, kinds and sizes last found for them), and the owning list of them.
// Notification lists are small and edited by hand, so a column is a QStringList;
// ColumnToText and TextToColumn give the CR LF text form where a text is needed.
// A loaded listing itself is a TListing (Listing.h).

#include "listing/IdentifierContent.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct TLstFile {
    QString FilePath;
    QStringList Names;
    QStringList Statuses;
    QStringList Addresses;
    QStringList Kinds;
    QStringList Sizes;
    quint32 NotificationType = 0;

    bool operator==(const TLstFile&) const = default;
};

// Each line followed by CR LF; an empty list gives the empty text.
QString ColumnToText(const QStringList& column);
// Splits at CR LF, lone LF or lone CR; a final break adds no line.
QStringList TextToColumn(const QString& text);

class TListing;

// The ordered, owning list of tracked listing files. Indexes outside the list
// throw std::out_of_range (a caller error; table cells turn it into "bug at index").
class TListOfLstFiles {
public:
    int AddLstFileCopy(const TLstFile& record);
    int AddLstFile(const QString& path, const QStringList& names, const QStringList& statuses,
                   const QStringList& addresses, const QStringList& kinds,
                   const QStringList& sizes, quint32 notificationType);
    void DeleteLstFile(int index);
    // First record whose stored path equals, folding only the letters a to z; failing
    // that, the first whose resolved path names the same file as a clean absolute path
    // (so "build/app.lst", "./build/app.lst" and "/home/dev/proj/build/app.lst" meet);
    // failing that, the first whose real path (symbolic links resolved) is path's. When
    // several entries name that listing, the first of them in the list.
    int IndexOfPath(const QString& path) const;
    // Whether entries a and b name one listing (by the rules of IndexOfPath).
    bool SameEntryListing(int a, int b) const;
    // The folder of the list file the records came from: relative entries are looked
    // for there first (ResolveTrackedPath). Empty: the current folder only.
    void SetListFolder(const QString& folder);
    const QString& ListFolder() const { return listFolder_; }
    // Where record index's listing is on disk; its stored FilePath stays as stored.
    QString ResolvedPath(int index) const;
    TLstFile GetLstFile(int index) const;
    // Read-only view without a copy, for per-cell reads.
    const TLstFile& LstFileAt(int index) const;
    void SetLstFile(int index, const TLstFile& record);
    // Appends one entry at the end of the five columns of record index, in place:
    // amortised O(1), where a copy written back through SetLstFile costs the whole list.
    void AppendEntry(int index, const TIdentifierContent& entry);
    QString GetPath(int index) const;
    quint32 GetNotificationType(int index) const;
    void GetNames(int index, QStringList& lines) const;
    void GetStatuses(int index, QStringList& lines) const;
    void GetAddresses(int index, QStringList& lines) const;
    void GetKinds(int index, QStringList& lines) const;
    void GetSizes(int index, QStringList& lines) const;
    int Count() const { return static_cast<int>(files_.size()); }
    // Refreshes statuses, addresses, kinds and sizes of entry index from a loaded
    // listing: each listed name takes the first row of that exact name (case included),
    // its status judged anew from the address alone (an ELF file's row and one
    // misaligned for its type keep the status of the row); a name the listing lacks gets
    // "Not found", "-1", "U", "-1". An empty notification list is left alone.
    void Reevaluate(int index, const TListing& listing);

private:
    TLstFile& at(int index);
    const TLstFile& at(int index) const;
    std::vector<std::unique_ptr<TLstFile>> files_;
    QString listFolder_;
};

// Folds only the letters a to z to capitals (paths).
QString UpperAsciiOnly(const QString& text);

// Where a tracked entry's listing is. A relative entry is relative to the folder of the
// list file that holds it when a file exists there, so a list file committed beside the
// sources works from any folder on any machine; otherwise, and for an absolute entry,
// the stored text is the path, as it always was (relative to the current folder).
QString ResolveTrackedPath(const QString& stored, const QString& listFolder);
// The path made absolute against the current folder, "." and ".." removed, "/" separators.
QString CleanAbsolutePath(const QString& path);
// Two names of one listing: equal as text folding a to z, as clean absolute paths
// folding a to z, or as real paths (the same rules as IndexOfPath).
bool SameListingPath(const QString& a, const QString& b);
