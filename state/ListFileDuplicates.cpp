// Finding the list file's entries that name one listing in two ways, by text, clean
// absolute path or real path.
#include "state/ListFileDuplicates.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace {

// Paths compare folding only a to z, as tracked paths do.
QString FoldedKey(const QString& path)
{
    return UpperAsciiOnly(path);
}

} // namespace

std::vector<std::pair<int, int>> DuplicateEntries(const TListOfLstFiles& files)
{
    // Each entry's names of its listing: as stored, as a clean absolute path, as a real
    // path; an entry meets the first one that shares any of them.
    std::vector<std::pair<int, int>> pairs;
    QHash<QString, int> first;
    for (int i = 0; i < files.Count(); ++i) {
        const QString stored = files.LstFileAt(i).FilePath;
        QStringList keys{QStringLiteral("t:") + FoldedKey(stored)};
        if (!stored.isEmpty()) {
            const QString resolved = files.ResolvedPath(i);
            keys << QStringLiteral("a:") + FoldedKey(CleanAbsolutePath(resolved));
            if (const QString real = QFileInfo(resolved).canonicalFilePath(); !real.isEmpty())
                keys << QStringLiteral("r:") + real;
        }
        int earliest = -1;
        for (const QString& k : keys)
            if (const auto it = first.constFind(k); it != first.cend() && (earliest == -1 || *it < earliest))
                earliest = *it;
        if (earliest != -1)
            pairs.emplace_back(earliest, i);
        for (const QString& k : keys)
            first.insert(k, earliest != -1 ? earliest : i);
    }
    return pairs;
}

QString DuplicateEntryWarning(const QString& listFilePath, const TListOfLstFiles& files,
                              std::pair<int, int> pair)
{
    return QStringLiteral("The list file \"%1\" names one listing in two sections, \"[%2]\" and \"[%3]\"; "
                          "the first one is used.")
        .arg(QDir::toNativeSeparators(listFilePath), files.LstFileAt(pair.first).FilePath,
             files.LstFileAt(pair.second).FilePath);
}
