#!/usr/bin/env bash
# Runs a Google Benchmark program over the benchmarks a filter selects and
# prints one line per benchmark: its name, median time and unit, tab-separated.
#   bench/benchmark_medians.sh <program> <filter> [repetitions]
set -euo pipefail
"$1" --benchmark_filter="$2" --benchmark_repetitions="${3:-5}" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null |
awk -F, '
    # Rows look like: "BM_DuSb/real_time_median",5,12.3,0.1,ms,...
    $1 ~ /_median"$/ {
        name = $1; gsub(/"/, "", name); sub(/\/real_time_median$/, "", name); sub(/_median$/, "", name)
        printf "%s\t%s\t%s\n", name, $3, $5
    }'
