#!/usr/bin/env bash
# Installs a 100 MB zip bundle of 2,000 files over loopback HTTP and compares it
# with curl -o + sha256sum + bsdtar -xf + cp -a of the same archive + rm of the
# download and the unpacked copy + sync -f (as durable as the install); a
# rollback with cp -a + mv + sync -f, and one that prunes a kept snapshot with
# the same + rm -rf of an older copy; then a 1 GiB download on its own, for its
# peak memory. The benchmarks alternate in one run, so a busy machine slows
# both sides alike.
#   bench/compare_installer.sh [path/to/bench_installer]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/bench/bench_installer}

BENCHMARK_ENABLE_RANDOM_INTERLEAVING=true "$root/bench/benchmark_medians.sh" "$program" '^BM_(InstallFromRemote|CurlSha256BsdtarCpARmSync|Rollback|RollbackPruning|CpAMvSync|CpAMvRmSync)/' ${REPETITIONS:-5} |
awk -F'\t' '
    { time[$1] = $2; unit = $3 }
    END {
        if (!("BM_InstallFromRemote" in time) || !("BM_CpAMvSync" in time)) { print "no results" > "/dev/stderr"; exit 1 }
        printf "remote install (download, digest, unpack, stage, swap, snapshot, flush): %8.1f %s\n", time["BM_InstallFromRemote"], unit
        printf "curl -o + sha256sum + bsdtar -xf + cp -a + rm + sync -f:                 %8.1f %s\n", time["BM_CurlSha256BsdtarCpARmSync"], unit
        printf "ratio install / tools:                                                    %8.2f\n", time["BM_InstallFromRemote"] / time["BM_CurlSha256BsdtarCpARmSync"]
        printf "rollback (copy, swap, snapshot, index, flush):                            %8.1f %s\n", time["BM_Rollback"], unit
        printf "cp -a + mv + sync -f:                                                     %8.1f %s\n", time["BM_CpAMvSync"], unit
        printf "ratio rollback / tools:                                                   %8.2f\n", time["BM_Rollback"] / time["BM_CpAMvSync"]
        printf "rollback that prunes the oldest of two snapshots:                         %8.1f %s\n", time["BM_RollbackPruning"], unit
        printf "cp -a + mv + rm -rf of an older copy + sync -f:                           %8.1f %s\n", time["BM_CpAMvRmSync"], unit
        printf "ratio pruning rollback / tools:                                           %8.2f\n", time["BM_RollbackPruning"] / time["BM_CpAMvRmSync"]
    }'

# Alone in its process, since the peak resident size is per process.
"$program" --benchmark_filter='^BM_Download1GiBPeakMemory' --benchmark_format=csv 2>/dev/null |
awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) { gsub(/"/, "", $i); column[$i] = i } next }
         { printf "1 GiB download: peak resident %.1f MiB (%.1f MiB before it)\n", $column["peak_rss_MiB"], $column["rss_before_MiB"] }'
