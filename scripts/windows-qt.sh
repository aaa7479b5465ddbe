#!/usr/bin/env bash
# Cross-builds Qt for Windows (mingw-w64, posix threads) from Debian's own qt6-base source
# and installs it into a cache that every clone on the machine shares:
#   ${QUORVANE_CACHE:-/var/cache/quorvane}/qt-<version>-mingw
# Qt is built only when that prefix is missing or was made from another version or
# configure line. Also installs the tools the Windows tests need (Wine, NSIS).
#
# Usage: scripts/windows-qt.sh [--print-prefix]
#   --print-prefix  print the prefix on stdout at the end; everything else goes to stderr,
#                   so  prefix=$(scripts/windows-qt.sh --print-prefix)  works.
set -euo pipefail

QT_VERSION=6.4.2
here="$(cd "$(dirname "$0")" && pwd)"
cache="${QUORVANE_CACHE:-/var/cache/quorvane}"
prefix="$cache/qt-$QT_VERSION-mingw"
stamp_name=.quorvane-qt-stamp
log="$cache/qt-$QT_VERSION-mingw.log"

print_prefix=0
case "${1:-}" in
    "") ;;
    --print-prefix) print_prefix=1 ;;
    *) echo "usage: $0 [--print-prefix]" >&2; exit 2 ;;
esac
# stdout is kept for the prefix alone.
exec 3>&1 1>&2

step() { echo "windows-qt: $*"; }
fail() { echo "windows-qt: FAILED: $*" >&2; exit 1; }

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

# --- Packages -------------------------------------------------------------------------
# qt6-base-dev(-tools): the Linux Qt of the same version supplies moc, rcc and uic to the
# cross build. perl runs Qt's syncqt. wine64, nsis: the Windows tests run the programs
# and build the installer; fonts-dejavu-core: the offscreen platform draws text only
# with a font folder (QT_QPA_FONTDIR).
packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 nsis ninja-build cmake dpkg-dev
          xz-utils perl qt6-base-dev qt6-base-dev-tools fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    step "installing packages: ${missing[*]}"
    $SUDO apt-get update -qq || fail "apt-get update"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" \
        || fail "apt-get install ${missing[*]}"
fi

# The host Qt's tools and the cross-built libraries must be of one version.
deb_version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"
host_version="${deb_version#*:}"; host_version="${host_version%%[+~-]*}"
[[ "$host_version" == "$QT_VERSION" ]] \
    || fail "the installed qt6-base-dev is $deb_version, this script builds Qt $QT_VERSION"

# --- Cache folder ---------------------------------------------------------------------
if [[ ! -d "$cache" ]]; then
    step "creating $cache"
    mkdir -p "$cache" 2>/dev/null \
        || $SUDO install -d -o "$(id -u)" -g "$(id -g)" "$cache" \
        || fail "cannot create the cache folder $cache"
fi
[[ -w "$cache" ]] || fail "the cache folder $cache is not writable (set QUORVANE_CACHE to use another)"

# Two clones building at once would both spend half an hour and then race on the rename.
exec 9>"$cache/.windows-qt.lock"
if ! flock -n 9; then
    step "another build of the Windows Qt is running; waiting for it"
    flock 9
fi

# A killed build leaves its folder behind; with the lock held, no build uses one.
rm -rf "$cache"/qt-build.*

# The toolchain file is copied into the cache when Qt is built: Qt's installed
# qt.toolchain.cmake refers to it by path, and the path must not depend on which clone
# ran the build (nor change the configure line, which would make each clone rebuild).
toolchain="$cache/mingw-w64-x86_64-posix.cmake"

configure_args=(-xplatform win32-g++ -qt-host-path /usr -release -shared
    -nomake examples -nomake tests -nomake benchmarks
    -no-opengl -no-dbus -no-feature-sql -no-feature-network -no-feature-printsupport
    -no-feature-concurrent -no-feature-xml -no-feature-vulkan
    # Debian's source lacks src/3rdparty/wintab, which tablet events need; and 6.4.2's
    # qwindows.dll does not link with Direct2D off but DirectWrite 3 on.
    -no-feature-direct2d -no-feature-directwrite3 -no-feature-tabletevent
    -qt-zlib -qt-pcre -qt-libpng -no-libjpeg -qt-freetype -qt-harfbuzz
    -prefix "$prefix"
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)

# The stamp is the last thing written: a prefix without it is an unfinished build.
stamp="Qt $QT_VERSION (Debian source qt6-base $deb_version)
configure ${configure_args[*]}"

if [[ -f "$prefix/$stamp_name" && "$(cat "$prefix/$stamp_name")" == "$stamp" ]]; then
    step "Qt $QT_VERSION for Windows is up to date in $prefix"
    if [[ $print_prefix -eq 1 ]]; then echo "$prefix" >&3; fi
    exit 0
fi

# --- Build ----------------------------------------------------------------------------
if [[ -e "$prefix" ]]; then
    step "$prefix is incomplete or of another build; rebuilding it"
