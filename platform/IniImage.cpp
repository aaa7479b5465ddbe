/*
 * Holds an INI file as one decoded text plus sections and entries that refer into it by offset and
 * length. Loading cuts these pieces out of text_; writing appends new text at its end and repoints
 * the entry, so replaced text stays there until Clear(). Names and keys are found through hash
 * indexes that store positions in the section and entry vectors, so a vector and its index must
 * change together. ToBytes() builds the file anew from the entries, which drops comments and
 * skipped lines.
 */
#include "platform/IniImage.h"

#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <optional>

// Reading is forgiving: a line that is neither a section head nor "key=value"
// is skipped, lines before the first section are skipped, and when a key (or a
// section) appears twice the first one wins, as with the usual INI readers.
// A repeated section's keys join the first section of that name.

void TIniImage::LoadFromFile(const QString& path)
{
    // Read before anything is cleared: if this throws, the image keeps its former content. A
    // missing file is no error and gives an empty image.
    const std::optional<QByteArray> bytes = ReadFileBytesOf(path);
    if (!bytes) {
        Clear();
        return;
    }
    LoadFromBytes(*bytes);
}

std::optional<QByteArray> TIniImage::ReadFileBytesOf(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling link looks absent; isSymLink() sends it on to the read
    // instead of passing it off as a missing file.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    // ReadFileBytes names the file and the reason (a folder, no permission...).
    QByteArray bytes = ReadFileBytes(path);
    // Checked on the raw bytes, so UTF-16 text with ASCII characters is refused here as well.
    // LoadFromBytes() itself makes no such check.
    if (bytes.contains('\0'))
        throw TQuorvaneError(QStringLiteral("Cannot read file \"%1\". It is not an INI text file "
                                            "(it holds NUL bytes); it was left as it is.")
                                 .arg(QDir::toNativeSeparators(path)));
    return bytes;
}

namespace {

// Folds ASCII letters only: "KEY" equals "key", but "Ä" and "ä" stay different. Hash and
// comparison must both use it, or equal names would land in different probe chains.
inline char16_t FoldAZ(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

quint32 FoldedHash(QStringView text)
{
    quint32 h = 0x811C9DC5u;
    for (QChar c : text)
        h = (h ^ FoldAZ(c.unicode())) * 0x01000193u;
    // The index keeps just the low bits of the hash, so the high ones are mixed into them.
    return h ^ (h >> 15);
}

bool FoldedEqual(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (FoldAZ(a[i].unicode()) != FoldAZ(b[i].unicode()))
            return false;
    return true;
}

// Calls onLine(line) for each line of text (ends at CR LF, LF or CR), as a view.
template <class OnLine>
void ForEachLine(QStringView text, OnLine&& onLine)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\n' && c != u'\r')
            continue;
        onLine(text.sliced(start, i - start));
        // CR LF is one line end; without this step an empty line would be reported between the
        // two.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // A last line without a line end still counts, while a text that ends in one yields no extra
    // empty line.
    if (start < text.size())
        onLine(text.sliced(start));
}

bool IsSectionHead(QStringView line)
{
    // Expects a trimmed line. The size test keeps front() and back() off an empty view; "[]"
    // passes and names a section with an empty name.
    return line.size() >= 2 && line.front() == u'[' && line.back() == u']';
}

} // namespace

// Returns the position whose text equals the given one apart from ASCII case, or -1. Slots hold
// position + 1, with 0 for free, and probing goes on slot by slot until a match or a free slot. It
// ends because Add() leaves at least half the slots free, and the mask works because the size is a
// power of two.
template <class TextAt>
qsizetype TIniImage::FoldedIndex::Find(QStringView text, const TextAt& textAt) const
{
    if (slots_.empty())
        return -1;
    const size_t mask = slots_.size() - 1;
    for (size_t i = FoldedHash(text) & mask;; i = (i + 1) & mask) {
        if (slots_[i] == 0)
            return -1;
        if (FoldedEqual(textAt(qsizetype(slots_[i] - 1)), text))
            return qsizetype(slots_[i] - 1);
    }
}

// Enters text under position. The text must not be in the index yet, count must be at least
// position + 1, and textAt must reach the earlier positions, which are entered again when the
// table grows. Sixteen slots serve a count of 8; a count of 9 needs 18 and gets 32.
template <class TextAt>
void TIniImage::FoldedIndex::Add(QStringView text, qsizetype position, qsizetype count, const TextAt& textAt)
{
    if (qsizetype(slots_.size()) < 2 * count) { // at most half full: short probes
        size_t size = 16;
        while (qsizetype(size) < 2 * count)
            size *= 2;
        slots_.assign(size, 0);
        // These inner calls pass the same count, for which the table is now large enough, so they
        // don't grow it again.
        for (qsizetype p = 0; p < position; ++p)
            Add(textAt(p), p, count, textAt);
    }
    const size_t mask = slots_.size() - 1;
    size_t i = FoldedHash(text) & mask;
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    slots_[i] = quint32(position + 1);
}

