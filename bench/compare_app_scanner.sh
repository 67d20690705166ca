#!/usr/bin/env bash
# Scans 200 fixture bundles of 100 files each and sizes the same bundles with
# `du -sb`, then prints how long the scan takes relative to du.
#   bench/compare_app_scanner.sh [path/to/bench_app_scanner]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/bench/bench_app_scanner}

"$root/bench/benchmark_medians.sh" "$program" '^BM_(ScanInstalledApps|DirectorySizeOfEveryBundle|DuSb)/' |
awk -F'\t' '
    { time[$1] = $2; unit = $3 }
    END {
        if (!("BM_ScanInstalledApps" in time) || !("BM_DuSb" in time)) { print "no results" > "/dev/stderr"; exit 1 }
        printf "scan (Info.plist, strings, sizes): %8.2f %s\n", time["BM_ScanInstalledApps"], unit
        printf "directory sizes only:              %8.2f %s\n", time["BM_DirectorySizeOfEveryBundle"], unit
        printf "du -sb over the same bundles:      %8.2f %s\n", time["BM_DuSb"], unit
        printf "ratio scan / du:                   %8.2f\n", time["BM_ScanInstalledApps"] / time["BM_DuSb"]
        printf "ratio sizes / du:                  %8.2f\n", time["BM_DirectorySizeOfEveryBundle"] / time["BM_DuSb"]
    }'
