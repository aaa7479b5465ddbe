#include "platform/IniImage.h"

#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <optional>

// Reading is forgiving: a line that is neither a section head nor "key=value"
// is skipped, lines before the first section are skipped, and when a key (or a
// section) appears twice the first one wins, as with the usual INI readers.
// A repeated section's keys join the first section of that name.

void TIniImage::LoadFromFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        Clear();
        return;
    }
    // ReadFileBytes names the file and the reason (a folder, no permission...).
    const QByteArray bytes = ReadFileBytes(path);
    if (bytes.contains('\0'))
        throw TQuorvaneError(QStringLiteral("Cannot read file \"%1\". It is not an INI text file "
                                            "(it holds NUL bytes); it was left as it is.")
                                 .arg(QDir::toNativeSeparators(path)));
    LoadFromBytes(bytes);
}

void TIniImage::LoadFromBytes(const QByteArray& bytes)
{
    Clear();
    const QStringList lines = SplitLines(DecodeText(bytes));
    Section* current = nullptr;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            current = &findOrAdd(line.mid(1, line.size() - 2).trimmed());
            continue;
        }
        if (!current)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty())
            continue;
        const QString folded = Fold(key);
        if (current->index.contains(folded))
            continue; // first wins
        current->index.insert(folded, current->entries.size());
        current->entries.push_back({key, line.mid(eq + 1).trimmed()});
    }
}

QByteArray TIniImage::ToBytes() const
{
    QString text;
    for (const Section& s : sections_) {
        text += u'[';
        text += s.name;
        text += QLatin1String("]\r\n");
        for (const Entry& e : s.entries) {
            text += e.key;
            text += u'=';
            text += e.value;
            text += QLatin1String("\r\n");
        }
        text += QLatin1String("\r\n");
    }
    return text.toUtf8();
}

void TIniImage::SaveToFile(const QString& path) const
{
    const QByteArray bytes = ToBytes();
    QSaveFile file(path);
    // Atomic where a temporary can be created beside the file; where the user may
    // change the file but not create one there, it is written in place.
    file.setDirectWriteFallback(true);
    auto fail = [&](const QString& reason) {
        throw TQuorvaneError(QStringLiteral("Cannot write \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(path), reason));
    };
    if (QFileInfo(path).isDir())
        fail(QStringLiteral("it is a folder"));
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    // A write may only fill the buffer; the flush is where a full disk shows, and
    // QSaveFile would commit the short file regardless.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(reason);
    }
    if (!file.commit())
        fail(file.errorString());
}

QString TIniImage::Fold(const QString& name)
{
    QString folded = name;
    for (QChar& c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return folded;
}

QStringList TIniImage::Sections() const
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(sections_.size()));
    for (const Section& s : sections_)
        names.append(s.name);
    return names;
}

bool TIniImage::SectionExists(const QString& section) const
{
    return find(section) != nullptr;
}

QStringList TIniImage::Keys(const QString& section) const
{
    QStringList keys;
    if (const Section* s = find(section)) {
        keys.reserve(static_cast<qsizetype>(s->entries.size()));
        for (const Entry& e : s->entries)
            keys.append(e.key);
    }
    return keys;
}

bool TIniImage::ValueExists(const QString& section, const QString& key) const
{
    return findValue(section, key) != nullptr;
}

QString TIniImage::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const QString* v = findValue(section, key);
    return v ? *v : def;
}

namespace {

// Decimal, or hexadecimal after "0x"/"0X"/"$", with an optional sign; nullopt
// for anything else, including values that do not fit in 64 bits.
std::optional<qint64> ParseInteger(const QString& text)
{
    QStringView s = QStringView(text).trimmed();
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    int base = 10;
    if (s.startsWith(u'$')) {
        base = 16;
        s = s.mid(1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    }
    if (s.isEmpty())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum value fits.
    const qint64 minValue = std::numeric_limits<qint64>::min();
    qint64 acc = 0;
    for (QChar c : s) {
        int digit;
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (base == 16 && u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (base == 16 && u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        if (acc < (minValue + digit) / base)
            return std::nullopt;
        acc = acc * base - digit;
    }
    if (!negative) {
        if (acc == minValue)
            return std::nullopt;
        acc = -acc;
    }
    return acc;
}

} // namespace

qint64 TIniImage::ReadInteger(const QString& section, const QString& key, qint64 def) const
{
    const QString* v = findValue(section, key);
    if (!v)
        return def;
    return ParseInteger(*v).value_or(def);
}

bool TIniImage::ReadBool(const QString& section, const QString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniImage::WriteString(const QString& section, const QString& key, const QString& value)
{
    Section& s = findOrAdd(section);
    const QString folded = Fold(key);
    const auto it = s.index.constFind(folded);
    if (it != s.index.cend()) {
        s.entries[*it].value = value;
        return;
    }
    s.index.insert(folded, s.entries.size());
    s.entries.push_back({key, value});
}

void TIniImage::WriteInteger(const QString& section, const QString& key, qint64 value)
{
    WriteString(section, key, QString::number(value));
}

void TIniImage::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniImage::EraseSection(const QString& section)
{
    const auto it = sectionIndex_.constFind(Fold(section));
    if (it == sectionIndex_.cend())
        return;
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(*it));
    rebuildSectionIndex();
}

void TIniImage::Clear()
{
    sections_.clear();
    sectionIndex_.clear();
}

TIniImage::Section* TIniImage::find(const QString& section)
{
    const auto it = sectionIndex_.constFind(Fold(section));
    return it == sectionIndex_.cend() ? nullptr : &sections_[*it];
}

const TIniImage::Section* TIniImage::find(const QString& section) const
{
    const auto it = sectionIndex_.constFind(Fold(section));
    return it == sectionIndex_.cend() ? nullptr : &sections_[*it];
}

TIniImage::Section& TIniImage::findOrAdd(const QString& section)
{
    const QString folded = Fold(section);
    const auto it = sectionIndex_.constFind(folded);
    if (it != sectionIndex_.cend())
        return sections_[*it];
    sectionIndex_.insert(folded, sections_.size());
    sections_.push_back({section, {}, {}});
    return sections_.back();
}

const QString* TIniImage::findValue(const QString& section, const QString& key) const
{
    const Section* s = find(section);
    if (!s)
        return nullptr;
    const auto it = s->index.constFind(Fold(key));
    return it == s->index.cend() ? nullptr : &s->entries[*it].value;
}

void TIniImage::rebuildSectionIndex()
{
    sectionIndex_.clear();
    for (size_t i = 0; i < sections_.size(); ++i)
        sectionIndex_.insert(Fold(sections_[i].name), i);
}