TIniImage::Piece TIniImage::Store(QStringView text)
{
    // A view into text_ itself (a value written back unchanged) survives the append:
    // copy it out first only then.
    const bool inside = !text.isEmpty() && text.data() >= text_.constData() && text.data() < text_.constData() + text_.size();
    // Taken before the append, so the offset is the old end: "abc" added to 100 characters gives
    // {100, 3}. Being offsets, pieces remain valid when text_ reallocates.
    const Piece piece{quint32(text_.size()), quint32(text.size())};
    if (inside)
        text_ += text.toString();
    else
        text_ += text;
    return piece;
}

qsizetype TIniImage::FindKey(const Section& section, QStringView key) const
{
    return section.index.Find(key, [&](qsizetype p) { return View(section.entries[size_t(p)].key); });
}

// The key must not be in the section yet. expected is the number of entries foreseen, so the index
// can be sized once; the maximum keeps it from falling below the real count.
void TIniImage::AddEntry(Section& section, Entry entry, qsizetype expected)
{
    section.entries.push_back(entry);
    const qsizetype position = qsizetype(section.entries.size()) - 1;
    section.index.Add(View(entry.key), position, std::max(position + 1, expected),
                      [&](qsizetype p) { return View(section.entries[size_t(p)].key); });
}

void TIniImage::LoadFromBytes(const QByteArray& bytes)
{
    Clear();
    text_ = DecodeText(bytes);
    const QStringView text(text_);
    // The offset is a pointer distance, so part must be a view into text_, and text_ must not
    // change during the load.
    auto pieceOf = [&](QStringView part) { return Piece{quint32(part.data() - text.data()), quint32(part.size())}; };
    // The lines of each section head (and of what comes before the first), so that
    // every section's entries are allocated once.
    std::vector<qsizetype> linesAfterHead{0};
    // Counts with the same head test as the second pass, so that head stays in step. "[A]", "x=1",
    // "y=2", "[B]", "z=3" gives {0, 2, 1}.
    ForEachLine(text, [&](QStringView raw) {
        if (IsSectionHead(raw.trimmed()))
            linesAfterHead.push_back(0);
        else
            ++linesAfterHead.back();
    });
    size_t head = 0;
    Section* current = nullptr;
    ForEachLine(text, [&](QStringView raw) {
        const QStringView line = raw.trimmed();
        // Only ";" starts a comment: "#x=1" is read as the key "#x".
        if (line.isEmpty() || line.startsWith(u';'))
            return;
        if (IsSectionHead(line)) {
            const QStringView name = line.sliced(1, line.size() - 2).trimmed();
            current = find(name);
            if (!current) {
                sections_.push_back({pieceOf(name), {}, {}});
                const qsizetype position = qsizetype(sections_.size()) - 1;
                sectionIndex_.Add(name, position, position + 1,
                                  [this](qsizetype p) { return View(sections_[size_t(p)].name); });
                // Fetched after push_back, which may have moved the sections.
                current = &sections_.back();
            }
            // Blank lines and comments are counted too, so this is an upper bound. A repeated head
            // adds its lines to the entries the section already has.
            const size_t more = size_t(linesAfterHead[++head]);
            current->entries.reserve(current->entries.size() + more);
            return;
        }
        if (!current)
            return;
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines without "=" (-1) and those that begin with it (0). The first "=" divides, so
        // "a=b=c" gives the value "b=c".
        if (eq <= 0)
            return;
        const QStringView key = line.first(eq).trimmed();
        if (key.isEmpty() || FindKey(*current, key) >= 0)
            return; // first wins
        // The reserved capacity serves as the expected count, so the index gets its final size
        // with the section's first key: 40 lines give 128 slots at once.
        AddEntry(*current, {pieceOf(key), pieceOf(line.sliced(eq + 1).trimmed())},
                 qsizetype(current->entries.capacity()));
    });
}

QByteArray TIniImage::ToBytes() const
{
    QString text;
    for (const Section& s : sections_) {
        text += u'[';
        text += View(s.name);
        text += QLatin1String("]\r\n");
        for (const Entry& e : s.entries) {
            text += View(e.key);
            text += u'=';
            text += View(e.value);
            text += QLatin1String("\r\n");
        }
        text += QLatin1String("\r\n");
    }
    return text.toUtf8();
}

void TIniImage::SaveToFile(const QString& path) const
{
    const QByteArray bytes = ToBytes();
    auto fail = [&](const QString& reason) {
        throw TQuorvaneError(QStringLiteral("Cannot write \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(path), reason));
    };
    if (QFileInfo(path).isDir())
        fail(QStringLiteral("it is a folder"));
    // SaveFileBytes() returns the reason of a failure as text; an empty one means success.
    if (const QString reason = SaveFileBytes(path, bytes); !reason.isEmpty())
        fail(reason);
}

QStringList TIniImage::Sections() const
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(sections_.size()));
    for (const Section& s : sections_)
        names.append(View(s.name).toString());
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
            keys.append(View(e.key).toString());
    }
    return keys;
}

