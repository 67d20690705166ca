#!/usr/bin/env bash
# Times `orvane status` and `orvane list` in a home folder holding 200 app
# bundles of 100 files each, side by side with /bin/true (starting a process
# and nothing else) and `du -sb` over the same bundles, with hyperfine, and
# prints how many times longer each orvane command takes.
#   bench/compare_cli.sh [path/to/orvane]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
orvane=${1:-$root/build/src/cli/orvane}
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
export XDG_DATA_HOME=$HOME/.local/share
apps=$HOME/Applications

# Each bundle: Info.plist, an executable and 98 resource files.
for i in $(seq -w 1 200); do
    contents=$apps/Tool$i.app/Contents
    mkdir -p "$contents/MacOS" "$contents/Resources"
    cat >"$contents/Info.plist" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.example.bench.tool$i</string>
<key>CFBundleName</key><string>Tool$i</string>
<key>CFBundleExecutable</key><string>Tool$i</string>
<key>CFBundleShortVersionString</key><string>1.0.$i</string>
</dict></plist>
EOF
    head -c 65536 /dev/zero >"$contents/MacOS/Tool$i"
    for j in $(seq 1 98); do printf 'resource %s of tool %s\n' "$j" "$i" >"$contents/Resources/r$j.txt"; done
done

hyperfine --shell=none --warmup 3 --min-runs 20 --style basic --export-csv "$work/times.csv" \
    -n status "$orvane status" \
    -n list "$orvane list" \
    -n true "/bin/true" \
    -n du "du -sb $apps" >&2

awk -F, '
    NR > 1 { mean[$1] = $2 * 1000 }
    END {
        printf "orvane status:          %8.2f ms\n", mean["status"]
        printf "orvane list:            %8.2f ms\n", mean["list"]
        printf "/bin/true:              %8.2f ms\n", mean["true"]
        printf "du -sb (same bundles):  %8.2f ms\n", mean["du"]
        printf "status / true:          %8.1f\n", mean["status"] / mean["true"]
        printf "status / du:            %8.1f\n", mean["status"] / mean["du"]
        printf "list / true:            %8.1f\n", mean["list"] / mean["true"]
        printf "list / du:              %8.1f\n", mean["list"] / mean["du"]
    }' "$work/times.csv"
