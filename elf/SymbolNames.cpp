// The names of an ELF file's objects: demangled, a local qualified by its source, renamed
// by its debug record, numbered where equal; and the names they had before (old names).
#include "elf/ElfParser.h"

#include "listing/FoldedNameSet.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <cstdlib>

#if defined(__has_include)
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define QUORVANE_HAVE_CXXABI 1
#endif
#endif

namespace quorvane_elf {

namespace {

// Longer mangled names are shown raw: the demangler's work grows with its input.
constexpr qsizetype kMaxDemangledInput = 4096;

bool IsAscii(QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype n = bytes.size();
    quint64 any = 0;
    for (; n >= 8; p += 8, n -= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        any |= w;
    }
    for (; n > 0; ++p, --n)
        any |= quint64(static_cast<unsigned char>(*p));
    return (any & 0x8080808080808080ull) == 0;
}

// Names with a count per name, compared as Traits says: open addressing over
// entries that keep the name's hash.
template <class Traits>
class TNameUses {
public:
    struct TUse {
        QByteArrayView Name;
        quint32 Hash = 0;
        int Uses = 0;
        size_t First = 0;
    };
    explicit TNameUses(size_t expected)
    {
        size_t size = 64;
        while (size < expected * 2)
            size *= 2;
        slots_.assign(size, 0);
        uses_.reserve(expected);
    }
    // The entry of a name, added with no uses when it is not there.
    TUse& operator[](QByteArrayView name)
    {
        const quint32 hash = Traits::Hash(name);
        const size_t mask = slots_.size() - 1;
        for (size_t s = hash & mask;; s = (s + 1) & mask) {
            const quint32 slot = slots_[s];
            if (slot == 0) {
                if ((uses_.size() + 1) * 2 > slots_.size()) {
                    Grow();
                    return (*this)[name];
                }
                uses_.push_back({name, hash, 0, 0});
                slots_[s] = quint32(uses_.size());
                return uses_.back();
            }
            TUse& use = uses_[slot - 1];
            if (use.Hash == hash && Traits::Equal(use.Name, name))
                return use;
        }
    }

