#!/usr/bin/env bash
# Every option that a program's --help names is in its man page, and so is every
# output format that quorvane-check takes (the list its own usage error gives), so an
# option cannot be added to a program and left out of its page.
# Usage: check-man-pages.sh PROGRAM MANPAGE [PROGRAM MANPAGE ...]
set -euo pipefail
status=0
while (($# >= 2)); do
    program=$1 page=$2
    shift 2
    # The page as text: roff's escaped dashes as plain ones, font changes dropped.
    text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")
    help=$("$program" --help)
    options=$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
    for option in $options; do
        if ! grep -qF -- "$option" <<<"$text"; then
            echo "$page: $option (in $(basename "$program") --help) is missing"
            status=1
        fi
    done
    # quorvane-check names its formats when it is given one it does not know.
    formats=
    if [[ $(basename "$program") == quorvane-check* ]]; then
        formats=$( ("$program" --format no-such-format x 2>&1 >/dev/null || true) | sed -n 's/.*: use //p' | head -1)
        [[ -n "$formats" ]] || { echo "$(basename "$program") named no formats"; status=1; }
    fi
    if [[ -n "$formats" ]]; then
        for format in ${formats//,/ }; do
            [[ "$format" == or ]] && continue
            if ! grep -qwF -- "$format" <<<"$text"; then
                echo "$page: format $format is missing"
                status=1
            fi
        done
    fi
done
((status == 0)) && echo "man pages name every option of --help"
exit $status