fi
work="$(mktemp -d "$cache/qt-build.XXXXXX")" || fail "cannot create a build folder in $cache"
trap 'rm -rf "$work"' EXIT
: >"$log"
step "building in $work (full output in $log)"

# Runs a step with its output in the log; on failure shows the log's end.
run() {
    local what="$1"; shift
    if ! "$@" >>"$log" 2>&1; then
        tail -n 40 "$log" >&2
        fail "$what (see $log)"
    fi
}

# Debian's source, from a private apt configuration with deb-src twins of the entries
# that carry the installed qt6-base-dev: the system's sources stay untouched.
step "fetching the source of qt6-base $deb_version"
apt_dir="$work/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial"
: >"$apt_dir/sources.list"
entries="$(apt-cache madison qt6-base-dev | awk -F' [|] ' -v v="$deb_version" \
    '$2 == v { split($3, a, " "); split(a[2], s, "/"); print a[1] " " s[1] "/" }' | sort -u)"
[[ -n "$entries" ]] || fail "qt6-base-dev $deb_version is in no configured apt archive"
n=0
while read -r site suite_slash; do
    desc="$site $suite_slash"
    source_entry="$(apt-get indextargets --format '$(DESCRIPTION)|$(SOURCESENTRY)' 'Created-By: Packages' \
        | awk -F'|' -v d="$desc" 'index($1, d) == 1 { print $2; exit }')"
    file="${source_entry%:*}"; line="${source_entry##*:}"
    [[ -f "$file" ]] || fail "cannot find the apt sources entry for $desc"
    n=$((n + 1))
    if [[ "$file" == *.sources ]]; then
        # deb822: apt numbers the stanzas here, not the lines; comments are no stanza.
        awk -v RS= -v n="$line" '{
                out = ""; k = split($0, l, "\n")
                for (i = 1; i <= k; i++) if (l[i] !~ /^[[:space:]]*#/) out = out l[i] "\n"
                if (out != "" && ++c == n) { printf "%s", out; exit }
            }' "$file" | sed 's/^Types:.*/Types: deb-src/' >"$apt_dir/sources.list.d/$n.sources"
        grep -q '^URIs:' "$apt_dir/sources.list.d/$n.sources" \
            || fail "cannot read stanza $line of $file"
    else
        sed -n "${line}s/^[[:space:]]*deb[[:space:]]/deb-src /p" "$file" >>"$apt_dir/sources.list"
    fi
done <<<"$entries"
apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list"
          -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
          -o Dir::State::Lists="$apt_dir/lists"
          -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
# As root apt downloads as _apt, who cannot write into the private build folder.
if [[ $(id -u) -eq 0 ]]; then apt_opts+=(-o APT::Sandbox::User=root); fi
run "apt-get update of the deb-src entries" apt-get "${apt_opts[@]}" update
(cd "$work" && run "apt-get source qt6-base=$deb_version" \
    apt-get "${apt_opts[@]}" source "qt6-base=$deb_version")
src="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)"
[[ -n "$src" && -x "$src/configure" ]] || fail "the unpacked qt6-base source has no configure script"

cp "$here/mingw-w64-x86_64-posix.cmake" "$toolchain" || fail "cannot copy the toolchain file to $toolchain"
start=$SECONDS
step "configuring Qt $QT_VERSION for Windows"
mkdir -p "$work/build"
(cd "$work/build" && run "Qt's configure" "$src/configure" "${configure_args[@]}")
step "compiling Qt (25 minutes on an idle 2-core machine, much longer on a busy one)"
run "the Qt build" cmake --build "$work/build" --parallel "$(nproc)"
build_time=$((SECONDS - start))

# Installed under a staging folder next to the prefix with the final paths inside
# (Qt's cmake files and qmake wrapper hold the prefix), then renamed into place.
step "installing into a staging folder"
stage="$work/stage"
DESTDIR="$stage" run "installing Qt" cmake --install "$work/build"
staged="$stage$prefix"
for f in bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll \
         plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll \
         plugins/platforms/qminimal.dll plugins/styles/qwindowsvistastyle.dll \
         lib/cmake/Qt6/Qt6Config.cmake; do
    [[ -f "$staged/$f" ]] || fail "the installed Qt lacks $f"
done
printf '%s\n' "$stamp" >"$staged/$stamp_name"

step "moving the new Qt into $prefix"
old=""
if [[ -e "$prefix" ]]; then
    old="$work/old-prefix"
    mv "$prefix" "$old" || fail "cannot move the old $prefix aside"
fi
mv "$staged" "$prefix" || fail "cannot move the new Qt to $prefix"

step "Qt $QT_VERSION for Windows configured and compiled in $((build_time / 60))m $((build_time % 60))s," \
     "$(du -sh "$prefix" | cut -f1) in $prefix"
if [[ $print_prefix -eq 1 ]]; then echo "$prefix" >&3; fi
