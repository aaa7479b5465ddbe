#!/usr/bin/env bash
# compare_builds.sh OLD_BUILD NEW_BUILD WORKDIR [CORPUS_DIR_OR_FILE...]
#
# Shows that two builds read and report alike: for every input, both builds' dump_rows
# (every row of the store, bench/dump_rows.cpp) and both builds' quorvane-check, in every
# output format on standard output and through --output for every format at once, under
# several settings and list files (report files on, off, all misaligned or the listed
# ones, notification types 0 and 1, a baseline, positional state files, "add" into the
# default list file beside the program, an untracked listing), plus --help, --version and
# a usage error. Each run of the check gets a fresh folder WORKDIR/t holding its own copy
# of the program (so its default state files are its own), the input and the state files;
# both builds run in the same folder in turn, so paths agree. Standard output, standard
# error, the exit code and every file left in that folder are compared byte for byte; only
# where they differ are timestamps and the folder's name masked and compared again.
#
# Inputs: the listings and ELF files in examples/, every file of each folder given after
# WORKDIR (a fuzz corpus, the listings that `bench_check --keep DIR` leaves), files given
# there directly, and the files in COMPARE_INPUTS (separated by ':' or new lines; for
# instance the firmware that bench_dwarf compiles). COMPARE_NO_EXAMPLES=1 leaves out
# examples/.
#
# Prints one line per difference and, last, "N inputs, N runs, N differences", where a
# run is one invocation made with each build. Exits 1 on any difference, 2 on bad usage.
# The runs that differ are kept under WORKDIR/differences/ for a look; the rest is removed.

set -u -o pipefail

if [ $# -lt 3 ]; then
    echo "usage: $0 OLD_BUILD NEW_BUILD WORKDIR [CORPUS_DIR_OR_FILE...]" >&2
    exit 2
fi
OLD_BUILD=$(cd "$1" && pwd) || exit 2
NEW_BUILD=$(cd "$2" && pwd) || exit 2
mkdir -p "$3" || exit 2
WORK=$(cd "$3" && pwd) || exit 2
shift 3
SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)

# The build puts its programs in its top folder; bench/ is looked in too.
program_in() { # $1: build, $2: program
    local p
    for p in "$1/$2" "$1/bench/$2"; do
        [ -x "$p" ] && { echo "$p"; return 0; }
    done
    echo "$1/$2 is missing: build quorvane-check and dump_rows there" >&2
    return 1
}
OLD_CHECK=$(program_in "$OLD_BUILD" quorvane-check) || exit 2
OLD_DUMP=$(program_in "$OLD_BUILD" dump_rows) || exit 2
NEW_CHECK=$(program_in "$NEW_BUILD" quorvane-check) || exit 2
NEW_DUMP=$(program_in "$NEW_BUILD" dump_rows) || exit 2

# The programs are copied once into WORKDIR, so that each run's folder can link them
# (same file system) instead of copying them again.
rm -rf "$WORK/bin" "$WORK/inputs" "$WORK/fixtures" "$WORK/res" "$WORK/t" "$WORK/differences"
mkdir -p "$WORK/bin/old" "$WORK/bin/new" "$WORK/inputs" "$WORK/fixtures" "$WORK/res" "$WORK/differences"
cp "$OLD_CHECK" "$OLD_DUMP" "$WORK/bin/old/" || exit 2
cp "$NEW_CHECK" "$NEW_DUMP" "$WORK/bin/new/" || exit 2

T="$WORK/t"
RUNS=0
DIFFERENCES=0

# The environment of every run: the same for both builds, nothing of the caller's.
run_env() {
    env -i PATH=/usr/bin:/bin HOME="$T/home" XDG_RUNTIME_DIR="$T/runtime" LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC "$@"
}

link_or_copy() {
    ln "$1" "$2" 2>/dev/null || cp "$1" "$2"
}

# Masks what may differ between two runs of one build: the report's timestamp line and
# the run folder's name.
mask() {
    local t_re
    t_re=$(printf '%s' "$T" | sed 's/[][\.*^$|]/\\&/g')
    LC_ALL=C sed -E -e "s|$t_re|<RUN-FOLDER>|g" \
        -e 's/[0-9]{4}\.[0-9]{2}\.[0-9]{2}( [0-9]{2}:[0-9]{2}:[0-9]{2})?/<TIMESTAMP>/g' "$1"
}

difference() {
    echo "DIFF $*"
    DIFFERENCES=$((DIFFERENCES + 1))
}

