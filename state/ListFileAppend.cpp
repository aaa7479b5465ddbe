// The check's "add": the new section's bytes in the list file's own line ends and
// encoding, appended under the file's lock.
#include "state/ListFileAppend.h"

#include "state/ListFileLock.h"
#include "state/ListFileRead.h" // RestoreListFile, the section's keys
#include "platform/Errors.h"
#include "platform/IniImage.h"
#include "platform/TextDecoding.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

// Returns only the reason, as a clause that AddToListFile places in its error message.
QString SectionNameProblem(const QString& name)
{
    if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
        return QStringLiteral("a list file section name cannot hold a line break");
    if (name.trimmed() != name)
        return QStringLiteral("a list file section name cannot begin or end with a blank");
    return {};
}

QByteArray AppendListSection(const QByteArray& fileBytes, const TLstFile& record)
{
    // The file's own line end: its first one.
    QByteArray eol = "\r\n";
    // Only the first line end decides: "a\r\nb" gives CR LF, "a\nb" gives LF, and a CR with no LF
    // right after it gives CR.
    const qsizetype lf = fileBytes.indexOf('\n');
    const qsizetype cr = fileBytes.indexOf('\r');
    if (cr >= 0 && (lf < 0 || cr < lf))
        eol = cr + 1 < fileBytes.size() && fileBytes[cr + 1] == '\n' ? "\r\n" : "\r";
    else if (lf >= 0)
        eol = "\n";

    QStringList lines;
    // The count must equal the number of name lines that follow, which are numbered from 0. The
    // empty string at the end of the list becomes the blank line after the section.
    lines << QLatin1Char('[') + record.FilePath + QLatin1Char(']')
          << kIdentifierCountKey + QLatin1Char('=') + QString::number(record.Names.size());
    for (qsizetype j = 0; j < record.Names.size(); ++j)
        lines << kIdKeyPrefix + QString::number(j) + QLatin1Char('=') + record.Names[j];
    lines << kNotificationTypeKey + QLatin1Char('=') + QString::number(record.NotificationType) << QString();

    // Judged on the old bytes alone. Plain ASCII is valid UTF-8, so such a file gets its new
    // section in UTF-8.
    const bool utf8 = IsValidUtf8(fileBytes);
    QByteArray out = fileBytes;
    // Without this the section header would run on from an unfinished last line.
    if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
        out += eol;
    for (const QString& line : lines)
        out += (utf8 ? line.toUtf8() : EncodeWindows1252(line)) + eol;
    return out;
}

bool AddToListFile(const QString& listFilePath, bool isDefault, const QString& path,
                   TListOfLstFiles& files)
{
    // Tested before the folder is made or the lock taken, so a refused name leaves nothing behind.
    if (const QString problem = SectionNameProblem(path); !problem.isEmpty())
        throw TQuorvaneError(QStringLiteral("Cannot add \"%1\" to the list file \"%2\": %3. The list "
                                            "file was left as it was.")
                                 .arg(path, QDir::toNativeSeparators(listFilePath), problem));
    if (isDefault)
        MakeListFileFolder(listFilePath);
    // Held until the function returns. Reading, looking for the path and saving must all happen
    // under it, or two programs could each append the same section.
    const TListFileLock lock(listFilePath);
    const QByteArray bytes = ReadListFileBytes(listFilePath);
    TIniImage ini;
    ini.LoadFromBytes(bytes);
    // Filled apart from files, so an exception on the way leaves the caller's list unchanged.
    TListOfLstFiles fresh;
    fresh.SetListFolder(QFileInfo(listFilePath).absolutePath());
    RestoreListFile(ini, fresh);
    const bool add = fresh.IndexOfPath(path) == -1; // another program may have added it
    if (add) {
        TLstFile record;
        record.FilePath = path;
        // A character that Windows-1252 lacks does not survive encoding and decoding, so a changed
        // path shows that it cannot be stored.
        if (!IsValidUtf8(bytes) && DecodeWindows1252(EncodeWindows1252(path)) != path)
            throw TQuorvaneError(QStringLiteral("Cannot add \"%1\" to the list file \"%2\": the file is "
                                                "Windows-1252 text, which cannot hold that name. The "
                                                "list file was left as it was.")
                                     .arg(path, QDir::toNativeSeparators(listFilePath)));
        SaveListFileBytes(listFilePath, AppendListSection(bytes, record));
        // At start-up the window's notification-type group stands at item 0.
        fresh.AddLstFile(path, {}, {}, {}, {}, {}, 0);
    }
    // Done even when nothing was added, so the caller also gets entries that another program
    // wrote.
    files = std::move(fresh);
    return add;
}
