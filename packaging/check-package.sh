#!/usr/bin/env bash
# Builds the Debian packages as `make package` does (quorvane-check, headless with Qt
# Core only, and quorvane, the window, which depends on it), unpacks them into a scratch
# root with dpkg -x, and runs the unpacked programs: --version, and a check of the
# example listing.
# Usage: check-package.sh BUILD_DIR SCRATCH_ROOT EXAMPLE_LISTING
set -euo pipefail
build=$1 scratch=$2 example=$3

rm -rf "$scratch"
mkdir -p "$scratch/root" "$scratch/job" "$scratch/check-only"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log"; exit 1; }
shopt -s nullglob
all=("$scratch"/package/*.deb)
checks=("$scratch"/package/quorvane-check_*.deb)
windows=("$scratch"/package/quorvane_*.deb)
[[ ${#all[@]} -eq 2 && ${#checks[@]} -eq 1 && ${#windows[@]} -eq 1 ]] \
    || { echo "expected the packages quorvane-check and quorvane, found: ${all[*]}"; exit 1; }
check_deb=${checks[0]} window_deb=${windows[0]}

# Dependencies come from the libraries the programs link: the check needs Qt Core and
# nothing of a GUI; the window needs Qt's widgets and the check, of its own version.
check_depends=$(dpkg-deb -f "$check_deb" Depends)
window_depends=$(dpkg-deb -f "$window_deb" Depends)
grep -q libqt6core6 <<<"$check_depends" || { echo "quorvane-check's Depends lacks libqt6core6: $check_depends"; exit 1; }
for lib in libqt6gui6 libqt6widgets6 libqt6dbus6 libx11 libxcb libgl; do
    if grep -q "$lib" <<<"$check_depends"; then
        echo "quorvane-check depends on $lib, which a CI server without a GUI does not want: $check_depends"; exit 1
    fi
done
for lib in libqt6core6 libqt6widgets6 libqt6gui6; do
    grep -q "$lib" <<<"$window_depends" || { echo "quorvane's Depends lacks $lib: $window_depends"; exit 1; }
done
version=$(dpkg-deb -f "$check_deb" Version)
grep -Eq "(^|, )quorvane-check \(= $version\)" <<<"$window_depends" \
    || { echo "quorvane does not depend on quorvane-check $version: $window_depends"; exit 1; }

# Each package holds its own files only.
dpkg -x "$check_deb" "$scratch/check-only"
for f in usr/bin/quorvane-check usr/share/man/man1/quorvane-check.1; do
    [[ -e $scratch/check-only/$f ]] || { echo "not in quorvane-check: /$f"; exit 1; }
done
extra=$(cd "$scratch/check-only" && find . -type f ! -path ./usr/bin/quorvane-check \
        ! -path ./usr/share/man/man1/quorvane-check.1 ! -path './usr/share/doc/*')
[[ -z $extra ]] || { echo "quorvane-check holds more than the check: $extra"; exit 1; }
if dpkg -c "$window_deb" | grep -q 'quorvane-check'; then
    echo "quorvane holds files of quorvane-check"; exit 1
fi

dpkg -x "$check_deb" "$scratch/root"
dpkg -x "$window_deb" "$scratch/root"
bin=$scratch/root/usr/bin
depends="$check_depends"

for f in "$bin/quorvane" "$bin/quorvane-check" \
         "$scratch/root/usr/share/applications/quorvane.desktop" \
         "$scratch/root/usr/share/man/man1/quorvane.1" \
         "$scratch/root/usr/share/man/man1/quorvane-check.1"; do
    [[ -e $f ]] || { echo "not in the packages: ${f#"$scratch/root"}"; exit 1; }
done

# libdw and libelf are loaded when debug information is first read, not linked (every
# start would map them): the package names them itself.
for program in "$bin/quorvane" "$bin/quorvane-check"; do
    if readelf -d "$program" | grep -E 'NEEDED.*\[(libdw|libelf)\.so' >/dev/null; then
        echo "$(basename "$program") links libdw or libelf instead of loading it"; exit 1
    fi
done
if grep -qa 'libdw\.so\.1' "$bin/quorvane-check"; then
    for lib in libdw1 libelf1; do
        grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib, which the programs load: $depends"; exit 1; }
    done
fi

version=$("$bin/quorvane-check" --version)
[[ $version == "quorvane-check "* ]] || { echo "unexpected version: $version"; exit 1; }
[[ $("$bin/quorvane" --version) == "${version/quorvane-check/quorvane}" ]] \
    || { echo "the two programs disagree on the version"; exit 1; }

# A check of the example listing, every misaligned identifier reported, state files in
# the scratch folder only.
cp "$example" "$scratch/job/firmware.lst"
printf '[Settings]\r\nReportOnAllMisaligned=1\r\n' >"$scratch/job/settings.ini"
: >"$scratch/job/list.ini"
set +e
out=$(cd "$scratch/job" && "$bin/quorvane-check" --format json firmware.lst settings.ini list.ini add)
code=$?
set -e
[[ $code -eq 1 ]] || { echo "expected exit code 1 (identifiers reported), got $code: $out"; exit 1; }
grep -q '"reported": *\[' <<<"$out" || { echo "no reported identifiers in: $out"; exit 1; }
grep -q '"name": *"' <<<"$out" || { echo "no reported identifiers in: $out"; exit 1; }
grep -qi 'firmware.lst' "$scratch/job/list.ini" || { echo "the listing was not added to list.ini"; exit 1; }
echo "packages $(basename "$check_deb") and $(basename "$window_deb") install and run"
