#pragma once
// Baselines: an earlier `--format json` output whose reported identifiers count as
// known, a check result compared with it, and the exit code that comparison gives.

#include "check/CheckRun.h"

#include <QString>
#include <utility>
#include <vector>

// One identifier of a baseline, as that run reported it.
struct TBaselineEntry {
    QString Name;
    QString Status;
    QString Address;
    QString Size;
    QString Kind;
    qint64 Line = 0;
};

struct TBaseline {
    QString Path;
    QString Listing; // the listing that run checked, as it named it
    std::vector<TBaselineEntry> Reported;
};

// Reads an earlier `--format json` output. Throws TQuorvaneError naming the file when
// it cannot be read or is not such an output: a baseline that is not understood must
// never let a run pass.
TBaseline ReadBaseline(const QString& path);

// A check result seen against a baseline: which reported identifiers are known (same
// name and status reported there) and which baseline identifiers are no longer reported.
struct TBaselineComparison {
    QString Path;
    std::vector<bool> Known; // parallel to TCheckResult::Reported
    std::vector<TBaselineEntry> Fixed;
    int NewCount = 0;
    int KnownCount = 0;
    // Baseline entries known only by the name an earlier version gave the identifier:
    // (that name, the name now).
    std::vector<std::pair<QString, QString>> MatchedByOldName;
};

TBaselineComparison CompareWithBaseline(const TCheckResult& result, const TBaseline& baseline);

// 2 stays 2; with a baseline, reported identifiers make 1 only when one of them is new.
int CheckExitCode(const TCheckResult& result, const TBaselineComparison* baseline);
