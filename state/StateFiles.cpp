#include "state/StateFiles.h"

#include "listing/ByteLines.h" // HasHighByte
#include "listing/ListingParser.h" // GetAddressStatus
#include "platform/Errors.h"
#include "platform/IniImage.h"
#include "platform/Process.h"
#include "platform/TextDecoding.h"
#include "platform/TextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <limits>
#include <vector>

TStateLocations TStateLocations::ForThisProcess()
{
    return {ProcessExecutableFolder(),
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)};
}

namespace {

// Beside the executable when the file is already there (portable use) or the
// folder takes new files; otherwise (an installed program in a system folder)
// the user's configuration folder.
QString DefaultStatePath(const TStateLocations& locations, const QString& fileName)
{
    const QString besideExe = QDir(locations.ExeDir).filePath(fileName);
    if (locations.ConfigDir.isEmpty() || QFileInfo::exists(besideExe))
        return QDir::toNativeSeparators(besideExe);
    const QFileInfo exeDir(locations.ExeDir);
    if (exeDir.isDir() && exeDir.isWritable())
        return QDir::toNativeSeparators(besideExe);
    return QDir::toNativeSeparators(QDir(locations.ConfigDir).filePath(fileName));
}

QString DecidePath(const QString& argument, const TStateLocations& locations,
                   const QString& fileName)
{
    return FileExists(argument) ? argument : DefaultStatePath(locations, fileName);
}

const QString kIdentifierCount = QStringLiteral("IdentifierCount");
const QString kNotificationType = QStringLiteral("NotificationType");
const QString kIdPrefix = QStringLiteral("Id_");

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

QString DecideListFilePath(const TCommandLine& args, const TStateLocations& locations)
{
    return DecidePath(args.Arg(3), locations, kListFileName);
}

QString DecideSettingsFilePath(const TCommandLine& args, const TStateLocations& locations)
{
    return DecidePath(args.Arg(2), locations, kSettingsFileName);
}

void RestoreListFile(const TIniImage& ini, TListOfLstFiles& files)
{
    for (const QString& section : ini.Sections()) {
        TLstFile record;
        record.FilePath = section;

        // Every name needs a key of its own, so a count far above the number of keys
        // in the section is corrupt: bounding it keeps a count such as 2147483647 from
        // exhausting memory, while a few lost keys still come back as placeholders.
        const qint64 stored = ini.ReadInteger(section, kIdentifierCount, 0);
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
                record.Names[j] = kIdPrefix + QString::number(j);
        // Until the entry meets its listing, every name stands with the "-1"
        // placeholders, and with the status the address "-1" is judged to have (an odd
        // address): what re-evaluating the entry against itself gives.
        record.Addresses = QStringList(n, kPlaceholder);
        record.Kinds = record.Addresses;
        record.Sizes = record.Addresses;
        record.Statuses = QStringList(n, GetAddressStatus(QStringView(kPlaceholder)));

        record.NotificationType = NotificationTypeOf(ini.ReadInteger(section, kNotificationType, 0));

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

void WriteListFile(TIniImage& ini, const TListOfLstFiles& files)
{
    for (int i = 0; i < files.Count(); ++i) {
        const TLstFile& record = files.LstFileAt(i);
        ini.WriteInteger(record.FilePath, kIdentifierCount, record.Names.size());
        for (qsizetype j = 0; j < record.Names.size(); ++j)
            ini.WriteString(record.FilePath, kIdPrefix + QString::number(j), record.Names[j]);
        ini.WriteInteger(record.FilePath, kNotificationType, record.NotificationType);
    }
}

// ---------------------------------------------------------------- shared writes

namespace {

// Waiting for a lock: other writers hold it for one read and one write of a small file.
constexpr int kLockWaitMs = 60000;
// A lock file older than this whose program cannot be asked is taken as left behind.
constexpr int kStaleLockMs = 30000;

// The file's real path; for a file not made yet, its folder's real path and its name.
QString RealOrCleanPath(const QString& path)
{
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    if (!real.isEmpty())
        return real;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? CleanAbsolutePath(path) : folder + QLatin1Char('/') + info.fileName();
}

// Atomic replace where a temporary can be made beside the file, else in place.
void SaveBytes(const QString& path, const QByteArray& bytes)
{
    auto fail = [&](const QString& reason) {
        throw TQuorvaneError(QStringLiteral("Cannot write \"%1\": %2; it was left as it was.")
                                 .arg(QDir::toNativeSeparators(path), reason));
    };
    if (QFileInfo(path).isDir())
        fail(QStringLiteral("it is a folder"));
    if (const QString reason = SaveFileBytes(path, bytes); !reason.isEmpty())
        fail(reason);
}

void MakeFolderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        throw TQuorvaneError(QStringLiteral("Cannot create the folder \"%1\" for \"%2\".")
                                 .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(path)));
}

// The file's bytes; an absent file gives none. NUL bytes make it no list file that
// may be rewritten.
QByteArray ReadListFileBytes(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    const QByteArray bytes = ReadFileBytes(path);
    if (bytes.contains('\0'))
        throw TQuorvaneError(QStringLiteral("Cannot read file \"%1\". It is not an INI text file "
                                            "(it holds NUL bytes); it was left as it is.")
                                 .arg(QDir::toNativeSeparators(path)));
    return bytes;
}

QString FoldedKey(const QString& path)
{
    return UpperAsciiOnly(path);
}

} // namespace

TListFileLock::TListFileLock(const QString& listFilePath)
    : lock_(std::make_unique<QLockFile>(LockPathOf(listFilePath)))
{
    lock_->setStaleLockTime(kStaleLockMs);
    if (lock_->tryLock(kLockWaitMs))
        return;
    const QString reason = lock_->error() == QLockFile::LockFailedError
                               ? QStringLiteral("another program holds its lock \"%1\"")
                               : QStringLiteral("its lock \"%1\" cannot be made");
    throw TQuorvaneError(QStringLiteral("Cannot write \"%1\": %2.")
                             .arg(QDir::toNativeSeparators(listFilePath),
                                  reason.arg(QDir::toNativeSeparators(lock_->fileName()))));
}

TListFileLock::~TListFileLock() = default;

QString TListFileLock::LockPathOf(const QString& listFilePath)
{
    const QString real = RealOrCleanPath(listFilePath);
    const QFileInfo folder(QFileInfo(real).absolutePath());
    if (folder.isDir() && folder.isWritable())
        return real + QStringLiteral(".lock");
    // Not the standard-paths call: it complains on standard error where the variable
    // is unset.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isWritable())
        runtime = QDir::tempPath();
    const QByteArray hash = QCryptographicHash::hash(real.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(runtime).filePath(QStringLiteral("quorvane-list-%1.lock").arg(QString::fromLatin1(hash.left(32))));
}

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
    const qsizetype lf = fileBytes.indexOf('\n');
    const qsizetype cr = fileBytes.indexOf('\r');
    if (cr >= 0 && (lf < 0 || cr < lf))
        eol = cr + 1 < fileBytes.size() && fileBytes[cr + 1] == '\n' ? "\r\n" : "\r";
    else if (lf >= 0)
        eol = "\n";

    QStringList lines;
    lines << QLatin1Char('[') + record.FilePath + QLatin1Char(']')
          << kIdentifierCount + QLatin1Char('=') + QString::number(record.Names.size());
    for (qsizetype j = 0; j < record.Names.size(); ++j)
        lines << kIdPrefix + QString::number(j) + QLatin1Char('=') + record.Names[j];
    lines << kNotificationType + QLatin1Char('=') + QString::number(record.NotificationType) << QString();

    const bool utf8 = IsValidUtf8(fileBytes);
    QByteArray out = fileBytes;
    if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
        out += eol;
    for (const QString& line : lines)
        out += (utf8 ? line.toUtf8() : EncodeWindows1252(line)) + eol;
    return out;
}

bool AddToListFile(const QString& listFilePath, bool isDefault, const QString& path,
                   TListOfLstFiles& files)
{
    if (const QString problem = SectionNameProblem(path); !problem.isEmpty())
        throw TQuorvaneError(QStringLiteral("Cannot add \"%1\" to the list file \"%2\": %3. The list "
                                            "file was left as it was.")
                                 .arg(path, QDir::toNativeSeparators(listFilePath), problem));
    if (isDefault)
        MakeFolderOf(listFilePath);
    const TListFileLock lock(listFilePath);
    const QByteArray bytes = ReadListFileBytes(listFilePath);
    TIniImage ini;
    ini.LoadFromBytes(bytes);
    TListOfLstFiles fresh;
    fresh.SetListFolder(QFileInfo(listFilePath).absolutePath());
    RestoreListFile(ini, fresh);
    const bool add = fresh.IndexOfPath(path) == -1; // another program may have added it
    if (add) {
        TLstFile record;
        record.FilePath = path;
        if (!IsValidUtf8(bytes) && DecodeWindows1252(EncodeWindows1252(path)) != path)
            throw TQuorvaneError(QStringLiteral("Cannot add \"%1\" to the list file \"%2\": the file is "
                                                "Windows-1252 text, which cannot hold that name. The "
                                                "list file was left as it was.")
                                     .arg(path, QDir::toNativeSeparators(listFilePath)));
        SaveBytes(listFilePath, AppendListSection(bytes, record));
        // At start-up the window's notification-type group stands at item 0.
        fresh.AddLstFile(path, {}, {}, {}, {}, {}, 0);
    }
    files = std::move(fresh);
    return add;
}

TListFileSnapshot SnapshotOf(const QString& listFilePath, const TListOfLstFiles& files)
{
    TListFileSnapshot snapshot;
    snapshot.ListFilePath = listFilePath;
    snapshot.Sections.reserve(size_t(files.Count()));
    for (int i = 0; i < files.Count(); ++i) {
        const TLstFile& f = files.LstFileAt(i);
        snapshot.Sections.push_back({f.FilePath, f.Names, f.NotificationType});
    }
    return snapshot;
}

TListFileSnapshot SaveListFileChanges(const QString& listFilePath, bool rewriteChanged,
                                      const TListFileSnapshot& base, const TListOfLstFiles& files)
{
    // The default files may live in a configuration folder that does not exist yet.
    MakeFolderOf(listFilePath);
    const TListFileLock lock(listFilePath);
    TIniImage ini;
    ini.LoadFromBytes(ReadListFileBytes(listFilePath));

    // What base says holds only for the file it was read from.
    const bool sameFile = base.ListFilePath == listFilePath;
    QHash<QString, const TListSection*> before;
    if (sameFile)
        for (const TListSection& s : base.Sections)
            before.insert(FoldedKey(s.Path), &s);
    QSet<QString> now;
    for (int i = 0; i < files.Count(); ++i)
        now.insert(FoldedKey(files.LstFileAt(i).FilePath));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!now.contains(it.key()))
            ini.EraseSection((*it)->Path);

    for (int i = 0; i < files.Count(); ++i) {
        const TLstFile& f = files.LstFileAt(i);
        const TListSection section{f.FilePath, f.Names, f.NotificationType};
        const TListSection* old = before.value(FoldedKey(f.FilePath));
        if (old && *old == section)
            continue; // not changed here: it stays as found, whoever changed it since
        if (old && old->Path != section.Path)
            ini.EraseSection(old->Path); // removed and added again in another spelling
        else if (rewriteChanged)
            ini.ClearSection(f.FilePath);
        TListOfLstFiles one;
        one.AddLstFileCopy(f);
        WriteListFile(ini, one);
    }
    SaveBytes(listFilePath, ini.ToBytes());
    return SnapshotOf(listFilePath, files);
}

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
