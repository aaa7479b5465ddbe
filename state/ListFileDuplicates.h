#pragma once
// Entries of the list file that name one listing twice, and the warning that says so.

#include "state/LstFile.h"

#include <QString>

#include <utility>
#include <vector>

// Pairs of entries that name one listing in two ways (text folding a to z, clean
// absolute path or real path): each later entry with the first one it names the same
// listing as.
std::vector<std::pair<int, int>> DuplicateEntries(const TListOfLstFiles& files);
// "The list file "L" names one listing in two sections, "[a]" and "[b]"; the first one is used."
QString DuplicateEntryWarning(const QString& listFilePath, const TListOfLstFiles& files,
                              std::pair<int, int> pair);