    bool Contains(QByteArrayView name) const
    {
        const quint32 hash = Traits::Hash(name);
        const size_t mask = slots_.size() - 1;
        for (size_t s = hash & mask;; s = (s + 1) & mask) {
            const quint32 slot = slots_[s];
            if (slot == 0)
                return false;
            const TUse& use = uses_[slot - 1];
            if (use.Hash == hash && Traits::Equal(use.Name, name))
                return true;
        }
    }

private:
    void Grow()
    {
        slots_.assign(slots_.size() * 2, 0);
        const size_t mask = slots_.size() - 1;
        for (size_t k = 0; k < uses_.size(); ++k) {
            size_t s = uses_[k].Hash & mask;
            while (slots_[s] != 0)
                s = (s + 1) & mask;
            slots_[s] = quint32(k + 1);
        }
    }
    std::vector<quint32> slots_; // 0: empty, else the entry + 1
    std::vector<TUse> uses_;
};

bool JoinedEquals(QByteArrayView name, std::initializer_list<QByteArrayView> parts)
{
    qsizetype at = 0;
    for (const QByteArrayView& part : parts) {
        if (part.size() > name.size() - at || name.sliced(at, part.size()) != part)
            return false;
        at += part.size();
    }
    return at == name.size();
}

bool LooksNumbered(QByteArrayView name)
{
    const char* p = name.data();
    const char* end = p + name.size();
    while ((p = static_cast<const char*>(std::memchr(p, '#', size_t(end - p))))) {
        if (p != name.data() && p[-1] == ' ')
            return true;
        ++p;
    }
    return false;
}

QString Decoded(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

// Names equal when case is ignored (Unicode case folding; ASCII on the fly).
struct TFolded {
    static quint32 Hash(QByteArrayView name)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(name.data());
        return quorvane_names::FoldedHash(p, name.size(), [name] { return Decoded(name); });
    }
    static bool Equal(QByteArrayView a, QByteArrayView b)
    {
        return quorvane_names::FoldedEqual(reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                                           reinterpret_cast<const unsigned char*>(b.data()), b.size(),
                                           [a] { return Decoded(a); }, [b] { return Decoded(b); });
    }
};
// Names equal byte for byte (their UTF-8 is sound, so exactly as strings).
struct TExact {
    static quint32 Hash(QByteArrayView name)
    {
        const size_t h = qHash(name, 0);
        return quint32(h ^ (quint64(h) >> 32));
    }
    static bool Equal(QByteArrayView a, QByteArrayView b) { return a == b; }
};

QString RelativeSource(const QString& source, const QString& root)
{
    if (!root.isEmpty() && source.size() > root.size() && source.startsWith(root)
        && (root.endsWith(QLatin1Char('/')) || source[root.size()] == QLatin1Char('/')))
        return source.mid(root.size() + (root.endsWith(QLatin1Char('/')) ? 0 : 1));
    return source;
}

} // namespace

QString Demangled(QByteArrayView raw)
{
#ifdef QUORVANE_HAVE_CXXABI
    if (raw.startsWith("_Z") && raw.size() <= kMaxDemangledInput) {
        // The view ends at the table's NUL, so its data is a C string.
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> out(
            abi::__cxa_demangle(raw.data(), nullptr, nullptr, &status), std::free);
        if (status == 0 && out)
            return QString::fromUtf8(out.get());
    }
#endif
    return QString::fromUtf8(raw);
}

QString DisplayName(QByteArrayView raw, QByteArrayView file)
{
    QString name = Demangled(raw);
    if (!file.isEmpty()) {
        name += QLatin1String(" (");
        name += QString::fromUtf8(file);
        name += QLatin1Char(')');
    }
    return name;
}

// The bytes of a name as QString::fromUtf8 and back would give them: ASCII and sound
// UTF-8 as they are, anything else with its bad sequences replaced. Names are then
// compared and numbered as bytes, as their strings would be.
QByteArrayView TElfParser::Utf8(QByteArrayView raw)
{
    if (IsAscii(raw))
        return raw;
    const QByteArray sound = QString::fromUtf8(raw).toUtf8();
    return sound == raw ? raw : arena_.Copy(sound);
}

// Demangled, as UTF-8 bytes.
QByteArrayView TElfParser::DemangledUtf8(QByteArrayView raw)
{
    if (raw.startsWith("_Z")) {
        const QByteArray demangled = Demangled(raw).toUtf8();
        return demangled == raw ? raw : arena_.Copy(demangled);
    }
    return Utf8(raw);
}

// The name without debug information: demangled, a local with its FILE entry.
QByteArrayView TElfParser::BaseName(const TRaw& object)
{
    const QByteArrayView name = DemangledUtf8(strings_.sliced(object.Name, object.NameSize));
    if (object.FileSize == 0)
        return name;
    return arena_.Join({name, " (", Utf8(strings_.sliced(object.File, object.FileSize)), ")"});
}

// Later names equal to an earlier one get " #2", " #3", ...: the names of the objects
// in indices (ascending), compared as Traits says. The numbered names go to numbered
// (by index, ascending); groups, when given, gets every index whose name another one
// shared (unordered, possibly twice).
template <class Traits, class NameOf>
void TElfParser::NumberNames(const std::vector<size_t>* indices, size_t count, NameOf nameOf,
                             std::vector<std::pair<size_t, QByteArrayView>>& numbered, std::vector<size_t>* groups)
{
    const size_t n = indices ? indices->size() : count;
    TNameUses<Traits> taken(n);
    for (size_t k = 0; k < n; ++k) {
        const size_t i = indices ? (*indices)[k] : k;
        const QByteArrayView name = nameOf(i);
        auto& use = taken[name];
        if (++use.Uses == 1) {
            use.First = i;
            continue;
        }
        const int uses = use.Uses;
        if (groups) {
            if (uses == 2)
                groups->push_back(use.First);
            groups->push_back(i);
        }
        for (int number = uses;; ++number) {
            char digits[16];
            const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
            const QByteArrayView candidate = arena_.Join({name, " #", QByteArrayView(digits, end - digits)});
            auto& candidateUse = taken[candidate];
            if (candidateUse.Uses == 0) {
                candidateUse.Uses = 1;
                candidateUse.First = i;
                numbered.emplace_back(i, candidate);
                break;
            }
        }
    }
}

TElfParser::TOldNames TElfParser::OldNamesOf()
{
    TOldNames old;
    const size_t n = objects_.size();
    old.Base.resize(n);
    for (size_t i = 0; i < n; ++i)
        old.Base[i] = BaseName(objects_[i]);
    NumberNames<TFolded>(nullptr, n, [&old](size_t i) { return old.Base[i]; }, old.Numbered, &old.Groups);
    std::sort(old.Numbered.begin(), old.Numbered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return old;
}

void TElfParser::NameObjects(const std::vector<std::pair<quint64, quint32>>& byAddress, TOldNames& before)
{
    const TDebugInfo& debug = debug_;
    if (!debug.Variables.empty() && !matched_)
        MatchDebugVariables(byAddress);

    const size_t n = objects_.size();
    std::vector<QByteArrayView>& base = before.Base;
    // Names from debug information: locals only (a global keeps its symbol's name).
    std::vector<std::pair<size_t, QByteArrayView>> renamed;
    bool anyRenamed = false; // those named as before included
    if (!debug.Variables.empty()) {
        const std::vector<QString> unitNames = ElfUnitSourceNames(debug, sourceRoot_);
        std::vector<QByteArray> unitPaths(debug.Units.size());
        for (size_t u = 0; u < debug.Units.size(); ++u)
            unitPaths[u] = unitNames[u].toUtf8();
        for (size_t i = 0; i < n; ++i) {
            const TRaw& object = objects_[i];
            if (object.Debug == kNoDebugIndex || !object.Local)
                continue;
            const TDebugVariable& v = debug.Variables[object.Debug];
            const QByteArrayView raw = strings_.sliced(object.Name, object.NameSize);
            // A local named as before (its unit's source is its FILE entry) is no
            // rename: its name is not made.
            const auto rename = [&](std::initializer_list<QByteArrayView> parts) {
                anyRenamed = true;
                if (!JoinedEquals(base[i], parts))
                    renamed.emplace_back(i, parts.size() == 1 ? *parts.begin() : arena_.Join(parts));
            };
            const quint32 function = debug.Function(v);
            if (function != kNoDebugIndex && !raw.startsWith("_Z"))
                rename({Utf8(debug.String(function)), "::", Utf8(debug.String(v.Name))});
            else if (function == kNoDebugIndex && v.Unit != kNoDebugIndex && !unitPaths[v.Unit].isEmpty())
                rename({DemangledUtf8(raw), " (", unitPaths[v.Unit], ")"});
            else
                rename({DemangledUtf8(raw)});
        }
    }
    std::vector<std::pair<size_t, QByteArrayView>>& oldNumbered = before.Numbered;
    std::vector<size_t>& groups = before.Groups;

    // The names now: numbered where exactly equal. Without renames, only names that
    // were equal folded can be equal exactly.
    std::vector<char> isRenamed; // parallel to base, only when there are renames
    if (!renamed.empty()) {
        isRenamed.assign(n, 0);
        for (auto& entry : renamed) {
            std::swap(base[entry.first], entry.second);
            isRenamed[entry.first] = 1;
        }
    }
    // From here base holds the names now; renamed (by index, ascending) the old ones.
    const auto oldBase = [&](size_t i, size_t& next) -> QByteArrayView {
        while (next < renamed.size() && renamed[next].first < i)
            ++next;
        return next < renamed.size() && renamed[next].first == i ? renamed[next].second : base[i];
    };
    std::vector<std::pair<size_t, QByteArrayView>> nowNumbered;
    if (anyRenamed) {
        // As a pass over every name, but over those that can take part only: a name
        // is numbered when another equals it exactly, and is in the way of a number
        // when it looks numbered (" #"). Two names not renamed that are equal exactly
        // were equal folded (groups); every other pair has a renamed name.
        TNameUses<TExact> renamedNow(renamed.size());
        // A name can equal a renamed one only if its length and last byte do: a bit
        // per such pair, asked before the name is hashed.
        std::vector<quint64> shapes(1024, 0);
        const auto shape = [](QByteArrayView name) {
            return size_t(name.size() * 257 + (name.isEmpty() ? 0 : uchar(name.back()))) & 0xFFFF;
        };
        for (const auto& entry : renamed) {
            renamedNow[base[entry.first]].Uses = 1;
            const size_t bit = shape(base[entry.first]);
            shapes[bit / 64] |= quint64(1) << (bit % 64);
            groups.push_back(entry.first);
        }
        for (size_t i = 0; i < n; ++i) {
            if (!isRenamed.empty() && isRenamed[i])
                continue;
            const QByteArrayView name = base[i];
            const size_t bit = shape(name);
            if (LooksNumbered(name) || ((shapes[bit / 64] >> (bit % 64) & 1) && renamedNow.Contains(name)))
                groups.push_back(i);
        }
    }
    if (!groups.empty()) {
        std::sort(groups.begin(), groups.end());
        groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
        NumberNames<TExact>(&groups, n, [&base](size_t i) { return base[i]; }, nowNumbered, nullptr);
    }
    std::sort(nowNumbered.begin(), nowNumbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // The names now replace the base names in place (no second vector of views).
    auto oldIt = oldNumbered.begin();
    auto nowIt = nowNumbered.begin();
    size_t nextRenamed = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool oldHasNumber = oldIt != oldNumbered.end() && oldIt->first == i;
        const bool nowHasNumber = nowIt != nowNumbered.end() && nowIt->first == i;
        const bool wasRenamed = !isRenamed.empty() && isRenamed[i];
        if (oldHasNumber || nowHasNumber || wasRenamed) {
            const QByteArrayView old = oldHasNumber ? oldIt->second : oldBase(i, nextRenamed);
            const QByteArrayView now = nowHasNumber ? nowIt->second : base[i];
            if (old != now)
                oldNames_.emplace_back(i, old);
            base[i] = now;
        }
        oldIt += oldHasNumber;
        nowIt += nowHasNumber;
    }
    names_ = std::move(base);
}

} // namespace quorvane_elf

namespace {

// A folder's path split into its names, below a first part that tells the tree it is in:
// "" for the file system's root ("/a/b": "", "a", "b"), a drive ("C:"), or "." for a
// relative path (a build whose folder was mapped to "."): "./drivers" is ".", "drivers".
QStringList FolderParts(const QString& folder)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    if (QDir::isAbsolutePath(clean)) {
        QStringList parts = clean.split(QLatin1Char('/'));
        if (parts.size() == 2 && parts[1].isEmpty())
            parts.removeLast(); // "/" itself
        return parts;
    }
    QStringList parts{QStringLiteral(".")};
    if (clean != QLatin1String("."))
        parts += clean.split(QLatin1Char('/'));
    return parts;
}

// The longest folder common to the sources, by whole path components; empty when they
// share none (or there are none).
QString CommonFolder(const std::vector<QString>& sources)
{
    QString common;
    bool first = true;
    for (const QString& source : sources) {
        const QString folder = QFileInfo(source).path();
        if (first) {
            common = folder;
            first = false;
            continue;
        }
        qsizetype n = 0;
        const qsizetype limit = std::min(common.size(), folder.size());
        while (n < limit && common[n] == folder[n])
            ++n;
        if (n == common.size() && (n == folder.size() || folder[n] == QLatin1Char('/')))
            continue; // folder is inside common
        if (n == folder.size() && common[n] == QLatin1Char('/')) {
            common.truncate(n); // common is inside folder
            continue;
        }
        // Back to the last whole folder both share.
        while (n > 0 && common[n - 1] != QLatin1Char('/'))
            --n;
        common.truncate(n > 1 ? n - 1 : n);
    }
    return common;
}

bool IsFileSystemRoot(const QString& folder)
{
    return folder == QLatin1String("/") || (folder.size() <= 3 && folder.endsWith(QLatin1Char(':')))
           || (folder.size() == 3 && folder.endsWith(QLatin1String(":/")));
}

// Which units are the project's (true) and which a library's, decided by where they
// were compiled: from the top of the file tree down, into the folder that holds the
// compile folders of the most units at a file system's root, and below that into a
// folder that holds more than half of them; a folder where units were compiled is the
// project's build folder and everything under it is the project's. A library linked
// in (Debian's libgcc and newlib name /build/...) is so told apart from the checkout,
// wherever that lies. A unit without a compile folder has no say and counts as the
// project's. projectFolder: that build folder's parts (empty when no unit has a say).
std::vector<char> ProjectUnits(const TDebugInfo& debug, QStringList* projectFolder = nullptr)
{
    const size_t n = debug.Units.size();
    std::vector<QStringList> parts(n);
    std::vector<size_t> voting;
    for (size_t u = 0; u < n; ++u) {
        if (debug.Units[u].CompDir.isEmpty())
            continue;
        parts[u] = FolderParts(debug.Units[u].CompDir);
        voting.push_back(u);
    }
    QStringList folder; // the parts chosen so far
    for (int depth = 0; !voting.empty(); ++depth) {
        // The units compiled right here, and those below by the next part's name (in the
        // order of their first unit, which ties go to: the same in every checkout).
        bool anyHere = false;
        std::vector<std::pair<QString, std::vector<size_t>>> children;
        for (const size_t u : voting) {
            if (parts[u].size() <= depth) {
                anyHere = true;
                continue;
            }
            const QString& name = parts[u][depth];
            auto it = std::find_if(children.begin(), children.end(), [&](const auto& c) { return c.first == name; });
            if (it == children.end()) {
                children.emplace_back(name, std::vector<size_t>());
                it = children.end() - 1;
            }
            it->second.push_back(u);
        }
        const bool atTop = depth == 0 || (depth == 1 && folder[0] != QLatin1String("."));
        if (children.empty() || (anyHere && !atTop))
            break;
        auto most = children.begin();
        for (auto it = children.begin(); it != children.end(); ++it)
            if (it->second.size() > most->second.size())
                most = it;
        if (!atTop && most->second.size() * 2 <= voting.size())
            break;
        folder << most->first;
        voting = std::move(most->second);
    }
    std::vector<char> project(n, 1);
    for (size_t u = 0; u < n; ++u) {
        if (parts[u].isEmpty())
            continue;
        project[u] = parts[u].size() >= folder.size() && parts[u].mid(0, folder.size()) == folder;
    }
    if (projectFolder)
        *projectFolder = folder;
    return project;
}

QString SourceRootOf(const TDebugInfo& debug, const std::vector<char>& project, const QStringList& projectFolder)
{
    std::vector<QString> sources;
    for (size_t u = 0; u < debug.Units.size(); ++u) {
        const QString& source = debug.Units[u].Source;
        if (project[u] && !source.isEmpty() && QDir::isAbsolutePath(source))
            sources.push_back(source);
    }
    const QString common = CommonFolder(sources);
    // A project source outside its tree (a system header's unit) would make the root the
    // file system's, and every name hold the checkout's path: its build folder then.
    if (IsFileSystemRoot(common) && projectFolder.size() > 1 && projectFolder[0] != QLatin1String("."))
        return projectFolder.join(QLatin1Char('/'));
    return common;
}

} // namespace

