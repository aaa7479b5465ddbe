/*
 * Chooses which misaligned identifiers of a listing are reported, and turns them into the report's
 * lines, bytes and files. Candidates are the identifiers that are not aligned; the notification
 * list and its type then narrow them, either by comparing names or by marks already in the store.
 * The chosen row numbers lead to the report body, built as strings or directly as UTF-8, and the
 * two builders must keep the same layout. The bytes are then written to up to two files, with
 * failures handed to a callback. Other functions here explain names in the list that have no
 * address or match nothing.
 */
#include "check/Report.h"

#include "check/Findings.h"
#include "listing/ListingParser.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QHash>
#include <QSet>

#include <algorithm>

// The underscores stand for colons, which FormatTimestamp puts in: hh_mm_ss ends as 09:05:07. That
// function reads only ShortDateFormat and LongTimeFormat.
TFormatSettings ReportTimestampFormats()
{
    return TFormatSettings{QStringLiteral("yyyy.MM.dd"), QStringLiteral("yyyy.MMMM.dddd"),
                           QStringLiteral("hh_mm_ss"), QStringLiteral("hh_mm_ss")};
}

QString ListingReportPath(const QString& listingPath)
{
    // The suffix goes after the whole name, extension included, so the report lies beside its
    // listing.
    return listingPath + kMisalignedSuffix;
}

QString FormatTimestamp(const QDateTime& when, const TFormatSettings& formats)
{
    // QDate/QTime::toString use the C locale, so the digits do not follow the user's locale.
    QString text = when.date().toString(formats.ShortDateFormat);
    // At midnight to the second the time is left out and the text is the date alone; milliseconds
    // are not looked at.
    const QTime time = when.time();
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += QLatin1Char(' ') + time.toString(formats.LongTimeFormat);
    // Runs over the whole text, so an underscore in the date format becomes a colon too.
    text.replace(QLatin1Char('_'), QLatin1Char(':'));
    text.replace(QChar(0), QLatin1Char(':'));
    return text;
}

QString InputNotFoundNotice(const QString& listingPath)
{
    return QStringLiteral("Input file not found: \"") + listingPath + QLatin1Char('"');
}

QString NotTrackedNotice(const QString& listingPath)
{
    return QStringLiteral("File not added for notifications: \"") + listingPath + QLatin1Char('"');
}

// Gives the row numbers in ascending order, which the selection and the report body keep.
std::vector<int> ReportCandidateRows(const TListing& listing)
{
    // Room for every row up front: a vector grown by doubling copies itself into fresh
    // pages each time, while the untouched part of one large reserve costs nothing.
    std::vector<int> rows;
    rows.reserve(size_t(listing.Count()));
    for (qsizetype row = 0; row < listing.Count(); ++row)
        if (!listing.IsAligned(row) && listing.IsIdentifier(row))
            rows.push_back(int(row));
    return rows;
}

std::vector<int> SelectReportedRows(const TListing& listing, const std::vector<int>& candidateRows,
                                    bool reportOnAll, const QStringList& notificationNames,
                                    quint32 notificationType)
{
    // Neither the list nor its type matters here: each candidate is reported.
    if (reportOnAll)
        return candidateRows;
    std::vector<int> reported;
    const TListedNames listed(notificationNames, listing);
    // Type 0 reports the listed names, any other type the names not listed. With type 0 an
    // unlisted row still passes if it is misaligned for its own type; with type 1 a listed row is
    // left out even then.
    const bool keepListed = notificationType == 0;
    for (int row : candidateRows) {
        bool isListed = listed.Find(listing.NameBytes(row)) >= 0;
        if (!isListed && listing.HasOldNames()) {
            // Listed by the name an earlier reader gave it, when that names this row only.
            const QString old = listing.OldName(row);
            if (!old.isEmpty()) {
                // A name that cannot be encoded for this listing counts as not listed. The last
                // test drops an old name that FindOldName does not lead back to this very row.
                const std::optional<QByteArray> bytes = EncodeName(old, listing);
                isListed = bytes && listed.Find(*bytes) >= 0 && listing.FindOldName(old) == row;
            }
        }
        // Misaligned for its own type is a fault in every case: only an ignore list
        // can leave it out.
        if (isListed == keepListed || (keepListed && listing.IsMisalignedForType(row)))
            reported.push_back(row);
    }
    return reported;
}

