#pragma once
// What the debug information says about one identifier: where it is declared, its type
// and the alignment that type needs. Filled by the debug-information reader; a store
// read without it holds none, and everything that uses these facts says less then.

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// A member of a packed structure: listed in the detail of its structure, never a finding
// (the compiler reads such members safely).
struct TPackedMember {
    QString Name;
    QString Type;
    quint64 Offset = 0;
    std::optional<quint32> Alignment; // bytes its type needs; nullopt: unknown
};

struct TSourceFacts {
    QString File;  // absolute path of the declaring source; empty: unknown
    // The type as the source spells it ("uint16_t", "uint8_t[13]", "struct Frame");
    // empty: unknown. Readers share one QString per distinct type, so equal types cost
    // one text.
    QString Type;
    // Of a packed structure; shared like the type's text (one list per type, not per row).
    QList<TPackedMember> Members;
    quint32 Line = 0; // 1-based; 0: unknown
    // Bytes the type certainly needs; nullopt when that cannot be told (for instance a
    // structure that may or may not be packed).
    std::optional<quint32> Alignment;
    bool Cxx = false; // declared in C++ (the fix spells alignas) rather than C
};
