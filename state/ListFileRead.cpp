// The list file read into tracked entries: through the INI image for the window, and for
// the check straight from a plain ASCII file's bytes, to the same result.
#include "state/ListFileRead.h"

#include "listing/AlignmentStatus.h" // GetAddressStatus
#include "listing/ByteLines.h"       // HasHighByte
#include "platform/IniImage.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// j for a key "Id_<j>" (the prefix's letters in any case, as the image finds keys; j in
// decimal without a sign or leading zeros); -1 for any other key.
qsizetype IdIndex(QStringView key)
{
    if (key.size() < 4 || key.size() > 3 + 18 || (key[0].unicode() | 0x20) != u'i'
        || (key[1].unicode() | 0x20) != u'd' || key[2] != u'_')
        return -1;
    const QStringView digits = key.sliced(3);
    if (digits.size() > 1 && digits.front() == u'0')
        return -1;
    qsizetype j = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
        j = j * 10 + (c.unicode() - u'0');
    }
    return j;
}

// A negative type (a 32-bit value written signed) wraps, so that a non-zero type stays
// non-zero and keeps its meaning; beyond 32 bits it is damage.
quint32 NotificationTypeOf(qint64 type)
{
    return type >= std::numeric_limits<qint32>::min() && type <= std::numeric_limits<quint32>::max()
               ? static_cast<quint32>(type)
               : 0;
}

// Every section kept count may have that is no name: bounds a damaged count (see
// RestoreListFile).
constexpr qint64 kMissingKeysKept = 1024;

} // namespace

void RestoreListFile(const TIniImage& ini, TListOfLstFiles& files)
{
    for (const QString& section : ini.Sections()) {
        TLstFile record;
        record.FilePath = section;

        // Every name needs a key of its own, so a count far above the number of keys
        // in the section is corrupt: bounding it keeps a count such as 2147483647 from
        // exhausting memory, while a few lost keys still come back as placeholders.
        const qint64 stored = ini.ReadInteger(section, kIdentifierCountKey, 0);
        const qint64 keyCount = ini.KeyCount(section);
        const qsizetype n =
            static_cast<qsizetype>(std::clamp<qint64>(stored, 0, keyCount + kMissingKeysKept));

        // One walk over the section's keys, not a look-up per name: "Id_<j>" (the
        // prefix in any letter case, j as QString::number writes it) is name j.
        record.Names.resize(n);
        std::vector<bool> found(size_t(n), false);
        ini.ForEachEntry(section, [&](QStringView key, QStringView value) {
            const qsizetype j = IdIndex(key);
            if (j >= 0 && j < n && !found[size_t(j)]) {
                record.Names[j] = value.toString();
                found[size_t(j)] = true;
            }
        });
        // A missing key stands as its own name, so it is visible and removable.
        for (qsizetype j = 0; j < n; ++j)
            if (!found[size_t(j)])
                record.Names[j] = kIdKeyPrefix + QString::number(j);
        // Until the entry meets its listing, every name stands with the "-1"
        // placeholders, and with the status the address "-1" is judged to have (an odd
        // address): what re-evaluating the entry against itself gives.
        record.Addresses = QStringList(n, kPlaceholder);
        record.Kinds = record.Addresses;
        record.Sizes = record.Addresses;
        record.Statuses = QStringList(n, GetAddressStatus(QStringView(kPlaceholder)));

        record.NotificationType = NotificationTypeOf(ini.ReadInteger(section, kNotificationTypeKey, 0));

        files.AddLstFileCopy(record);
    }
}

void LoadListFile(const QString& listFilePath, TListOfLstFiles& files)
{
    TIniImage ini;
    ini.LoadFromFile(listFilePath);
    files.SetListFolder(QFileInfo(listFilePath).absolutePath());
    RestoreListFile(ini, files);
}