// The same choice as SelectReportedRows, made in one pass from the marks in the store instead of
// from a list of names. A change to the rule in one belongs in the other.
std::vector<int> SelectMarkedRows(const TListing& listing, bool reportOnAll, quint32 notificationType,
                                  int& candidateCount)
{
    std::vector<int> reported;
    candidateCount = 0;
    const bool keepListed = notificationType == 0;
    for (qsizetype row = 0; row < listing.Count(); ++row) {
        if (listing.IsAligned(row) || !listing.IsIdentifier(row))
            continue;
        // Counted before the list is applied, so the count includes candidates that are then not
        // reported.
        ++candidateCount;
        // As SelectReportedRows: misaligned for its own type is reported unless ignored.
        const bool isListed = listing.Listed(row);
        if (reportOnAll || isListed == keepListed || (keepListed && listing.IsMisalignedForType(row)))
            reported.push_back(int(row));
    }
    return reported;
}

QStringList ThreadLocalNotes(const TListing& listing, const QStringList& notificationNames)
{
    QStringList notes;
    const QStringList& threadLocal = listing.ThreadLocalNames();
    if (threadLocal.isEmpty())
        return notes;
    // A set, so that a long notification list does not search all thread-local names for each
    // entry. The match is exact, letter case included, and the notes follow the order of the
    // notification list.
    const QSet<QString> tls(threadLocal.cbegin(), threadLocal.cend());
    for (const QString& name : notificationNames)
        if (tls.contains(name))
            notes << name + QStringLiteral(": thread-local, no fixed address");
    return notes;
}

qsizetype DistinctMarkedNames(const TListing& listing)
{
    // Views own no bytes, so the listing must stay unchanged until the count is done.
    std::vector<QByteArrayView> names;
    for (qsizetype row = 0; row < listing.Count(); ++row)
        if (listing.Listed(row))
            names.push_back(listing.NameBytes(row));
    // std::unique drops only equal neighbours, hence the sort: b, a, b becomes a, b, b and counts
    // as 2.
    std::sort(names.begin(), names.end());
    return qsizetype(std::unique(names.begin(), names.end()) - names.begin());
}

QStringList UnmatchedNameWarnings(const TListing& listing, const QStringList& notificationNames)
{
    QStringList warnings;
    if (notificationNames.isEmpty())
        return warnings;
    const TListedNames listed(notificationNames, listing);
    // One flag per position in the notification list, set when some row has that name.
    std::vector<bool> found(size_t(notificationNames.size()));
    for (qsizetype row = 0; row < listing.Count(); ++row)
        if (const qsizetype i = listed.Find(listing.NameBytes(row)); i >= 0)
            found[size_t(i)] = true;
    const QStringList& threadLocal = listing.ThreadLocalNames();
    QStringList unmatched;
    for (qsizetype i = 0; i < notificationNames.size(); ++i) {
        const QString& name = notificationNames[i];
        // The index can be negative, and then there is no flag to read, so it is tested before
        // found is used.
        const qsizetype first = listed.Index(i);
        // Passed over without a warning: empty entries, names found in a row, repeats of a name
        // already noted, names an earlier reader gave, and thread-local names, which
        // ThreadLocalNotes covers.
        if (name.isEmpty() || (first >= 0 && found[size_t(first)]) || unmatched.contains(name)
            || listing.FindOldName(name) >= 0 || threadLocal.contains(name))
            continue;
        unmatched << name;
    }
    if (unmatched.isEmpty())
        return warnings;
    // Only now is every row's name decoded: a list whose names all match pays nothing.
    QHash<QString, QStringList> alike; // folded name -> the listing's names that fold so
    // The keys are set first, so the pass over the rows collects only spellings that fold like an
    // unmatched name. Two unmatched names that fold alike share one entry.
    for (const QString& name : unmatched)
        alike.insert(FoldName(name), {});
    for (qsizetype row = 0; row < listing.Count(); ++row) {
        const QString name = listing.Name(row);
        const auto it = alike.find(FoldName(name));
        // A name held by several rows is suggested once.
        if (it != alike.end() && !it->contains(name))
            it->append(name);
    }
    for (const QString& name : unmatched) {
        QString warning = QStringLiteral("\"%1\" in the notification list matches no identifier of the listing")
                              .arg(name);
        // If the list has "count" and the listing only "Count", the warning goes on with "Count"
        // as the name that differs in case.
        const QStringList& similar = alike.value(FoldName(name));
        if (!similar.isEmpty())
            warning += QStringLiteral("; differing only in letter case: \"%1\"")
                           .arg(similar.join(QStringLiteral("\", \"")));
        warnings << warning + QLatin1Char('.');
    }
    return warnings;
}

