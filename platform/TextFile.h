#pragma once
// Reading 8-bit text files: UTF-8 when the bytes are valid UTF-8, else Windows-1252.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Decodes bytes as UTF-8 when valid (a UTF-8 byte-order mark is dropped), else as Windows-1252.
QString DecodeText(const QByteArray& bytes);

// Splits at CR LF, lone LF and lone CR. A break at the very end adds no empty line;
// an empty text gives no lines.
QStringList SplitLines(const QString& text);

// Reads a whole file. Throws TQuorvaneError naming the file and the system's reason
// when it does not exist, is a folder or cannot be read.
QByteArray ReadFileBytes(const QString& path);

// ReadFileBytes + DecodeText + SplitLines.
QStringList ReadTextFileLines(const QString& path);

// Replaces a file's content atomically where a temporary can be made beside it, else in
// place (a file the user may change in a folder where they may not create one). Returns
// the system's reason on failure, with the file as it was; an empty text on success.
QString SaveFileBytes(const QString& path, const QByteArray& bytes);

// True when an entry of that name exists and is not a folder; an empty path never does.
bool FileExists(const QString& path);
