#!/usr/bin/env bash
# Reading documents, each beside its reference in one run:
#   - typed decode of a 1,000-manifest catalog against nlohmann::json::parse
#     of the same bytes alone;
#   - peak memory of loading a catalog file of nearly 16 MiB against parsing
#     the same file into a plain nlohmann tree (each in a process of its own),
#     as multiples of the file's size;
#   - peak memory of `orvane update --all` with a 54 MB audit log, as a
#     multiple of the log's size, and with a log of one entry;
#   - peak memory of `orvane list --remote` with one file source of lean
#     manifests just under 16 MiB (about 51,600 tools), beside the file's size.
# The 5 × 2,000 HTTPS load against plain libcurl + nlohmann is in
# compare_catalog_loader.sh.
#   bench/compare_documents.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

csv() { "$@" --benchmark_format=csv 2>/dev/null; }
{
    csv "$build/bench/bench_models" --benchmark_filter='^BM_(DecodeCatalog1000|ParseOnlyCatalog1000)$' \
        --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
    csv "$build/bench/bench_catalog_loader" --benchmark_filter='^BM_PeakMemorySixteenMiBFile/'
    csv "$build/bench/bench_catalog_loader" --benchmark_filter='^BM_PeakMemoryPlainParseSixteenMiBFile/'
    csv "$build/bench/bench_documents" --benchmark_filter='^BM_UpdateAllWith54MBAuditLog/'
    csv "$build/bench/bench_documents" --benchmark_filter='^BM_UpdateAllWithOneEntryLog/'
    csv "$build/bench/bench_documents" --benchmark_filter='^BM_ListRemoteSixteenMiBCatalog/'
} |
awk -F, '
    /^name,/ { delete column; for (i = 1; i <= NF; i++) column[$i] = i; next }
    $1 ~ /_median"$/ { name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); time[name] = $3; unit = $5 }
    $1 ~ /BM_PeakMemory/ {
        name = $1; gsub(/"/, "", name); sub(/\/.*$/, "", name)
        file[name] = $(column["\"file_MiB\""]); peak[name] = $(column["\"peak_MiB\""])
    }
    $1 ~ /BM_ListRemote/ {
        name = $1; gsub(/"/, "", name); sub(/\/.*$/, "", name)
        file[name] = $(column["\"file_MiB\""]); peak[name] = $(column["\"peak_MiB\""]); tools[name] = $(column["\"tools\""])
    }
    $1 ~ /BM_UpdateAll/ {
        name = $1; gsub(/"/, "", name); sub(/\/.*$/, "", name)
        log_mb[name] = $(column["\"log_MB\""]); peak[name] = $(column["\"peak_MB\""])
    }
    END {
        d = "BM_DecodeCatalog1000"; p = "BM_ParseOnlyCatalog1000"
        l = "BM_PeakMemorySixteenMiBFile"; t = "BM_PeakMemoryPlainParseSixteenMiBFile"
        u = "BM_UpdateAllWith54MBAuditLog"; o = "BM_UpdateAllWithOneEntryLog"
        r = "BM_ListRemoteSixteenMiBCatalog"
        if (!(d in time) || !(l in peak) || !(u in peak)) { print "no results" > "/dev/stderr"; exit 1 }
        printf "typed decode of 1,000 manifests:    %8.2f %s\n", time[d], unit
        printf "nlohmann::json::parse alone:        %8.2f %s\n", time[p], unit
        printf "ratio decode / parse:               %8.2f\n", time[d] / time[p]
        printf "16 MiB catalog file, loader peak:   %8.1f MiB  (%.2f × the file)\n", peak[l], peak[l] / file[l]
        printf "same file, plain nlohmann tree:     %8.1f MiB  (%.2f × the file)\n", peak[t], peak[t] / file[t]
        printf "update --all, %.0f MB audit log:    %8.1f MB   (%.2f × the log)\n", log_mb[u], peak[u], peak[u] / log_mb[u]
        printf "update --all, one-entry log:        %8.1f MB\n", peak[o]
        if (r in peak) {
            printf "list --remote, %.1f MiB catalog:    %8.1f MiB  (%.2f × the file, %d tools)\n", file[r], peak[r], peak[r] / file[r], tools[r]
        } else {
            print "list --remote, 16 MiB catalog:      failed"
        }
    }'
