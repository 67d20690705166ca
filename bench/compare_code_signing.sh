#!/usr/bin/env bash
# Verifies a signed bundle of 2,000 files and a 50 MB executable with our own
# verifier and hashes the same bytes with `sha256sum`, and scans 20 bundles of
# 50 MB signed executables as `status` does beside the same bundles unsigned;
# prints both ratios.
#   bench/compare_code_signing.sh [path/to/bench_code_signing]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/bench/bench_code_signing}

"$root/bench/benchmark_medians.sh" "$program" '^BM_(VerifyBundle|InspectBundle|Sha256sum|ScanSignedBundles|ScanUnsignedBundles)/' |
awk -F'\t' '
    { time[$1] = $2; unit = $3 }
    END {
        if (!("BM_VerifyBundle" in time) || !("BM_Sha256sum" in time)) { print "no results" > "/dev/stderr"; exit 1 }
        printf "verify (pages, seal, files):   %8.2f %s\n", time["BM_VerifyBundle"], unit
        printf "inspect:                       %8.2f %s\n", time["BM_InspectBundle"], unit
        printf "sha256sum over the same bytes: %8.2f %s\n", time["BM_Sha256sum"], unit
        printf "ratio verify / sha256sum:      %8.2f\n", time["BM_VerifyBundle"] / time["BM_Sha256sum"]
        if (("BM_ScanSignedBundles" in time) && ("BM_ScanUnsignedBundles" in time)) {
            printf "scan, 20 signed bundles:       %8.2f %s\n", time["BM_ScanSignedBundles"], unit
            printf "scan, the same unsigned:       %8.2f %s\n", time["BM_ScanUnsignedBundles"], unit
            printf "ratio signed / unsigned scan:  %8.2f\n", time["BM_ScanSignedBundles"] / time["BM_ScanUnsignedBundles"]
        }
    }'
