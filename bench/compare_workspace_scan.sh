#!/usr/bin/env bash
# Scans a workspace of 30 projects that are git repositories and runs the same
# four git queries per project from a shell loop, then prints how long the scan
# takes relative to the loop.
#   bench/compare_workspace_scan.sh [path/to/bench_workspace_scan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/bench/bench_workspace_scan}

"$root/bench/benchmark_medians.sh" "$program" '^BM_(ScanWorkspaces|ShellGitLoop)/' |
awk -F'\t' '
    { time[$1] = $2; unit = $3 }
    END {
        if (!("BM_ScanWorkspaces" in time) || !("BM_ShellGitLoop" in time)) { print "no results" > "/dev/stderr"; exit 1 }
        printf "scan of 30 git projects:            %8.2f %s\n", time["BM_ScanWorkspaces"], unit
        printf "shell loop, same four git queries:  %8.2f %s\n", time["BM_ShellGitLoop"], unit
        printf "ratio scan / shell loop:            %8.2f\n", time["BM_ScanWorkspaces"] / time["BM_ShellGitLoop"]
    }'
