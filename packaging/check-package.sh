#!/usr/bin/env bash
# Builds the Debian package as `make package` does, unpacks it into a scratch root with
# dpkg -x, and runs the unpacked programs: --version, and a check of the example listing.
# Usage: check-package.sh BUILD_DIR SCRATCH_ROOT EXAMPLE_LISTING
set -euo pipefail
build=$1 scratch=$2 example=$3

rm -rf "$scratch"
mkdir -p "$scratch/root" "$scratch/job"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log"; exit 1; }
debs=("$scratch"/package/quorvane_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "expected one package, found: ${debs[*]}"; exit 1; }
deb=${debs[0]}

# Dependencies come from the libraries the programs link.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6core6 libqt6widgets6 libqt6gui6; do
    grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib: $depends"; exit 1; }
done

dpkg -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin

for f in "$bin/quorvane" "$bin/quorvane-check" \
         "$scratch/root/usr/share/applications/quorvane.desktop" \
         "$scratch/root/usr/share/man/man1/quorvane-check.1"; do
    [[ -e $f ]] || { echo "not in the package: ${f#"$scratch/root"}"; exit 1; }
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
echo "package $(basename "$deb") installs and runs"
