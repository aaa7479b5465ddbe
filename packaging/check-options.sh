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
echo "help and version answered without a display"