namespace {

// ---- the list file straight from its bytes, for LoadListFileFor

inline bool IniBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Without the blanks at both ends, as the INI image trims (for ASCII text).
QByteArrayView IniTrimmed(QByteArrayView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && IniBlank(s[b]))
        ++b;
    while (e > b && IniBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

inline char LowerAz(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool EqualFoldingAz(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (LowerAz(a[i]) != LowerAz(b[i]))
            return false;
    return true;
}

// Calls onLine(line) for each line of text (ends at CR LF, LF or CR), as the image does.
template <class OnLine>
void ForEachByteLine(QByteArrayView text, OnLine&& onLine)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* e = p;
        while (e < end && *e != '\n' && *e != '\r')
            ++e;
        onLine(QByteArrayView(p, e - p));
        if (e < end && *e == '\r' && e + 1 < end && e[1] == '\n')
            ++e;
        p = e + (e < end ? 1 : 0);
    }
}

// j for a key "Id_<j>" (see IdIndex), on bytes.
qsizetype IdIndexBytes(QByteArrayView key)
{
    if (key.size() < 4 || key.size() > 3 + 18 || LowerAz(key[0]) != 'i' || LowerAz(key[1]) != 'd' || key[2] != '_')
        return -1;
    if (key.size() > 4 && key[3] == '0')
        return -1;
    qsizetype j = 0;
    for (char c : key.sliced(3)) {
        if (c < '0' || c > '9')
            return -1;
        j = j * 10 + (c - '0');
    }
    return j;
}

// The sections of an ASCII list file as the image reads them (a section named twice is
// one, its lines joined in file order): each name's first spelling, and the ranges of
// lines that belong to each.
struct TByteSections {
    struct TBlock {
        int Section;
        QByteArrayView Lines;
    };
    std::vector<QByteArrayView> Names;
    std::vector<TBlock> Blocks;

    explicit TByteSections(QByteArrayView text)
    {
        const char* blockStart = nullptr;
        int current = -1;
        ForEachByteLine(text, [&](QByteArrayView raw) {
            const QByteArrayView line = IniTrimmed(raw);
            if (line.size() < 2 || line.front() != '[' || line.back() != ']')
                return;
            if (current >= 0)
                Blocks.push_back({current, QByteArrayView(blockStart, raw.data() - blockStart)});
            const QByteArrayView name = IniTrimmed(line.sliced(1, line.size() - 2));
            current = -1;
            for (size_t i = 0; i < Names.size() && current < 0; ++i)
                if (EqualFoldingAz(Names[i], name))
                    current = int(i);
            if (current < 0) {
                current = int(Names.size());
                Names.push_back(name);
            }
            blockStart = raw.data() + raw.size();
        });
        if (current >= 0)
            Blocks.push_back({current, QByteArrayView(blockStart, text.data() + text.size() - blockStart)});
    }

