// libFuzzer target: the ELF reader. Any input is either read or refused with
// TQuorvaneError; every row it gives must be one the listing store can hold, and the
// object before each one lies in its section at no higher address.

#include "elf/ElfReader.h"
#include "listing/Listing.h"
#include "platform/Errors.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = QStringLiteral("fuzz.elf");
    try {
        const TElfObjects objects =
            ParseElfImage(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), path);
        TListing listing;
        FillListingFromElf(objects, listing);
        if (listing.Count() != qsizetype(objects.Objects.size()))
            std::abort();
        // The address decides the status, unless the type's alignment says the object
        // sits below what its type needs: that status outranks the others.
        for (qsizetype i = 0; i < listing.Count(); ++i)
            if (listing.Name(i) != objects.Objects[size_t(i)].Name
                || (listing.Status(i) != ElfObjectStatus(objects.Objects[size_t(i)], objects.Is64)
                    && !listing.IsMisalignedForType(i)))
                std::abort();
        // The object before: within the store, in the same section, never after it.
        for (qsizetype i = 0; i < listing.Count(); ++i) {
            const qsizetype before = listing.RowBefore(i);
            if (before >= listing.Count() || before == i
                || (before >= 0 && (listing.Section(before) != listing.Section(i)
                                    || *listing.AddressValue(before) > *listing.AddressValue(i))))
                std::abort();
            (void)listing.Gap(i);
        }
    } catch (const TQuorvaneError& e) {
        if (!e.Message().contains(path))
            std::abort();
    }
    return 0;
}
