// The objects read from an ELF file as records (TElfObjects) and as the rows of a store:
// address text, status, kind, section number and each row's debug facts.
#include "elf/ElfParser.h"

#include "listing/Listing.h"

#include <charconv>

namespace quorvane_elf {

namespace {

// The listing's two tests on the number itself, whatever its width: odd, else not a
// multiple of four.
quint8 ValueStatus(quint64 address)
{
    if (address & 1)
        return TListing::kOdd;
    if (address & 3)
        return TListing::kDWord;
    return TListing::kAligned;
}

void StartListing(TListing& listing, size_t rows)
{
    listing = TListing();
    listing.SetUtf8(true);
    listing.SetElf(true);
    listing.Reserve(qsizetype(rows), qsizetype(rows) * 40);
}

// Section indexes numbered by first use: a linked file has a few data sections, so 16
// bits a row hold them (a file with more shares the last number).
class TSectionIds {
public:
    quint16 Id(quint32 section)
    {
        if (last_ < ids_.size() && ids_[last_].first == section)
            return ids_[last_].second; // rows come section by section
        const auto known = index_.constFind(section);
        if (known != index_.cend()) {
            last_ = *known;
            return ids_[last_].second;
        }
        last_ = ids_.size();
        index_.insert(section, last_);
        ids_.emplace_back(section, quint16(std::min<size_t>(ids_.size(), 0xFFFF)));
        return ids_.back().second;
    }

private:
    std::vector<std::pair<quint32, quint16>> ids_;
    QHash<quint32, size_t> index_;
    size_t last_ = 0;
};

void AppendElfRow(TListing& listing, QByteArrayView name, quint64 address, quint64 size, bool writable,
                  bool is64, quint16 section)
{
    char text[18];
    const int digits = is64 ? 16 : 8;
    text[0] = '0';
    text[1] = 'x';
    quint64 value = address;
    for (int i = digits + 1; i >= 2; --i, value >>= 4)
        text[i] = "0123456789ABCDEF"[value & 0xF];
    char sizeText[24];
    const auto sizeEnd = std::to_chars(sizeText, sizeText + sizeof sizeText, size).ptr;
    quint8 flags = ValueStatus(address);
    if (!writable)
        flags |= TListing::kConstant;
    // An object file has no lines.
    listing.AppendRow(name, QByteArrayView(text, 2 + digits), QByteArrayView(sizeText, sizeEnd - sizeText), flags, 0,
                      section);
}

// The shared records into the store; their numbers there, by their numbers in facts.
std::vector<qint32> AddSharedSources(std::vector<TSourceFacts>& facts, TListing& listing)
{
    std::vector<qint32> ids;
    ids.reserve(facts.size());
    for (TSourceFacts& f : facts)
        ids.push_back(listing.AddSharedSource(std::move(f)));
    return ids;
}

// The digits of a number written into a buffer that ends at end; returns the first one.
char16_t* HexDigits(quint64 value, int digits, char16_t* end)
{
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < digits; ++i, value >>= 4)
        *--end = char16_t(hex[value & 0xF]);
    return end;
}

} // namespace

TElfObjects TElfParser::TakeObjects()
{
    TElfObjects result;
    result.Is64 = is64_;
    result.Objects.reserve(objects_.size());
    for (size_t i = 0; i < objects_.size(); ++i) {
        const TRaw& raw = objects_[i];
        TElfObject object;
        object.Name = QString::fromUtf8(names_[i]);
        object.Address = raw.Address;
        object.Size = raw.Size;
        object.Debug = raw.Debug;
        object.Writable = raw.Writable;
        object.Section = raw.Section;
        result.Objects.push_back(std::move(object));
    }
    result.ThreadLocal = std::move(threadLocal_);
    for (const auto& [index, name] : oldNames_)
        result.OldNames.emplace_back(index, QString::fromUtf8(name));
    result.Debug = std::move(debug_);
    result.Debug.Detach(); // the image may go once the objects are returned
    return result;
}