    // Calls onEntry(key, value) for each "key=value" line of section, in file order
    // (every line: which one of a repeated key counts is the caller's affair).
    template <class OnEntry>
    void ForEachEntry(int section, OnEntry&& onEntry) const
    {
        for (const TBlock& block : Blocks) {
            if (block.Section != section)
                continue;
            ForEachByteLine(block.Lines, [&](QByteArrayView raw) {
                const QByteArrayView line = IniTrimmed(raw);
                if (line.isEmpty() || line.front() == ';')
                    return;
                const qsizetype eq = line.indexOf('=');
                if (eq <= 0)
                    return;
                const QByteArrayView key = IniTrimmed(line.first(eq));
                if (!key.isEmpty())
                    onEntry(key, IniTrimmed(line.sliced(eq + 1)));
            });
        }
    }
};

// The value of the first key of section named key (letter case aside), none if none.
std::optional<QByteArrayView> FirstValue(const TByteSections& sections, int section, QByteArrayView key)
{
    std::optional<QByteArrayView> value;
    sections.ForEachEntry(section, [&](QByteArrayView k, QByteArrayView v) {
        if (!value && EqualFoldingAz(k, key))
            value = v;
    });
    return value;
}

qint64 IntegerOf(std::optional<QByteArrayView> value, qint64 def)
{
    return value ? TIniImage::ParseInteger(QString::fromLatin1(*value)).value_or(def) : def;
}

// ReadListFileFor on an ASCII file; false (files untouched) where a damaged count needs
// the exact number of the section's keys. marks: when given, the entry's names go there
// (and its Names stay empty) instead of into a string each.
bool ReadAsciiListFileFor(const QByteArray& text, const QString& listFolder, const QString& listingPath,
                          TListOfLstFiles& files, int& index, std::optional<TListedByHash>* marks)
{
    const TByteSections sections(text);
    TListOfLstFiles read;
    read.SetListFolder(listFolder);
    for (size_t i = 0; i < sections.Names.size(); ++i) {
        TLstFile record;
        record.FilePath = QString::fromLatin1(sections.Names[i]);
        record.NotificationType = NotificationTypeOf(IntegerOf(FirstValue(sections, int(i), "NotificationType"), 0));
        read.AddLstFileCopy(record);
    }
    index = read.IndexOfPath(listingPath);
    if (index >= 0) {
        // As RestoreListFile, for this one entry.
        const qint64 stored = IntegerOf(FirstValue(sections, index, "IdentifierCount"), 0);
        qsizetype lines = 0;
        sections.ForEachEntry(index, [&](QByteArrayView, QByteArrayView) { ++lines; });
        if (stored > qint64(lines) + kMissingKeysKept)
            return false; // more than the lines can give: the bound needs the keys counted
        const qsizetype n = qsizetype(std::max<qint64>(stored, 0));
        // The names stay where they stand in the file's bytes: for marks, no copy and no
        // list of them (fresh memory on every run of a check).
        std::vector<QByteArrayView> names(marks ? 0 : size_t(n));
        if (marks) {
            marks->emplace(n);
            (*marks)->KeepBytes(text);
        }
        std::vector<bool> found(size_t(n), false);
        qsizetype keys = 0; // distinct "Id_<j>" keys with j below n
        sections.ForEachEntry(index, [&](QByteArrayView key, QByteArrayView value) {
            const qsizetype j = IdIndexBytes(key);
            if (j >= 0 && j < n && !found[size_t(j)]) {
                if (marks)
                    (*marks)->AddAscii(value);
                else
                    names[size_t(j)] = value;
                found[size_t(j)] = true;
                ++keys;
            }
        });
        if (stored > qint64(keys) + kMissingKeysKept) {
            if (marks)
                marks->reset();
            return false; // other keys may still bound it
        }
        // A missing key stands as its own name: those made in one piece, reserved whole
        // so that the views into it stay where they are.
        QByteArray missing;
        missing.reserve((n - keys) * (3 + 20));
        for (qsizetype j = 0; j < n; ++j) {
            if (found[size_t(j)])
                continue;
            const qsizetype at = missing.size();
            missing += "Id_" + QByteArray::number(j);
            const QByteArrayView name(missing.constData() + at, missing.size() - at);
            if (marks)
                (*marks)->AddAscii(name);
            else
                names[size_t(j)] = name;
        }
        if (marks) {
            if (!missing.isEmpty())
                (*marks)->KeepBytes(missing);
        } else {
            TLstFile record = read.LstFileAt(index);
            record.Names.reserve(n);
            for (const QByteArrayView name : names)
                record.Names.append(QString::fromLatin1(name));
            read.SetLstFile(index, record);
        }
    }
    files = std::move(read);
    return true;
}

// ReadListFileFor, the entry's names into marks (see ReadAsciiListFileFor) where the
// file is plain ASCII; true when they went there.
bool ReadListFileInto(const QByteArray& bytes, const QString& listFolder, const QString& listingPath,
                      TListOfLstFiles& files, int& index, std::optional<TListedByHash>* marks)
{
    if (!quorvane_lines::HasHighByte(bytes.constData(), bytes.constData() + bytes.size())
        && ReadAsciiListFileFor(bytes, listFolder, listingPath, files, index, marks))
        return marks != nullptr;
    // Any other text (an encoding to decide, blanks beyond ASCII) as the window reads it.
    TListOfLstFiles read;
    read.SetListFolder(listFolder);
    TIniImage ini;
    ini.LoadFromBytes(bytes);
    RestoreListFile(ini, read);
    files = std::move(read);
    index = files.IndexOfPath(listingPath);
    return false;
}

} // namespace

int ReadListFileFor(const QByteArray& bytes, const QString& listFolder, const QString& listingPath,
                    TListOfLstFiles& files)
{
    int index = -1;
    ReadListFileInto(bytes, listFolder, listingPath, files, index, nullptr);
    return index;
}

TCheckListRead ReadListFileForCheck(const QByteArray& bytes, const QString& listFolder, const QString& listingPath,
                                    TListOfLstFiles& files)
{
    TCheckListRead read;
    if (!ReadListFileInto(bytes, listFolder, listingPath, files, read.Index, &read.Marks)) {
        if (read.Index >= 0)
            read.Marks.emplace(files.LstFileAt(read.Index).Names);
        return read;
    }
    if (read.Index >= 0)
        read.FillNames = [bytes, listFolder, listingPath](TListOfLstFiles& into, int index) {
            TListOfLstFiles again;
            ReadListFileFor(bytes, listFolder, listingPath, again);
            TLstFile record = into.LstFileAt(index);
            record.Names = again.LstFileAt(index).Names;
            into.SetLstFile(index, record);
        };
    return read;
}

TCheckListRead LoadListFileForCheck(const QString& listFilePath, const QString& listingPath, TListOfLstFiles& files)
{
    const std::optional<QByteArray> bytes = TIniImage::ReadFileBytesOf(listFilePath);
    return ReadListFileForCheck(bytes.value_or(QByteArray()), QFileInfo(listFilePath).absolutePath(), listingPath,
                                files);
}

int LoadListFileFor(const QString& listFilePath, const QString& listingPath, TListOfLstFiles& files)
{
    const std::optional<QByteArray> bytes = TIniImage::ReadFileBytesOf(listFilePath);
    return ReadListFileFor(bytes.value_or(QByteArray()), QFileInfo(listFilePath).absolutePath(), listingPath, files);
}