std::vector<TIdentifierContent> IdentifiersAt(const TListing& listing, const std::vector<int>& rows)
{
    std::vector<TIdentifierContent> identifiers;
    identifiers.reserve(rows.size());
    for (int row : rows)
        identifiers.push_back(listing.Identifier(row));
    return identifiers;
}

QStringList ReportBody(const std::vector<TIdentifierContent>& reported,
                       const TMisalignedSettings& settings)
{
    QStringList body;
    // With all three settings off the body is bare names in the order given, variables and
    // constants mixed. Any one of them switches to two groups, variables first.
    if (!settings.SaveAddressesAndSizes && !settings.SaveHeaders && !settings.SaveBlankLine) {
        body.reserve(static_cast<qsizetype>(reported.size()));
        for (const auto& id : reported)
            body.append(id.Name);
        return body;
    }

    auto line = [&settings](const TIdentifierContent& id) {
        if (!settings.SaveAddressesAndSizes)
            return id.Name;
        return id.Address + QStringLiteral(" [") + id.Size + QStringLiteral("] ") + id.Name;
    };
    auto appendKind = [&](const QString& kind) {
        // One pass per kind keeps the given order within it: variable v1, constant c1, variable v2
        // comes out as v1, v2, c1.
        for (const auto& id : reported) {
            if (id.Kind == kind)
                body.append(line(id));
        }
    };

    // The headers do not depend on what was found: a kind without identifiers still gets its three
    // lines.
    if (settings.SaveHeaders)
        body << kVariablesHeader << kVariablesColumns << kHeaderRule;
    appendKind(kKindVariable);
    if (settings.SaveBlankLine)
        body << QString();
    if (settings.SaveHeaders)
        body << kConstantsHeader << kConstantsColumns << kHeaderRule;
    appendKind(kKindConstant);
    return body;
}

namespace {

void AppendLine(QByteArray& out, const QString& line)
{
    out.append(line.toUtf8());
    out.append("\r\n");
}

} // namespace

