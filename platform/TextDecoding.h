#pragma once
// Byte-level helpers behind DecodeText, shared by the fast listing reader
// (listing/ListingParser.cpp), which cuts lines on the raw bytes and decodes only
// the fields it keeps. Both encodings that DecodeText chooses between map the bytes
// 0x00-0x7F to the same ASCII characters and never produce an ASCII character from
// any other byte, so line breaks, "0x", brackets and blanks can be found on bytes.

#include "platform/Errors.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF). The empty text is valid.
bool IsValidUtf8(QByteArrayView bytes);

// Number of bytes of a leading UTF-8 byte-order mark (3), or 0.
qsizetype Utf8BomLength(QByteArrayView bytes);

// Decodes a piece of text whose encoding was already decided: UTF-8 (the piece must be
// valid, as a whole text checked with IsValidUtf8 and cut at ASCII bytes is) or
// Windows-1252. No byte-order mark handling.
QString DecodeUtf8Piece(QByteArrayView bytes);
QString DecodeWindows1252(QByteArrayView bytes);

// The Unicode code point for one Windows-1252 byte. The five bytes that Windows-1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the Latin-1 code point, as
// Windows itself does.
char16_t Windows1252ToUnicode(unsigned char byte);
// The text as Windows-1252 bytes; a character that Windows-1252 lacks becomes "?".
QByteArray EncodeWindows1252(QStringView text);

// The file errors of the program: `Cannot open file "<path>". <reason>` and
// `Cannot read file "<path>". <reason>`.
TQuorvaneError FileOpenError(const QString& path, const QString& reason);
TQuorvaneError FileReadError(const QString& path, const QString& reason);

// Opens the file for reading (plus extraMode, e.g. QIODevice::Unbuffered); throws the
// open error naming the file and the reason (an empty path, a folder, a missing or
// unreadable file).
void OpenFileForReading(QFile& file, const QString& path,
                        QIODevice::OpenMode extraMode = QIODevice::NotOpen);
