#!/usr/bin/env bash
# Verifies a signed bundle of 2,000 files and a 50 MB executable with our own
# verifier and hashes the same bytes with `sha256sum`; scans 20 bundles with
# 50 MB signed executables as `status` does beside the same bundles unsigned,
# in process and as the real `orvane status` (hyperfine); prints the ratios.
#   bench/compare_code_signing.sh [path/to/bench_code_signing [path/to/orvane]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/bench/bench_code_signing}
cli=${2:-$root/build/src/cli/orvane}

"$root/bench/benchmark_medians.sh" "$program" '^BM_(VerifyBundle|InspectBundle|Sha256sum|ScanSignedBundles|ScanUnsignedBundles)/' |
awk -F'\t' '
    { time[$1] = $2; unit = $3 }
    END {
        if (!("BM_VerifyBundle" in time) || !("BM_Sha256sum" in time)) { print "no results" > "/dev/stderr"; exit 1 }
        printf "verify (pages, seal, files):        %8.2f %s\n", time["BM_VerifyBundle"], unit
        printf "inspect:                            %8.2f %s\n", time["BM_InspectBundle"], unit
        printf "sha256sum over the same bytes:      %8.2f %s\n", time["BM_Sha256sum"], unit
        printf "ratio verify / sha256sum:           %8.2f\n", time["BM_VerifyBundle"] / time["BM_Sha256sum"]
        signed = time["BM_ScanSignedBundles/1"]; walk = time["BM_ScanSignedBundles/0"]; plain = time["BM_ScanUnsignedBundles/1"]
        printf "scan, 20 signed bundles:            %8.2f %s\n", signed, unit
        printf "  the same, signatures not read:    %8.2f %s\n", walk, unit
        printf "scan, the same bundles unsigned:    %8.2f %s\n", plain, unit
        printf "ratio signed / unsigned scan:       %8.2f\n", signed / plain
    }'

if ! command -v hyperfine >/dev/null || [ ! -x "$cli" ]; then
    echo "orvane status: skipped (needs hyperfine and $cli)"
    exit 0
fi
homes=$(mktemp -d)
trap 'rm -rf "$homes"' EXIT
"$program" --write-scan-bundles "$homes"
hyperfine --style none --warmup 3 --runs 30 --export-csv "$homes/status.csv" \
    -n signed "env HOME=$homes/signed XDG_DATA_HOME=$homes/signed/data $cli status" \
    -n unsigned "env HOME=$homes/unsigned XDG_DATA_HOME=$homes/unsigned/data $cli status" >/dev/null
awk -F, '
    NR > 1 { median[$1] = $4 * 1000 }
    END {
        printf "orvane status, 20 signed bundles:   %8.2f ms\n", median["signed"]
        printf "orvane status, the same unsigned:   %8.2f ms\n", median["unsigned"]
        printf "ratio signed / unsigned status:     %8.2f\n", median["signed"] / median["unsigned"]
    }' "$homes/status.csv"