// Gives the bytes that ReportFileBytes makes of ReportBody's lines, but straight from the store,
// without a string per identifier. A change of layout must be made in both.
QByteArray ReportBodyFileBytes(const TListing& listing, const std::vector<int>& rows,
                               const TMisalignedSettings& settings)
{
    QByteArray out;
    // Only an estimate for the reserve below; if it is too low, the array grows and the output is
    // the same.
    qsizetype size = 256;
    // The rows lie far apart in the store: each is asked for some rows ahead, so that
    // they are there by the time they are read (and for the writing after).
    for (size_t i = 0; i < rows.size(); ++i) {
        // The offset is asked for 16 rows ahead and the text 8 ahead, so the text of row 16, asked
        // for at row 8, follows its offset, asked for at row 0. The bounds tests end this near the
        // last rows.
        if (i + 16 < rows.size())
            listing.PrefetchOffset(rows[i + 16]);
        if (i + 8 < rows.size())
            listing.PrefetchText(rows[i + 8]);
        size += listing.NameBytes(rows[i]).size() + 18 + listing.SizeBytes(rows[i]).size() + 8;
    }
    out.reserve(size);
    auto identifier = [&](int row) {
        if (settings.SaveAddressesAndSizes) {
            const TListing::TAddressBytes address = listing.AddressBytes(row);
            AppendFieldUtf8(out, listing, address);
            out.append(" [");
            AppendFieldUtf8(out, listing, listing.SizeBytes(row));
            out.append("] ");
        }
        AppendFieldUtf8(out, listing, listing.NameBytes(row));
        out.append("\r\n");
    };
    if (!settings.SaveAddressesAndSizes && !settings.SaveHeaders && !settings.SaveBlankLine) {
        for (int row : rows)
            identifier(row);
        return out;
    }
    // Walks all rows once per kind, as appendKind does in ReportBody, so the order within a kind
    // is the same.
    const auto ofKind = [&](const QString& kind) {
        for (int row : rows)
            if (listing.Kind(row) == kind)
                identifier(row);
    };
    if (settings.SaveHeaders)
        for (const QString* line : {&kVariablesHeader, &kVariablesColumns, &kHeaderRule})
            AppendLine(out, *line);
    ofKind(kKindVariable);
    // The empty line stands between the two groups even when one of them is empty.
    if (settings.SaveBlankLine)
        out.append("\r\n");
    if (settings.SaveHeaders)
        for (const QString* line : {&kConstantsHeader, &kConstantsColumns, &kHeaderRule})
            AppendLine(out, *line);
    ofKind(kKindConstant);
    return out;
}

QString ReportMessageText(const QStringList& body)
{
    QString text = kReportCaption + QStringLiteral("\r\n");
    for (const auto& line : body)
        text += line + QStringLiteral("\r\n");
    return text;
}

// The last line is ended by CR LF as well, so further bytes can be appended directly; no lines
// give no bytes.
QByteArray ReportFileBytes(const QStringList& lines)
{
    QString text;
    for (const auto& line : lines)
        text += line + QStringLiteral("\r\n");
    return text.toUtf8();
}

void WriteReportFile(const QString& path, const QStringList& lines)
{
    WriteReportFileBytes(path, ReportFileBytes(lines));
}

void WriteReportFileBytes(const QString& path, const QByteArray& bytes)
{
    // Always throws, so nothing after a call to it runs: with an empty path, no save is tried.
    auto fail = [&path](const QString& reason) {
        throw TQuorvaneError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
    };
    if (path.isEmpty())
        fail(QStringLiteral("No file name was given."));
    // SaveFileBytes tells of a failure by a text that is not empty, which becomes the end of the
    // exception's message.
    if (const QString reason = SaveFileBytes(path, bytes); !reason.isEmpty())
        fail(reason);
}

void WriteReportFiles(const QString& listingPath, const QStringList& lines,
                      const TMisalignedSettings& settings, const TFormatSettings& formats,
                      const std::function<QDateTime()>& now,
                      const std::function<void(const QString& path, const QString& message)>& onFailure)
{
    WriteReportFilesBytes(listingPath, ReportFileBytes(lines), settings, formats, now, onFailure);
}

void WriteReportFilesBytes(const QString& listingPath, const QByteArray& fileBytes,
                           const TMisalignedSettings& settings, const TFormatSettings& formats,
                           const std::function<QDateTime()>& now,
                           const std::function<void(const QString& path, const QString& message)>& onFailure)
{
    // Run once per target, so now() is asked again for each file and the two timestamps can
    // differ.
    auto writeOne = [&](const QString& path) {
        QByteArray output;
        if (settings.StartReportWithTimestamp)
            output = ReportFileBytes({FormatTimestamp(now(), formats)});
        output += fileBytes;
        // The exception stops here and goes to onFailure with its path, so a first file that
        // cannot be written does not keep the second from being tried.
        try {
            WriteReportFileBytes(path, output);
        } catch (const std::exception& e) {
            onFailure(path, ErrorText(e));
        }
    };
    // The two settings are independent: both, one or neither of the files may be written, the
    // user's own first.
    if (settings.SaveReportAsUserDefined)
        writeOne(settings.UserDefinedFile);
    if (settings.SaveReportAsLstMisaligned)
        writeOne(ListingReportPath(listingPath));
}
