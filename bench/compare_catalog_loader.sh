#!/usr/bin/env bash
# Loads 5 loopback HTTPS catalogs of 2,000 manifests each and compares the
# load with fetching and decoding the same bytes alone and with plain libcurl
# and nlohmann::json::parse of them; runs the release fallback over 60
# repositories that answer after 100 ms and compares it with the bound
# ceil(60/6) × 100 ms; loads one catalog file of nearly 16 MiB in a process of
# its own and prints the peak memory.
#   bench/compare_catalog_loader.sh [path/to/bench_catalog_loader]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/bench/bench_catalog_loader}

# Two runs: the CSV writer wants the same counters in every row.
run() {
    "$program" --benchmark_filter="$1" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
        --benchmark_format=csv 2>/dev/null
}
{
    run '^BM_(LoadFiveSources|FetchAndDecodeOnly|PlainCurlAndParse|FetchOnly)/'
    run '^BM_FallbackSixtyRepositories/'
    "$program" --benchmark_filter='^BM_PeakMemorySixteenMiBFile/' --benchmark_format=csv 2>/dev/null
} |
awk -F, '
    /^name,/ { delete column; for (i = 1; i <= NF; i++) column[$i] = i; next }
    $1 ~ /_median"$/ {
        name = $1; gsub(/"/, "", name); sub(/\/.*$/, "", name)
        time[name] = $3; unit = $5
        if ("\"bound_ratio\"" in column) ratio[name] = $(column["\"bound_ratio\""])
    }
    $1 ~ /BM_PeakMemorySixteenMiBFile/ {
        file = $(column["\"file_MiB\""]); before = $(column["\"peak_before_MiB\""]); peak = $(column["\"peak_MiB\""])
    }
    END {
        if (!("BM_LoadFiveSources" in time) || !("BM_FallbackSixtyRepositories" in ratio)) {
            print "no results" > "/dev/stderr"; exit 1
        }
        printf "load of 5 × 2,000 manifests:      %8.2f %s\n", time["BM_LoadFiveSources"], unit
        printf "fetch and decode the same bytes:  %8.2f %s\n", time["BM_FetchAndDecodeOnly"], unit
        printf "fetch the bytes only:             %8.2f %s\n", time["BM_FetchOnly"], unit
        printf "plain libcurl + json::parse:      %8.2f %s\n", time["BM_PlainCurlAndParse"], unit
        printf "ratio load / (fetch + decode):    %8.2f\n", time["BM_LoadFiveSources"] / time["BM_FetchAndDecodeOnly"]
        printf "ratio load / plain reference:     %8.2f\n", time["BM_LoadFiveSources"] / time["BM_PlainCurlAndParse"]
        printf "fallback over 60 repositories:    %8.2f %s (bound 1000 ms)\n", time["BM_FallbackSixtyRepositories"], unit
        printf "ratio fallback / bound:           %8.2f\n", ratio["BM_FallbackSixtyRepositories"]
        if (peak != "") printf "%.1f MiB catalog file: peak %.0f MiB (%.0f MiB before the load)\n", file, peak, before
    }'
