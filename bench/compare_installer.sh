#!/usr/bin/env bash
# Installs a 100 MB zip bundle of 2,000 files over loopback HTTP and compares it
# with curl -o + sha256sum + bsdtar -xf + cp -a of the same archive; a rollback
# with cp -a + mv; then a 1 GiB download on its own, for its peak memory.
#   bench/compare_installer.sh [path/to/bench_installer]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/bench/bench_installer}

"$root/bench/benchmark_medians.sh" "$program" '^BM_(InstallFromRemote|CurlSha256BsdtarCpA|Rollback|CpAMv)/' 3 |
awk -F'\t' '
    { time[$1] = $2; unit = $3 }
    END {
        if (!("BM_InstallFromRemote" in time) || !("BM_CpAMv" in time)) { print "no results" > "/dev/stderr"; exit 1 }
        printf "remote install (download, digest, unpack, stage, swap, snapshot): %8.1f %s\n", time["BM_InstallFromRemote"], unit
        printf "curl -o + sha256sum + bsdtar -xf + cp -a:                         %8.1f %s\n", time["BM_CurlSha256BsdtarCpA"], unit
        printf "ratio install / tools:                                             %8.2f\n", time["BM_InstallFromRemote"] / time["BM_CurlSha256BsdtarCpA"]
        printf "rollback (copy, swap, snapshot, index):                            %8.1f %s\n", time["BM_Rollback"], unit
        printf "cp -a + mv:                                                        %8.1f %s\n", time["BM_CpAMv"], unit
        printf "ratio rollback / cp+mv:                                            %8.2f\n", time["BM_Rollback"] / time["BM_CpAMv"]
    }'

# Alone in its process, since the peak resident size is per process.
"$program" --benchmark_filter='^BM_Download1GiBPeakMemory' --benchmark_format=csv 2>/dev/null |
awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) { gsub(/"/, "", $i); column[$i] = i } next }
         { printf "1 GiB download: peak resident %.1f MiB (%.1f MiB before it)\n", $column["peak_rss_MiB"], $column["rss_before_MiB"] }'
