#!/usr/bin/env bash
# The README's and the docs' quorvane-check command lines use only options that
# quorvane-check --help names and formats it knows, and each CI job line of the README
# is one the docs give too, so the two cannot drift apart or fall behind the program.
# Usage: check-docs.sh QUORVANE-CHECK README DOCS
set -euo pipefail
check=$1 readme=$2 docs=$3
status=0
help=$("$check" --help)
known=$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
formats=$( ("$check" --format no-such-format x 2>&1 >/dev/null || true) | sed -n 's/.*: use //p' | head -1)
formats=${formats//,/}

# The lines of fenced code blocks that run quorvane-check, with YAML's folded
# continuation lines ("run: >") joined to them.
commands() {
    awk '/^ *```/ { inside = !inside; if (cmd != "") print cmd; cmd = ""; next }
         inside && /quorvane-check/ { if (cmd != "") print cmd; cmd = $0; next }
         inside && cmd != "" && /^ +-?-?[a-z$"]/ && cmd !~ />$/ && $0 !~ /^ *- / && $0 !~ /:( |$)/ { cmd = cmd " " $0; next }
         inside && cmd != "" { print cmd; cmd = "" }' "$1"
}

for file in "$readme" "$docs"; do
    while IFS= read -r line; do
        for option in $(grep -oE -- ' --[a-z][a-z-]*' <<<"$line" | sort -u); do
            if ! grep -qxF -- "$option" <<<"$known"; then
                echo "$file: $option is no option of quorvane-check: $line"
                status=1
            fi
        done
        for format in $(grep -oE -- '--format [a-z]+|--output [a-z]+=' <<<"$line" | sed -E 's/^--(format|output) //; s/=$//'); do
            if ! grep -qw -- "$format" <<<"$formats"; then
                echo "$file: $format is no format of quorvane-check: $line"
                status=1
            fi
        done
    done < <(commands "$file")
done

# Each CI job line of the README (a YAML list item) is in the docs as it stands.
while IFS= read -r line; do
    trimmed=$(sed -E 's/^ +//' <<<"$line")
    [[ "$trimmed" == -\ * ]] || continue
    if ! grep -qF -- "$trimmed" "$docs"; then
        echo "$readme: this CI line is not in $docs: $trimmed"
        status=1
    fi
done < <(commands "$readme")

((status == 0)) && echo "README and docs agree with quorvane-check"
exit $status
