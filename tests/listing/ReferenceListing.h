#pragma once
// The listing format written the plain way, for tests to compare the reader with: the
// whole text decoded, split into lines, the sections found line by line, each line cut
// with string operations, duplicates found with a set of folded names. Slow and
// obvious; shares nothing with the reader but the text decoding and line splitting.

#include "state/LstFile.h"
#include "platform/TextFile.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace quorvane_reference {

struct TReferenceRow {
    QString Name, Status, Address, Kind, Size;
    qint64 Line = 0; // from 1
};

inline QString TrimCodesUpTo32(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.sliced(b, e - b).toString();
}

inline QString ReferenceStatus(const QString& line)
{
    if (!line.startsWith(QLatin1String("0x")))
        return kStatusNotFound;
    qsizetype end = 2;
    while (end < line.size() && line[end].unicode() > 32)
        ++end;
    const QStringView token = QStringView(line).first(end);
    if (QStringLiteral("13579BDFbdf").contains(token.back()))
        return kStatusOdd;
    if (token.size() == 10 && !QStringLiteral("048Cc").contains(token.back()))
        return kStatusDWord;
    return kStatusAligned;
}

inline std::vector<TReferenceRow> ReferenceRows(const QByteArray& bytes)
{
    const QStringList lines = SplitLines(DecodeText(bytes));
    qsizetype variables = -1, constants = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (variables < 0 && lines[i].startsWith(QLatin1String("//** Variables locations **")))
            variables = i;
        else if (constants < 0 && lines[i].startsWith(QLatin1String("//** Constants locations **")))
            constants = i;
    }
    std::vector<TReferenceRow> rows;
    QSet<QString> taken;
    auto cut = [&](qsizetype i, const QString& kind) {
        const QString& line = lines[i];
        const qsizetype rb = line.indexOf(u']');
        const QString name = TrimCodesUpTo32(rb >= 0 ? QStringView(line).sliced(rb + 1) : QStringView(line));
        if (taken.contains(name.toCaseFolded()))
            return;
        taken.insert(name.toCaseFolded());
        const qsizetype lb = line.indexOf(u'[');
        const QString address = lb >= 0 ? TrimCodesUpTo32(QStringView(line).first(lb)) : QString();
        const QString rest = lb >= 0 ? line.mid(lb + 1) : line;
        const qsizetype restRb = rest.indexOf(u']');
        rows.push_back({name, ReferenceStatus(line), address, kind, restRb >= 0 ? rest.first(restRb) : rest, i + 1});
    };
    for (const auto& [title, kind] : {std::pair{variables, kKindVariable}, std::pair{constants, kKindConstant}}) {
        if (title < 0 || title + 3 >= lines.size())
            continue;
        cut(title + 3, kind);
        for (qsizetype i = title + 4; i < lines.size() && lines[i].contains(QLatin1String("0x")); ++i)
            cut(i, kind);
    }
    return rows;
}

} // namespace quorvane_reference
