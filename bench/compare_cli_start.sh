#!/usr/bin/env bash
# Times the start of `orvane` with hyperfine, side by side with /bin/true
# (starting a process and nothing else) and with an empty program linked with
# every library the core uses (what each start cost before the rarely needed
# ones were opened on first use): `orvane help` (set-up and the help text) and
# `orvane status` in an empty home folder. Prints the means, the ratios to
# /bin/true and whether help stays within 5 ms.
#   bench/compare_cli_start.sh [path/to/orvane]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
orvane=${1:-$root/build/src/cli/orvane}
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
export XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$HOME"

# The libraries of the core, all loaded at start, around a main that does nothing.
echo 'int main() { return 0; }' >"$work/empty.cpp"
# shellcheck disable=SC2046 # pkg-config prints several words on purpose
c++ "$work/empty.cpp" -o "$work/empty-all-libraries" -Wl,--no-as-needed \
    $(pkg-config --libs libcurl libarchive gio-2.0 xcb libcrypto libplist-2.0 icu-uc icu-i18n)

hyperfine --shell=none --warmup 10 --min-runs 200 --style basic --export-csv "$work/times.csv" \
    -n help "$orvane help" \
    -n status "$orvane status" \
    -n true "/bin/true" \
    -n empty "$work/empty-all-libraries" >&2

awk -F, '
    NR > 1 { mean[$1] = $2 * 1000 }
    END {
        printf "orvane help:                   %7.2f ms\n", mean["help"]
        printf "orvane status (empty home):    %7.2f ms\n", mean["status"]
        printf "/bin/true:                     %7.2f ms\n", mean["true"]
        printf "empty main, all libraries:     %7.2f ms\n", mean["empty"]
        printf "help / true:                   %7.1f\n", mean["help"] / mean["true"]
        printf "status / true:                 %7.1f\n", mean["status"] / mean["true"]
        printf "empty, all libraries / true:   %7.1f\n", mean["empty"] / mean["true"]
        printf "help within 5 ms:              %s\n", mean["help"] <= 5 ? "yes" : "no"
    }' "$work/times.csv"
