#pragma once
// What is said about one identifier beyond its status: why it sits where it is (the
// object before it and the gap) and what to write where to fix it. One text per use,
// shared by the window and every output of quorvane-check.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

class TListing;

// The object before the row and the gap, on one line:
// "after g_prev at 0x20000010 [6], gap 2 bytes"; "first in its section" when nothing is
// before it; empty when its address is not a hexadecimal number.
QString WhyText(const TListing& listing, qsizetype row);

// One line that says what to write and where: with the declaration known,
// "add __attribute__((aligned(4))) to its declaration at src/a.c:12" (C++: alignas(4));
// without a declaration, what the addresses alone say, beginning with what the debug
// information does say (an ELF file's object with a record but no declaration: "its debug
// information gives no declaration, only its type const char[6], which needs 1-byte
// alignment: "; without a record: "no debug information: "). Empty for a row that is not
// misaligned.
QString FixText(const TListing& listing, qsizetype row, const QString& sourceRoot);

// The same two texts appended to out as UTF-8, which is what every output writes: a
// report of thousands of findings makes no string per finding this way.
void AppendWhyUtf8(QByteArray& out, const TListing& listing, qsizetype row);
void AppendFixUtf8(QByteArray& out, const TListing& listing, qsizetype row, const QString& sourceRoot);

// A field's bytes as the store holds them (name, address or size), appended as UTF-8.
void AppendFieldUtf8(QByteArray& out, const TListing& listing, QByteArrayView bytes);

// A source file for people: relative to sourceRoot when it lies inside it, else relative
// to the current folder when it lies inside that, else absolute; "/" separators.
QString DisplaySourcePath(const QString& absFile, const QString& sourceRoot);
