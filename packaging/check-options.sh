#!/usr/bin/env bash
# quorvane --help and --version print and exit 0 without opening a window.
# Usage: check-options.sh QUORVANE VERSION
set -euo pipefail
quorvane=$1 version=$2
help=$("$quorvane" --help)
grep -qx 'Usage: quorvane \[listing\] \[settings file\] \[list file\] \[add|skipadd\]' <<<"$help" \
    || { echo "unexpected --help output:"; echo "$help"; exit 1; }
got=$("$quorvane" --version)
[[ "$got" == "quorvane $version" ]] || { echo "unexpected --version output: $got"; exit 1; }
got=$("$quorvane" -h | head -1)
[[ "$got" == Usage:* ]] || { echo "unexpected -h output: $got"; exit 1; }
# Qt's own options (with their values) pass; an unknown option gets the usage and 64,
# before any display is needed.
got=$("$quorvane" -style fusion -platform offscreen --version)
[[ "$got" == "quorvane $version" ]] || { echo "Qt's options not passed over: $got"; exit 1; }
for bogus in --bogus -v; do
    set +e
    err=$("$quorvane" "$bogus" 2>&1 >/dev/null)
    code=$?
    set -e
    [[ $code == 64 ]] || { echo "quorvane $bogus exited $code, not 64"; exit 1; }
    grep -q "unknown option $bogus" <<<"$err" && grep -q '^Usage: quorvane' <<<"$err" \
        || { echo "unexpected $bogus output:"; echo "$err"; exit 1; }
done
echo "help, version and unknown options answered without a display"
