// Where an ELF symbol meets its debug record: the debug information's index, and each
// object matched by address, else by linkage name, else by qualified name.
#include "elf/ElfParser.h"

#include <QFileInfo>
#include <QMultiHash>

namespace quorvane_elf {

namespace {

// The symbol's own name as a variable's name can be ("count" in GCC's "count.1" and
// Clang's "tick.count"); for a mangled name, its demangled form is compared.
bool NamesAgree(QByteArrayView raw, const TDebugInfo& debug, const TDebugVariable& v)
{
    const QByteArrayView name = debug.String(v.Name);
    const quint32 linkage = debug.LinkageName(v);
    if (linkage != kNoDebugIndex && raw == debug.String(linkage))
        return true;
    if (raw == name)
        return true;
    if (raw.startsWith("_Z")) {
        const QString demangled = Demangled(raw);
        const quint32 qualifiedName = debug.QualifiedName(v);
        const QByteArrayView qualified = qualifiedName != kNoDebugIndex ? debug.String(qualifiedName) : name;
        return demangled == QString::fromUtf8(qualified)
               || demangled.endsWith(QLatin1String("::") + QString::fromUtf8(name));
    }
    return (raw.size() > name.size() && raw.startsWith(name) && raw[name.size()] == '.')
           || (raw.size() > name.size() && raw.endsWith(name) && raw[raw.size() - name.size() - 1] == '.');
}

// Among the entries of that name: the definitions before bare declarations, and of
// several units, the one whose source the symbol table names; none when that leaves
// more than one unit.
quint32 ByQualifiedName(const TDebugInfo& debug, const QMultiHash<QString, quint32>& byQualified,
                        const QString& name, QByteArrayView file)
{
    quint32 best = kNoDebugIndex;
    int bestScore = -1;
    bool tie = false;
    for (auto it = byQualified.constFind(name); it != byQualified.cend() && it.key() == name; ++it) {
        const TDebugVariable& v = debug.Variables[*it];
        int score = debug.DeclarationOnly(v) ? 0 : 1;
        if (!file.isEmpty() && v.Unit != kNoDebugIndex
            && QFileInfo(debug.Units[v.Unit].Source).fileName() == QString::fromUtf8(file))
            score += 2;
        if (score > bestScore) {
            best = *it;
            bestScore = score;
            tie = false;
        } else if (score == bestScore && best != kNoDebugIndex
                   && debug.Variables[best].Unit != v.Unit) {
            tie = true;
        }
    }
    return tie ? kNoDebugIndex : best;
}

} // namespace

void TElfParser::IndexDebugInfo()
{
    const TDebugInfo& debug = debug_;
    const quint32 count = quint32(debug.Variables.size());
    bool narrow = true;
    index_.Packed.reserve(count); // what is not used is never touched
    for (quint32 k = 0; k < count; ++k) {
        const TDebugVariable& v = debug.Variables[k];
        if (debug.HasAddress(v)) {
            if (v.Address > 0xFFFFFFFFu)
                narrow = false;
            else if (narrow)
                index_.Packed.push_back(v.Address << 32 | k);
            ++index_.WithAddress;
        } else if (debug.LinkageName(v) != kNoDebugIndex) {
            index_.ByLinkage.insert(debug.String(debug.LinkageName(v)), k);
        }
    }
    if (narrow) {
        std::sort(index_.Packed.begin(), index_.Packed.end());
    } else {
        Release(index_.Packed);
        index_.ByAddress.reserve(index_.WithAddress);
        for (quint32 k = 0; k < count; ++k)
            if (debug.HasAddress(debug.Variables[k]))
                index_.ByAddress.emplace_back(debug.Variables[k].Address, k);
        std::sort(index_.ByAddress.begin(), index_.ByAddress.end());
    }
    TSharedFacts facts(debug);
    index_.SharedOf.resize(debug.Variables.size());
    for (quint32 k = 0; k < quint32(debug.Variables.size()); ++k)
        index_.SharedOf[k] = facts.Of(k);
    index_.Shared = std::move(facts.Facts());
}

// By address first, both lists in address order: an object takes the first variable
// at its address, not yet taken, whose name agrees; objects at one address ask in
// symbol-table order. Only variables with an address are taken so, so the other
// look-ups need not know about it. entry(k) gives the k-th variable by address as
// (address, variable).
template <class Entry>
void TElfParser::MatchByAddress(const std::vector<std::pair<quint64, quint32>>& objectsByAddress, size_t variables,
                                Entry entry)
{
    const TDebugInfo& debug = debug_;
    std::vector<bool> taken(debug.Variables.size(), false);
    // Both lists are read in order but each step looks at an object, a variable and
    // their names elsewhere: asked for a few steps ahead, they are in the cache when
    // needed.
    constexpr size_t kAhead = 8;
    const size_t objects = objectsByAddress.size();
    size_t from = 0;
    for (size_t k = 0; k < objects; ++k) {
        if (k + kAhead < objects) {
            Prefetch(&objects_[objectsByAddress[k + kAhead].second]);
            if (from + kAhead < variables)
                Prefetch(&debug.Variables[entry(from + kAhead).second]);
            if (k + kAhead / 2 < objects) {
                Prefetch(strings_.data() + objects_[objectsByAddress[k + kAhead / 2].second].Name);
                if (from + kAhead / 2 < variables) {
                    const TDebugVariable& ahead = debug.Variables[entry(from + kAhead / 2).second];
                    if (const char* name = debug.StringData(ahead.Name))
                        Prefetch(name);
                }
            }
        }
        const auto [address, i] = objectsByAddress[k];
        while (from < variables && entry(from).first < address)
            ++from;
        TRaw& object = objects_[i];
        const QByteArrayView raw = strings_.sliced(object.Name, object.NameSize);
        for (size_t at = from; at < variables; ++at) {
            const auto [variableAddress, variable] = entry(at);
            if (variableAddress != address)
                break;
            if (!taken[variable] && NamesAgree(raw, debug, debug.Variables[variable])) {
                object.Debug = variable;
                taken[variable] = true;
                break;
            }
        }
    }
}

void TElfParser::MatchDebugVariables(const std::vector<std::pair<quint64, quint32>>& objectsByAddress)
{
    const TDebugInfo& debug = debug_;
    const QHash<QByteArrayView, quint32>& byLinkage = index_.ByLinkage;
    QMultiHash<QString, quint32> byQualified;
    if (!index_.Packed.empty() || index_.ByAddress.empty()) {
        const std::vector<quint64>& packed = index_.Packed;
        MatchByAddress(objectsByAddress, packed.size(), [&packed](size_t k) {
            return std::pair<quint64, quint32>(packed[k] >> 32, quint32(packed[k]));
        });
    } else {
        const auto& byAddress = index_.ByAddress;
        MatchByAddress(objectsByAddress, byAddress.size(), [&byAddress](size_t k) { return byAddress[k]; });
    }
    if (byLinkage.isEmpty() && debug.Variables.size() == index_.WithAddress)
        return; // every variable has an address: nothing else to match by
    bool qualifiedBuilt = false;
    for (size_t i = 0; i < objects_.size(); ++i) {
        TRaw& object = objects_[i];
        if (object.Debug != kNoDebugIndex)
            continue;
        const QByteArrayView raw = strings_.sliced(object.Name, object.NameSize);
        const auto linked = byLinkage.constFind(raw);
        if (linked != byLinkage.cend())
            object.Debug = *linked;
        if (object.Debug == kNoDebugIndex && raw.startsWith("_Z")) {
            // GCC writes neither address nor linkage name for a namespace's
            // internal-linkage constant: its qualified name is all there is.
            if (!qualifiedBuilt) {
                qualifiedBuilt = true;
                for (quint32 k = 0; k < quint32(debug.Variables.size()); ++k) {
                    const TDebugVariable& v = debug.Variables[k];
                    if (!debug.HasAddress(v) && debug.QualifiedName(v) != kNoDebugIndex)
                        byQualified.insert(QString::fromUtf8(debug.String(debug.QualifiedName(v))), k);
                }
            }
            object.Debug = ByQualifiedName(debug, byQualified, Demangled(raw),
                                           strings_.sliced(object.File, object.FileSize));
        }
    }
}

} // namespace quorvane_elf