QString ElfSourceRoot(const TDebugInfo& debug, const QString& sourceRoot)
{
    if (!sourceRoot.isEmpty())
        return QDir::cleanPath(QDir(sourceRoot).absolutePath());
    QStringList folder;
    const std::vector<char> project = ProjectUnits(debug, &folder);
    return SourceRootOf(debug, project, folder);
}

std::vector<QString> ElfUnitSourceNames(const TDebugInfo& debug, const QString& sourceRoot)
{
    QStringList folder;
    const std::vector<char> project = ProjectUnits(debug, &folder);
    const QString root = sourceRoot.isEmpty() ? SourceRootOf(debug, project, folder)
                                              : QDir::cleanPath(QDir(sourceRoot).absolutePath());
    std::vector<QString> names(debug.Units.size());
    for (size_t u = 0; u < debug.Units.size(); ++u) {
        const TDebugUnit& unit = debug.Units[u];
        if (unit.Source.isEmpty())
            continue;
        const QString relative = quorvane_elf::RelativeSource(unit.Source, root);
        if (relative != unit.Source || project[u] || unit.CompDir.isEmpty()) {
            names[u] = relative;
            continue;
        }
        // A library's source, relative to the folder it was compiled in (as its unit names
        // it): the same wherever the project is checked out.
        const QString compDir = QDir::cleanPath(QDir::fromNativeSeparators(unit.CompDir));
        names[u] = quorvane_elf::RelativeSource(unit.Source, compDir);
        if (names[u] == unit.Source && QDir::isAbsolutePath(unit.Source) && QDir::isAbsolutePath(compDir))
            names[u] = QDir::cleanPath(QDir(compDir).relativeFilePath(unit.Source));
    }
    return names;
}