# Compares two result folders (stdout, stderr, rc, files/...) of one run; label names it.
compare_results() {
    local label=$1 old=$2 new=$3 differs=0 rel
    local list
    list=$( (cd "$old" && find . -type f; cd "$new" && find . -type f) | LC_ALL=C sort -u)
    while IFS= read -r rel; do
        [ -n "$rel" ] || continue
        rel=${rel#./}
        if [ ! -f "$old/$rel" ]; then
            difference "$label: $rel written by the new build only"
            differs=1
        elif [ ! -f "$new/$rel" ]; then
            difference "$label: $rel written by the old build only"
            differs=1
        elif ! cmp -s "$old/$rel" "$new/$rel"; then
            mkdir -p "$WORK/masked"
            mask "$old/$rel" > "$WORK/masked/old"
            mask "$new/$rel" > "$WORK/masked/new"
            local where
            if ! where=$(cd "$WORK/masked" && LC_ALL=C cmp old new 2>&1); then
                difference "$label: $rel differs (${where#cmp: })"
                differs=1
            fi
        fi
    done <<< "$list"
    rm -rf "$WORK/masked"
    if [ $differs = 1 ]; then
        local keep="$WORK/differences/$(printf '%s' "$label" | tr -c 'A-Za-z0-9._-' '_')"
        rm -rf "$keep"
        mkdir -p "$keep"
        mv "$old" "$keep/old"
        mv "$new" "$keep/new"
    fi
    rm -rf "$old" "$new"
}

# A fresh run folder: the program, the input (when one is given) and the fixtures.
fresh_folder() {
    local side=$1 input=$2
    rm -rf "$T"
    mkdir -p "$T/exe" "$T/in" "$T/out" "$T/home" "$T/runtime"
    chmod 700 "$T/runtime"
    link_or_copy "$WORK/bin/$side/quorvane-check" "$T/exe/quorvane-check"
    [ -z "$input" ] || link_or_copy "$input" "$T/in/$(basename "$input")"
}

# Runs a command in the run folder; its results go to WORKDIR/res/SIDE. The program
# and the input are taken out before the folder's files are kept: they are ours.
run_in_folder() {
    local side=$1 input=$2
    shift 2
    local res="$WORK/res/$side"
    rm -rf "$res"
    mkdir -p "$res"
    (cd "$T" && run_env "$@" > "$res/stdout" 2> "$res/stderr"; echo $? > "$res/rc")
    rm -f "$T/exe/quorvane-check"
    [ -z "$input" ] || rm -f "$T/in/$(basename "$input")"
    mv "$T" "$res/files"
}

# The formats quorvane-check takes, from its own message about an unknown one.
formats_of() {
    "$1" --format '?' x 2>&1 | sed -n 's/.*unknown format "?": use \(.*\)$/\1/p' | tr -d ' ' | tr ',' '\n'
}
OLD_FORMATS=$(formats_of "$WORK/bin/old/quorvane-check")
NEW_FORMATS=$(formats_of "$WORK/bin/new/quorvane-check")
if [ -z "$OLD_FORMATS" ]; then
    echo "cannot tell the formats of $OLD_BUILD/quorvane-check" >&2
    exit 2
fi
[ "$OLD_FORMATS" = "$NEW_FORMATS" ] || difference "formats: old '$(echo $OLD_FORMATS)', new '$(echo $NEW_FORMATS)'"
FORMATS=$(printf '%s\n%s\n' "$OLD_FORMATS" "$NEW_FORMATS" | grep -v '^$' | awk '!seen[$0]++')
OUTPUT_ARGS=()
for f in $FORMATS; do
    OUTPUT_ARGS+=(--output "$f=out/$f.out")
done

# One invocation with both builds, compared. input: the file linked into in/ ("" none);
# setup: a function that writes the run's state files (given the input's name).
both() {
    local label=$1 input=$2 setup=$3
    shift 3
    local side
    for side in old new; do
        fresh_folder "$side" "$input"
        [ -z "$setup" ] || "$setup" "$(basename "$input")"
        run_in_folder "$side" "$input" ./exe/quorvane-check "$@"
    done
    RUNS=$((RUNS + 1))
    compare_results "$label" "$WORK/res/old" "$WORK/res/new"
}

# dump_rows with both builds, in place (the input's path is the same for both).
dump_both() {
    local label=$1
    shift
    local side
    for side in old new; do
        local res="$WORK/res/$side"
        rm -rf "$res"
        mkdir -p "$res"
        (cd "$WORK" && run_env "$WORK/bin/$side/dump_rows" "$@" > "$res/stdout" 2> "$res/stderr"; echo $? > "$res/rc")
    done
    RUNS=$((RUNS + 1))
    # Kept for the fixtures before the comparison takes the results away.
    cp "$WORK/res/old/stdout" "$WORK/dump.old"
    compare_results "$label" "$WORK/res/old" "$WORK/res/new"
}

# --- the fixtures of one input, from the old build's dump --------------------------------
# names.txt: the notification names (every seventh row, old names, thread-local names,
# a name in other letter case, one the input lacks); base.json: a baseline holding every
# other misaligned row (some by their old name) and one identifier no longer there.
make_fixtures() {
    local dump=$1 dir=$2
    mkdir -p "$dir"
    python3 - "$dump" "$dir" <<'EOF'
import json, re, sys
dump, out = sys.argv[1], sys.argv[2]

def unescape(field):
    raw = bytearray()
    i = 0
    b = field.encode('utf-8', 'surrogateescape')
    while i < len(b):
        c = b[i]
        if c == 0x5C and i + 1 < len(b):
            n = chr(b[i + 1])
            if n == 'x':
                raw.append(int(b[i + 2:i + 4], 16)); i += 4; continue
            raw += {'\\': b'\\', 't': b'\t', 'n': b'\n', 'r': b'\r'}.get(n, n.encode()); i += 2; continue
        raw.append(c); i += 1
    return raw.decode('utf-8', 'replace')

names, baseline, thread_local = [], [], []
misaligned = 0
with open(dump, encoding='utf-8', errors='surrogateescape') as f:
    for line in f:
        cols = line.rstrip('\n').split('\t')
        if cols[0] == 'store' and len(cols) > 2 and cols[1] == 'thread-local':
            thread_local.append(unescape(cols[2]))
        if not cols[0].isdigit() or len(cols) < 19:
            continue
        row, name, address, size, status, kind, old = int(cols[0]), *[unescape(c) for c in cols[1:6]], unescape(cols[7])
        if cols[18] != '1' or not name:
            continue
        if row % 7 == 0:
            names.append(name)
        if old and row % 2 == 0:
            names.append(old)
        if status != 'Aligned':
            misaligned += 1
            if misaligned % 2 == 1:
                baseline.append({'name': old if old and misaligned % 4 == 1 else name, 'status': status,
                                 'address': address, 'size': size, 'kind': kind, 'line': int(cols[17])})
names += thread_local
if names:
    names.append(names[0].swapcase())
names.append('no_such_identifier_qv')
names = [n for n in names if n and '\n' not in n and '\r' not in n and n.strip() == n][:40000]
baseline.append({'name': 'gone_identifier_qv', 'status': 'Misaligned (odd address)',
                 'address': '0x20000001', 'size': '[4]', 'kind': 'V', 'line': 1})
with open(out + '/names.txt', 'w', encoding='utf-8', newline='\n') as f:
    f.write(''.join(n + '\n' for n in names))
with open(out + '/base.json', 'w', encoding='utf-8') as f:
    json.dump({'reported': baseline}, f, indent=1)
EOF
}

FIXTURES=""   # the current input's fixture folder

settings_file() { # $1: file, $2: lines after the section title
    printf '[Settings]\r\n%s' "$2" > "$1"
}
ALL_FLAGS=$'AutoClose=1\r\nReportWithMessageDialog=1\r\nSaveReportAsLstMisaligned=1\r\nSaveReportAsUserDefined=1\r\nSaveAddressesAndSizes=1\r\nSaveHeaders=1\r\nSaveBlankLine=1\r\nReportOnAllMisaligned=1\r\nStartReportWithTimestamp=1\r\n'

list_file() { # $1: file, $2: tracked path, $3: notification type
    {
        local count
        count=$(wc -l < "$FIXTURES/names.txt")
        printf '[%s]\r\nIdentifierCount=%d\r\n' "$2" "$count"
        awk '{ printf "Id_%d=%s\r\n", NR - 1, $0 }' "$FIXTURES/names.txt"
        printf 'NotificationType=%d\r\n\r\n' "$3"
    } > "$1"
}

setup_all() {
    settings_file "$T/settings.ini" "${ALL_FLAGS}UserDefinedFile=$T/user-report.txt"$'\r\n'
    list_file "$T/list.ini" "$T/in/$1" 0
}
setup_listed() {
    settings_file "$T/settings.ini" $'SaveReportAsLstMisaligned=1\r\nSaveAddressesAndSizes=1\r\n'
    list_file "$T/list.ini" "$T/in/$1" 0
    cp "$FIXTURES/base.json" "$T/base.json"
}
setup_unlisted() {
    settings_file "$T/settings.ini" $'SaveReportAsLstMisaligned=1\r\nSaveHeaders=1\r\nSaveBlankLine=1\r\n'
    list_file "$T/list.ini" "$T/in/$1" 1
}
setup_add() {
    # No list file at all: "add" makes the default one beside the program, whose
    # default settings file is the one read.
    settings_file "$T/exe/QuorvaneSettings.ini" "${ALL_FLAGS}UserDefinedFile=$T/user-report.txt"$'\r\n'
}
setup_untracked() {
    settings_file "$T/settings.ini" $'SaveReportAsLstMisaligned=1\r\n'
    list_file "$T/list.ini" "$T/in/other.lst" 0
}

compare_input() {
    local id=$1 input=$2
    local name label
    name=$(basename "$input")
    label="$id:$name"
    FIXTURES="$WORK/fixtures/$id"

    dump_both "$label dump_rows" "$input"
    make_fixtures "$WORK/dump.old" "$FIXTURES"
    rm -f "$WORK/dump.old"
    dump_both "$label dump_rows --source-root /" --source-root / "$input"
    rm -f "$WORK/dump.old"

    local fmt
    for fmt in $FORMATS; do
        both "$label all --format $fmt" "$input" setup_all \
            --format "$fmt" "${OUTPUT_ARGS[@]}" --settings settings.ini --list-file list.ini "in/$name"
        both "$label listed+baseline --format $fmt" "$input" setup_listed \
            --quiet --baseline base.json --format "$fmt" "${OUTPUT_ARGS[@]}" \
            --settings settings.ini --list-file list.ini "in/$name"
        both "$label unlisted --format $fmt" "$input" setup_unlisted \
            --source-root / --format "$fmt" "${OUTPUT_ARGS[@]}" "in/$name" settings.ini list.ini skipadd
        both "$label add --format $fmt" "$input" setup_add \
            --format "$fmt" "${OUTPUT_ARGS[@]}" "in/$name" missing-settings.ini missing-list.ini add
        both "$label untracked --format $fmt" "$input" setup_untracked \
            --format "$fmt" "${OUTPUT_ARGS[@]}" --settings settings.ini --list-file list.ini "in/$name" skipadd
    done
}

# --- the inputs ------------------------------------------------------------------------
is_listing_or_elf() {
    [ -f "$1" ] || return 1
    [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')" = "7f454c46" ] && return 0
    LC_ALL=C grep -q -a -E '^//\*\* (Variables|Constants) locations \*\*' "$1"
}

INPUTS=()
while IFS= read -r f; do
    is_listing_or_elf "$f" && INPUTS+=("$f")
done < <([ -n "${COMPARE_NO_EXAMPLES:-}" ] || find "$SOURCE_DIR/examples" -type f | LC_ALL=C sort)
for arg in "$@"; do
    if [ -d "$arg" ]; then
        while IFS= read -r f; do INPUTS+=("$f"); done < <(find "$arg" -type f -not -path '*/exe*/*' | LC_ALL=C sort)
    elif [ -f "$arg" ]; then
        INPUTS+=("$arg")
    else
        echo "$arg: no such file or folder" >&2
        exit 2
    fi
done
if [ -n "${COMPARE_INPUTS:-}" ]; then
    while IFS= read -r f; do
        [ -z "$f" ] && continue
        [ -f "$f" ] || { echo "$f (COMPARE_INPUTS): no such file" >&2; exit 2; }
        INPUTS+=("$f")
    done < <(printf '%s\n' "$COMPARE_INPUTS" | tr ':' '\n')
fi

# Without an input: help, version and usage errors.
both "--help" "" "" --help
both "--version" "" "" --version
both "unknown format" "" "" --format nosuch x.lst
both "no listing" "" ""
both "missing listing" "" "" --settings nosuch.ini in/none.lst
both "output without file" "" "" --output json x.lst

n=0
for input in "${INPUTS[@]}"; do
    n=$((n + 1))
    id=$(printf '%04d' "$n")
    mkdir -p "$WORK/inputs/$id"
    copy="$WORK/inputs/$id/$(basename "$input")"
    cp "$input" "$copy"
    echo "[$n/${#INPUTS[@]}] $input" >&2
    compare_input "$id" "$copy"
    rm -rf "$WORK/inputs/$id" "$WORK/fixtures/$id"
done
rm -rf "$T" "$WORK/res"

echo "${#INPUTS[@]} inputs, $RUNS runs, $DIFFERENCES differences"
[ "$DIFFERENCES" = 0 ]