qsizetype TIniImage::KeyCount(const QString& section) const
{
    const Section* s = find(section);
    return s ? qsizetype(s->entries.size()) : 0;
}

bool TIniImage::ValueExists(const QString& section, const QString& key) const
{
    return findEntry(section, key) != nullptr;
}

QString TIniImage::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const Entry* e = findEntry(section, key);
    return e ? View(e->value).toString() : def;
}

// Reads an optional sign, then decimal digits or hexadecimal ones after "$" or "0x"; "-$10" is
// -16. Anything else, a space between digits included, gives nullopt.
std::optional<qint64> TIniImage::ParseInteger(QStringView text)
{
    QStringView s = text.trimmed();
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
    // Catches a sign or prefix without digits, such as "-" or "0x".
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
        // Tests before multiplying, as signed overflow is undefined. Division rounds toward zero,
        // which gives the lowest acc that still fits: for digit 8 that is -922337203685477580,
        // leading exactly to the minimum; for digit 9 it is one higher, so the same acc is
        // refused.
        if (acc < (minValue + digit) / base)
            return std::nullopt;
        acc = acc * base - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 fails without a minus.
        // Hexadecimal is no exception: sixteen F digits fail rather than give -1.
        if (acc == minValue)
            return std::nullopt;
        acc = -acc;
    }
    return acc;
}

qint64 TIniImage::ReadInteger(const QString& section, const QString& key, qint64 def) const
{
    const Entry* e = findEntry(section, key);
    if (!e)
        return def;
    // A value that is no integer counts like a missing one.
    return ParseInteger(View(e->value)).value_or(def);
}

bool TIniImage::ReadBool(const QString& section, const QString& key, bool def) const
{
    // Any number but 0 is true; words such as "true" are no integers and give def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniImage::WriteString(const QString& section, const QString& key, const QString& value)
{
    Section& s = findOrAdd(section);
    const qsizetype at = FindKey(s, key);
    if (at >= 0) {
        // An equal value is not stored again, so repeated writes don't lengthen text_. An existing
        // key keeps its place and spelling.
        if (View(s.entries[size_t(at)].value) != value)
            s.entries[size_t(at)].value = Store(value);
        return;
    }
    const Piece keyPiece = Store(key);
    AddEntry(s, {keyPiece, Store(value)});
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
    const Section* s = find(section);
    if (!s)
        return;
    // Later sections move down by one, which makes their indexed positions wrong; hence the
    // rebuild.
    sections_.erase(sections_.begin() + (s - sections_.data()));
    rebuildSectionIndex();
}

void TIniImage::ClearSection(const QString& section)
{
    if (Section* s = find(section)) {
        // The section stays, empty, at its place in the order. Its index must be emptied too, or
        // lookups would reach for entries that are gone.
        s->entries.clear();
        s->index.Clear();
    }
}

void TIniImage::Clear()
{
    text_.clear();
    sections_.clear();
    sectionIndex_.Clear();
}

TIniImage::Section* TIniImage::find(QStringView section)
{
    return const_cast<Section*>(std::as_const(*this).find(section));
}

const TIniImage::Section* TIniImage::find(QStringView section) const
{
    const qsizetype at =
        sectionIndex_.Find(section, [this](qsizetype p) { return View(sections_[size_t(p)].name); });
    // The pointer holds until a section is added or erased.
    return at < 0 ? nullptr : &sections_[size_t(at)];
}

TIniImage::Section& TIniImage::findOrAdd(QStringView section)
{
    if (Section* s = find(section))
        return *s;
    // Store() copies the name into text_, so the section doesn't depend on the caller's string.
    sections_.push_back({Store(section), {}, {}});
    const qsizetype position = qsizetype(sections_.size()) - 1;
    sectionIndex_.Add(section, position, position + 1,
                      [this](qsizetype p) { return View(sections_[size_t(p)].name); });
    return sections_.back();
}

const TIniImage::Entry* TIniImage::findEntry(QStringView section, QStringView key) const
{
    const Section* s = find(section);
    if (!s)
        return nullptr;
    const qsizetype at = FindKey(*s, key);
    return at < 0 ? nullptr : &s->entries[size_t(at)];
}

void TIniImage::rebuildSectionIndex()
{
    sectionIndex_.Clear();
    // Passing the full number of sections sizes the table on the first call.
    for (size_t i = 0; i < sections_.size(); ++i)
        sectionIndex_.Add(View(sections_[i].name), qsizetype(i), qsizetype(sections_.size()),
                          [this](qsizetype p) { return View(sections_[size_t(p)].name); });
}
