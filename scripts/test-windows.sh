#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, headless (Qt's offscreen platform): the core
# GoogleTest suite (which runs quorvane-check.exe and quorvane.exe as programs too) and
# every Qt Test program of the window. Prints what failed and a count per program; exit
# status 1 when anything failed.
#
# Usage: scripts/test-windows.sh [BUILD_DIR]   (default build-windows)
# GTEST_FILTER narrows the core suite; QUORVANE_WINE_TESTS="tst_a tst_b" the Qt Test programs.
set -uo pipefail

build="$(cd "${1:-build-windows}" && pwd)"
results="$build/test-results"
rm -rf "$results"
mkdir -p "$results"

# Wine's own prefix for these runs, inside the build: the user's is left alone.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installer dialogs
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    echo "test-windows: making the Wine prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi

# The DLLs come from the Windows Qt and the compiler's runtime, where the test programs
# (which are not deployed) find them; Qt then finds its plugins under its own prefix.
qt_bin="$(sed -n 's/^QUORVANE_QT_BIN:INTERNAL=//p' "$build/CMakeCache.txt")"
cxx="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
winpath() { winepath -w "$1" 2>/dev/null; }
dirs=("$qt_bin")
for dll in libstdc++-6.dll libwinpthread-1.dll; do
    dirs+=("$(dirname "$("$cxx" -print-file-name=$dll)")")
done
WINEPATH=""
for d in "${dirs[@]}"; do WINEPATH="$WINEPATH${WINEPATH:+;}$(winpath "$d")"; done
export WINEPATH
# Wine hands QT_* variables to no program; WINEQT_* reach it as QT_*.
export WINEQT_QPA_PLATFORM=offscreen
export QT_QPA_PLATFORM=offscreen
fonts=/usr/share/fonts/truetype/dejavu
export WINEQT_QPA_FONTDIR="$(winpath "$fonts")"

start=$SECONDS
failed=0
summary=()

echo "== quorvane_core_tests.exe"
wine "$build/quorvane_core_tests.exe" --gtest_output="xml:$(winpath "$results/core.xml")" \
    ${GTEST_FILTER:+--gtest_filter="$GTEST_FILTER"} >"$results/core.txt" 2>&1
code=$?
grep -E '^\[  (FAILED|PASSED|SKIPPED) |^\[==========\]' "$results/core.txt" | sort -u
if [[ -f "$results/core.xml" ]]; then
    summary+=("core: $(grep -o 'tests="[0-9]*" failures="[0-9]*" disabled="[0-9]*" errors="[0-9]*"' "$results/core.xml" | head -1)")
else
    summary+=("core: no result (exit $code; see $results/core.txt)")
fi
[[ $code -eq 0 ]] || failed=1

programs="${QUORVANE_WINE_TESTS:-$(cd "$build" && ls tst_*.exe 2>/dev/null | sed 's/\.exe$//')}"
for t in $programs; do
    echo "== $t.exe"
    # Qt Test writes to the debugger when no console is there: a file it is given works.
    timeout 600 wine "$build/$t.exe" -platform offscreen -o "$(winpath "$results/$t.txt"),txt" \
        >"$results/$t.out" 2>&1
    code=$?
    grep -E '^(FAIL!|Totals:)' "$results/$t.txt" 2>/dev/null
    summary+=("$t: $(grep -E '^Totals:' "$results/$t.txt" 2>/dev/null || echo "no result (exit $code)")")
    [[ $code -eq 0 ]] || failed=1
done

echo
echo "== summary ($((SECONDS - start)) s; logs in $results)"
printf '%s\n' "${summary[@]}"
exit $failed