void TElfParser::Fill(TListing& listing)
{
    const size_t n = objects_.size();
    StartListing(listing, n);
    TSectionIds sections;
    for (size_t i = 0; i < n; ++i) {
        const TRaw& object = objects_[i];
        AppendElfRow(listing, names_[i], object.Address, object.Size, object.Writable, is64_,
                     sections.Id(object.Section));
    }
    listing.SetThreadLocalNames(QStringList(threadLocal_.begin(), threadLocal_.end()));
    for (const auto& [row, name] : oldNames_)
        listing.SetOldNameUtf8(qsizetype(row), name);
    listing.SetReadWarning(debug_.Warning);
    if (debug_.Variables.empty())
        return;
    const std::vector<qint32> ids = AddSharedSources(index_.Shared, listing);
    // The rows in order, their variables anywhere: each asked for a few rows ahead.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n && objects_[i + kAhead].Debug != kNoDebugIndex) {
            Prefetch(&debug_.Variables[objects_[i + kAhead].Debug]);
            Prefetch(&index_.SharedOf[objects_[i + kAhead].Debug]);
        }
        const quint32 v = objects_[i].Debug;
        if (v != kNoDebugIndex)
            listing.SetSource(qsizetype(i), ids[size_t(index_.SharedOf[v])], debug_.Variables[v].Line);
    }
}

} // namespace quorvane_elf

using namespace quorvane_elf;

QString TElfObjects::OldName(size_t object) const
{
    const auto it = std::lower_bound(OldNames.begin(), OldNames.end(), object,
                                     [](const auto& entry, size_t index) { return entry.first < index; });
    return it != OldNames.end() && it->first == object ? it->second : QString();
}

QString ElfAddressText(quint64 address, bool is64)
{
    const int digits = is64 ? 16 : 8;
    char16_t buffer[18];
    char16_t* end = buffer + 2 + digits;
    HexDigits(address, digits, end);
    buffer[0] = u'0';
    buffer[1] = u'x';
    return QString(reinterpret_cast<const QChar*>(buffer), 2 + digits);
}

const QString& ElfObjectStatus(const TElfObject& object, bool /*is64*/)
{
    static const QString* const statuses[] = {&kStatusNotFound, &kStatusAligned, &kStatusOdd, &kStatusDWord};
    return *statuses[ValueStatus(object.Address)];
}

void FillListingFromElf(const TElfObjects& objects, TListing& listing)
{
    StartListing(listing, objects.Objects.size());
    TSectionIds sections;
    for (const TElfObject& object : objects.Objects)
        AppendElfRow(listing, object.Name.toUtf8(), object.Address, object.Size, object.Writable, objects.Is64,
                     sections.Id(object.Section));
    QStringList threadLocal;
    for (const QString& name : objects.ThreadLocal)
        threadLocal.append(name);
    listing.SetThreadLocalNames(std::move(threadLocal));
    if (!objects.Debug.Variables.empty()) {
        TSharedFacts facts(objects.Debug);
        std::vector<qint32> sharedOf(objects.Debug.Variables.size(), -1);
        for (const TElfObject& object : objects.Objects)
            if (object.Debug != kNoDebugIndex && sharedOf[object.Debug] < 0)
                sharedOf[object.Debug] = facts.Of(object.Debug);
        const std::vector<qint32> ids = AddSharedSources(facts.Facts(), listing);
        for (size_t row = 0; row < objects.Objects.size(); ++row) {
            const quint32 v = objects.Objects[row].Debug;
            if (v != kNoDebugIndex)
                listing.SetSource(qsizetype(row), ids[size_t(sharedOf[v])], objects.Debug.Variables[v].Line);
        }
    }
    for (const auto& [row, name] : objects.OldNames)
        listing.SetOldName(qsizetype(row), name);
    listing.SetReadWarning(objects.Debug.Warning);
}
