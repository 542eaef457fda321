#!/usr/bin/env bash
# The whole-run benchmark of wayforge on country-sized input.
#
#   bench/run_whole.sh [all|whole|cases|profile]
#
# whole    tiles the real road set tests/data/osm-harrisburg-2015 to about
#          1.1 million lines and to a quarter of that, runs operation 7 on
#          both and operation 15 on the whole, and operation 7 on the
#          NAVTEQ-style links with their connection and restriction tables
#          tiled to the same size; every run once on all cores and once on
#          one (taskset -c 0). Each run prints the wall time of every stage,
#          the total, the peak memory and the time of GDAL's ogr2ogr copy of
#          the same input shapefile, taken just before it, with the ratio.
# cases    the hard cases: one road of a million points against the same
#          points cut into 100,000 roads of 10 points; 8,000 roads meeting
#          at one point against 8,000 roads meeting in pairs; one road that
#          passes the same 3 points 2,000 times. Each is capped at
#          BENCH_CASE_TIMEOUT seconds (600) and reported as not finishing.
# all      whole, then cases (the default; `make bench-run`).
# profile  perf record -g of the whole operation 7 run, on a build with
#          frame pointers, and the report of stages and hot functions; then
#          the quarter with a DWARF call graph for the callers of malloc.
#
# BENCH_SCALE (default 1) scales every size, e.g. BENCH_SCALE=0.05 for a
# quick run. BENCH_REPEAT (default 3) is how often each run of `whole` is
# made, each time after its own copy, in rounds of one run of every set: the
# figures are those of the run with the median time, the copy time the
# median of the copies, since single runs on a shared machine vary by a
# fifth and more. Work files go to $BENCH_BUILD/bench-work (default
# build-bench/bench-work), which .gitignore covers.
#
# BENCH_START says how every run of `whole` starts. This virtual machine
# hands the memory a process freed back to its host within seconds, and a
# page taken again after that costs a fault on the host: 1.45 s per
# gigabyte of large heap pages, 3.3 s for the small pages of the file cache,
# against 0.06 s for pages still at hand. A run finds a pool of a few
# hundred megabytes still at hand whatever it waits, since free memory in
# pieces smaller than the blocks handed back stays; that covers much of
# what the quarter touches and little of the whole's 3.1 GB (heap and
# output), so it makes the larger run slower for a reason that is not its
# work.
#   warm (the default): each timed run comes straight after an untimed run
#        of the same set and writes over its output, so that every run
#        finds the memory it needs at hand, as on a machine that keeps its
#        freed memory (and as when a user runs the tool again into the same
#        folder);
#   cold: each run starts BENCH_SETTLE seconds (default 15) after its copy,
#        with the free memory compacted first where that is allowed (as
#        root), so that as little as the machine allows is at hand.
set -euo pipefail

part=${1:-all}
case "$part" in all | whole | cases | profile) ;; *)
    echo "Usage: $0 [all|whole|cases|profile]" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
scale=${BENCH_SCALE:-1}
case_timeout=${BENCH_CASE_TIMEOUT:-600}
repeat=${BENCH_REPEAT:-3}
start=${BENCH_START:-warm}
case "$start" in warm | cold) ;; *)
    echo "BENCH_START must be warm or cold, not '$start'" >&2
    exit 2
    ;;
esac
settle=${BENCH_SETTLE:-15}
compaction=/proc/sys/vm/compact_memory
jobs=${JOBS:-$(nproc)}
work=$build/bench-work
data=$root/tests/data/osm-harrisburg-2015
mkdir -p "$work"
results=$work/results-$part.txt
: >"$results"

say() { echo "$@" | tee -a "$results"; }

# Builds the release tool and the benchmark tools.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWAYFORGE_TESTS=OFF -DWAYFORGE_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target wayforge tile_roads make_cases stage_clock >/dev/null
wayforge=$build/wayforge
tools=$build/bench

say "Wayforge whole-run benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), BENCH_SCALE=$scale"
say "Machine: $(nproc --all) cores ($(nproc) in this process's affinity), $(awk '/MemTotal/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
say "Load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$start" = warm ]; then
    say "Runs of the whole part: each straight after an untimed run of the same set, over its output."
elif [ -w "$compaction" ]; then
    say "Runs of the whole part: each ${settle} s after its copy, with the free memory compacted."
else
    say "Runs of the whole part: each ${settle} s after its copy; free memory is not compacted (not root)."
fi
say ""

# The copy grid of a set: the quarter's NX and NY for a set of BASE lines
# and a whole of TARGET lines; the whole uses twice both.
quarter_grid() {
    awk -v base="$1" -v target="$2" 'BEGIN {
        q = target / 4 / base; if (q < 1) q = 1
        nx = int(sqrt(q) + 0.5); if (nx < 1) nx = 1
        ny = int(q / nx + 0.5); if (ny < 1) ny = 1
        print nx, ny }'
}

record_count() { ogrinfo -ro -so -al "$1" 2>/dev/null | awk -F': ' '/^Feature Count/ {print $2}'; }

# tile NAME NX NY INPUT...: tiles into $work/NAME unless it is there already.
tile() {
    local name=$1 nx=$2 ny=$3
    shift 3
    local dir=$work/$name
    if [ -f "$dir/.done-${nx}x${ny}" ]; then return; fi
    rm -rf "$dir"
    mkdir -p "$dir"
    "$tools/tile_roads" "$nx" "$ny" "$dir" "$@" >"$dir/tile.log"
    touch "$dir/.done-${nx}x${ny}"
}

roads_config() {
    cat >"$1" <<EOF
[DATA]
FILE=$2
ROADID=OSM_ID
LABEL=NAME
TYPE=HIGHWAY
DEFAULTTYPE=6
ONEWAY=ONEWAY
[END-DATA]
EOF
}

links_config() {
    cat >"$1" <<EOF
[PARAMETERS]
ENUMERATE=N
[END-PARAMETERS]

[DATA]
FILE=$2/links
LINKID=LINK_ID
LABEL=ST_NAME
DEFAULTTYPE=6
SPEED=SPEED_CAT
FUNCCLASS=FUNC_CLASS
REFERENCENODE=REF_IN_ID
NONREFERENCENODE=NREF_IN_ID
CONNECTIONFILE=$2/zlevels
CONNECTIONLINKID=LINK_ID
CONNECTIONNODEID=NODE_ID
ZLEVEL=Z_LEVEL
[END-DATA]

[RESTRICTION]
FILE=$2/restrictions
NODEID1=NODE1
NODEID2=NODE2
NODEID3=NODE3
NODEID4=NODE4
ROADID1=ROAD1
ROADID2=ROAD2
ROADID3=ROAD3
[END-RESTRICTION]
EOF
}

cases_config() {
    cat >"$1" <<EOF
[DATA]
FILE=$2
ROADID=ROAD_ID
LABEL=NAME
DEFAULTTYPE=6
[END-DATA]
EOF
}

value() { awk -F= -v key="$2" '$1 == key {print $2}' "$1"; }

# settle_memory SECONDS: writes dirty pages back, compacts the free memory
#   into whole blocks where that is allowed, and waits, so that the machine
#   has handed every free block back before the next run starts.
settle_memory() {
    sync
    if [ -w "$compaction" ]; then echo 1 >"$compaction"; fi
    sleep "$1"
}

# One line per run for the summary: key label lines total copy peak_kb status.
summary=$work/summary-$part.txt
: >"$summary"

# attempt KEY CONFIG OPERATION CORES INPUT_SHP TIMEOUT N [START]: the Nth
#   copy and run of KEY. CORES is "all" or "one" (taskset -c 0). INPUT_SHP
#   is copied with ogr2ogr first, under the same affinity, unless it is "-";
#   TIMEOUT may be empty. START is "warm" or "cold" as in BENCH_START, or
#   empty for a run right after the copy. The first attempt starts the
#   run's folder afresh.
attempt() {
    local key=$1 config=$2 operation=$3 cores=$4 input=$5 limit=$6 n=$7 how=${8:-}
    local dir=$work/run-$key
    if [ "$n" = 1 ]; then
        rm -rf "$dir"
        mkdir -p "$dir"
    fi
    local pin=()
    [ "$cores" = one ] && pin=(taskset -c 0)
    local cap=()
    [ -n "$limit" ] && cap=(timeout -k 10 "$limit")

    local copy=0
    if [ "$input" != - ]; then
        mkdir -p "$dir/copy"
        "$tools/stage_clock" -s "$dir/copy-$n.sum" -- "${pin[@]}" ogr2ogr -f "ESRI Shapefile" "$dir/copy/copy.shp" "$input" >/dev/null
        copy=$(value "$dir/copy-$n.sum" total_s)
        rm -rf "$dir/copy"
    fi
    echo "$copy" >"$dir/copy-$n.time"
    mkdir -p "$dir/out"
    set +e
    case "$how" in
    warm) (cd "$dir/out" && "${pin[@]}" "${cap[@]}" "$wayforge" "$config" "$operation" >/dev/null 2>&1) ;;
    cold) settle_memory "$settle" ;;
    esac
    "$tools/stage_clock" -l "$dir/console-$n.txt" -s "$dir/run-$n.sum" -C "$dir/out" -- \
        "${pin[@]}" "${cap[@]}" "$wayforge" "$config" "$operation" >"$dir/stages-$n.txt"
    set -e
    rm -rf "$dir/out"
}

# report KEY LABEL OPERATION CORES LINES INPUT_SHP TIMEOUT TIMES: the stage
#   table of the attempt with the median time, with the median of the
#   copies, and the run's line in the summary.
report() {
    local key=$1 label=$2 operation=$3 cores=$4 lines=$5 input=$6 limit=$7 times=$8
    local dir=$work/run-$key
    local threads=$([ "$cores" = one ] && echo 1 || nproc)
    say "== $label: operation $operation, $threads core(s), $lines input lines"
    local n totals=()
    for n in $(seq "$times"); do totals+=("$(value "$dir/run-$n.sum" total_s)"); done
    local chosen copy
    chosen=$(for n in $(seq "$times"); do echo "${totals[$((n - 1))]} $n"; done |
        sort -g | awk -v n="$times" 'NR == int((n + 1) / 2) {print $2}')
    copy=$(for n in $(seq "$times"); do cat "$dir/copy-$n.time"; done | sort -g | awk -v n="$times" 'NR == int((n + 1) / 2)')
    tee -a "$results" <"$dir/stages-$chosen.txt"
    if [ "$times" -gt 1 ]; then
        say "  $times runs: $(printf '%s s, ' "${totals[@]}" | sed 's/, $//'); the median run is shown"
    fi
    local total peak status
    total=$(value "$dir/run-$chosen.sum" total_s)
    peak=$(value "$dir/run-$chosen.sum" peak_kb)
    status=$(value "$dir/run-$chosen.sum" status)
    if [ -n "$limit" ] && { [ "$status" = 124 ] || [ "$status" = 137 ]; }; then
        say "  did not finish within $limit s (stopped)"
    fi
    if [ "$lines" -ge 1000 ]; then
        awk -v peak="$peak" -v lines="$lines" 'BEGIN { printf "  %-48s %9.0f bytes\n", "peak memory per input line", peak * 1024 / lines }' | tee -a "$results"
    fi
    if [ "$input" != - ]; then
        local label_copy="ogr2ogr copy of the input shapefile"
        [ "$times" -gt 1 ] && label_copy="ogr2ogr copy of the input (median)"
        awk -v copy="$copy" -v total="$total" -v text="$label_copy" 'BEGIN { printf "  %-48s %9.2f s   ratio %.1f\n", text, copy, total / copy }' | tee -a "$results"
    fi
    say ""
    echo "$key|$label|$lines|$total|$copy|$peak|$status" >>"$summary"
}

# run KEY LABEL CONFIG OPERATION CORES LINES INPUT_SHP [TIMEOUT [TIMES]]:
#   TIMES attempts (default 1) of one set in a row, then its report.
run() {
    local times=${9:-1} n
    for n in $(seq "$times"); do attempt "$1" "$3" "$4" "$5" "$7" "${8:-}" "$n"; done
    report "$1" "$2" "$4" "$5" "$6" "$7" "${8:-}" "$times"
}

field() { awk -F'|' -v key="$1" -v n="$2" '$1 == key {print $n}' "$summary"; }

check() { # check TEXT VALUE LIMIT: prints the line and met / not met
    awk -v text="$1" -v v="$2" -v limit="$3" 'BEGIN {
        printf "  %-62s %8.2f (at most %s): %s\n", text, v, limit, (v != "" && v <= limit) ? "met" : "NOT met" }' | tee -a "$results"
}

whole_part() {
    local target
    target=$(awk -v s="$scale" 'BEGIN { printf "%d", 1100000 * s }')
    local roads_base links_base
    roads_base=$(record_count "$data/roads.shp")
    links_base=$(record_count "$data/links.shp")

    local qx qy wx wy
    read -r qx qy < <(quarter_grid "$roads_base" "$target")
    wx=$((qx * 2))
    wy=$((qy * 2))
    tile roads-quarter "$qx" "$qy" "$data/roads"
    tile roads-whole "$wx" "$wy" "$data/roads"
    local lx ly
    read -r lx ly < <(quarter_grid "$links_base" "$target")
    lx=$((lx * 2))
    ly=$((ly * 2))
    tile links-whole "$lx" "$ly" "$data/links" "$data/zlevels" "$data/restrictions"

    local quarter_lines whole_lines links_lines
    quarter_lines=$((roads_base * qx * qy))
    whole_lines=$((roads_base * wx * wy))
    links_lines=$((links_base * lx * ly))
    say "Input: osm-harrisburg-2015 roads ($roads_base) tiled ${qx}x${qy} = $quarter_lines and ${wx}x${wy} = $whole_lines lines;"
    say "       links ($links_base) with zlevels and restrictions tiled ${lx}x${ly} = $links_lines lines."
    say "Each stage runs from its console title to the next; work without a title of its own counts to the stage before it."
    say ""

    roads_config "$work/roads-quarter.ini" "$work/roads-quarter/roads"
    roads_config "$work/roads-whole.ini" "$work/roads-whole/roads"
    links_config "$work/links-whole.ini" "$work/links-whole"

    # The runs go in rounds: each round makes one attempt of every set, so
    # that a slower spell of a shared machine falls on the quarter and the
    # whole alike instead of on one of them, and their ratio stays fair.
    # Each run starts as BENCH_START says.
    # The sets, one per line: key stem|label|configuration|operation|lines|input.
    local sets="quarter7|roads quarter|$work/roads-quarter.ini|7|$quarter_lines|$work/roads-quarter/roads.shp
whole7|roads whole|$work/roads-whole.ini|7|$whole_lines|$work/roads-whole/roads.shp
whole15|roads whole, Polish output|$work/roads-whole.ini|15|$whole_lines|$work/roads-whole/roads.shp
links7|NAVTEQ-style links whole|$work/links-whole.ini|7|$links_lines|$work/links-whole/links.shp"
    local cores n key label config operation lines input
    for cores in all one; do
        for n in $(seq "$repeat"); do
            echo "  $([ "$cores" = one ] && echo "one core" || echo "all cores"): round $n of $repeat" >&2
            while IFS='|' read -r key label config operation lines input; do
                attempt "$key-$cores" "$config" "$operation" "$cores" "$input" "" "$n" "$start" </dev/null
            done <<<"$sets"
        done
        while IFS='|' read -r key label config operation lines input; do
            report "$key-$cores" "$label" "$operation" "$cores" "$lines" "$input" "" "$repeat"
        done <<<"$sets"
    done

    say "== Summary (ratios to the ogr2ogr copy in the same run)"
    awk -F'|' '{ printf "  %-20s %-30s %9d lines %9.1f s  copy %6.1f s  ratio %5.1f  peak %7.0f MB  %5.0f B/line%s\n",
        $1, $2, $3, $4, $5, ($5 > 0 ? $4 / $5 : 0), $6 / 1024, $6 * 1024 / $3, ($7 != 0 ? "  exit " $7 : "") }' "$summary" | tee -a "$results"
    say ""
    say "== Targets"
    local cores_label
    for cores in all one; do
        cores_label=$([ $cores = all ] && echo "all cores" || echo "one core")
        local limit
        limit=$([ $cores = all ] && echo 4 || echo 10)
        check "op 7 whole, $cores_label: time / copy" "$(awk -v t="$(field whole7-$cores 4)" -v c="$(field whole7-$cores 5)" 'BEGIN{print t/c}')" "$limit"
        check "op 7 whole, $cores_label: peak GB" "$(awk -v p="$(field whole7-$cores 6)" 'BEGIN{print p/1048576}')" 1.5
        check "op 7 quarter to whole, $cores_label: time ratio" "$(awk -v w="$(field whole7-$cores 4)" -v q="$(field quarter7-$cores 4)" 'BEGIN{print w/q}')" 4.5
        check "NAVTEQ-style op 7, $cores_label: time / copy" "$(awk -v t="$(field links7-$cores 4)" -v c="$(field links7-$cores 5)" 'BEGIN{print t/c}')" "$limit"
        check "NAVTEQ-style op 7, $cores_label: peak GB" "$(awk -v p="$(field links7-$cores 6)" 'BEGIN{print p/1048576}')" 1.5
    done
    say ""
}

cases_part() {
    local dir=$work/cases
    rm -rf "$dir"
    mkdir -p "$dir"
    say "== Hard cases (operation 7, all cores, each capped at $case_timeout s)"
    "$tools/make_cases" "$dir" "$scale" | sed 's#^.*/#  #' | tee -a "$results"
    say ""
    local name
    for name in long_one long_cut star pairs loop; do
        cases_config "$dir/$name.ini" "$dir/$name"
        local lines
        lines=$(record_count "$dir/$name.shp")
        run "case-$name" "case $name" "$dir/$name.ini" 7 all "$lines" - "$case_timeout"
    done
    say "== Hard-case targets"
    local finished
    finished() { [ "$(field "case-$1" 7)" = 0 ]; }
    local ratio
    if finished long_one && finished long_cut; then
        ratio=$(awk -v a="$(field case-long_one 4)" -v b="$(field case-long_cut 4)" 'BEGIN{print a/b}')
        check "one long road / the same points as roads of 10 points" "$ratio" 2
    else
        say "  one long road / the same points as roads of 10 points: a run did not finish: NOT met"
    fi
    if finished star && finished pairs; then
        ratio=$(awk -v a="$(field case-star 4)" -v b="$(field case-pairs 4)" 'BEGIN{print a/b}')
        check "roads meeting at one point / meeting in pairs: time" "$ratio" 10
        check "roads meeting at one point: peak MB" "$(awk -v p="$(field case-star 6)" 'BEGIN{print p/1024}')" 200
    else
        say "  roads meeting at one point: a run did not finish: NOT met"
    fi
    if finished loop; then
        say "  one road passing 3 points again and again: $(field case-loop 4) s"
    else
        say "  one road passing 3 points again and again: did not finish within $case_timeout s"
    fi
    say ""
}

# perf of the whole operation 7 run on a build with frame pointers, so that
# the call graph gives each stage's share.
profile_part() {
    local prof=$build-prof
    cmake -S "$root" -B "$prof" -DCMAKE_BUILD_TYPE=Release -DWAYFORGE_TESTS=OFF \
        -DCMAKE_CXX_FLAGS="-g -fno-omit-frame-pointer" >/dev/null
    cmake --build "$prof" -j "$jobs" --target wayforge >/dev/null
    local target roads_base qx qy
    target=$(awk -v s="$scale" 'BEGIN { printf "%d", 1100000 * s }')
    roads_base=$(record_count "$data/roads.shp")
    read -r qx qy < <(quarter_grid "$roads_base" "$target")
    tile roads-whole $((qx * 2)) $((qy * 2)) "$data/roads"
    roads_config "$work/roads-whole.ini" "$work/roads-whole/roads"
    local dir=$work/run-profile
    rm -rf "$dir"
    mkdir -p "$dir/out"
    (cd "$dir/out" && perf record -F 499 -g -o "$dir/perf.data" "$prof/wayforge" "$work/roads-whole.ini" 7 >"$dir/console.txt")
    say "== perf: stage methods (share of all samples, with callees; samples inside libc's malloc"
    say "   and free lose their callers, as libc keeps no frame pointers)"
    perf report -i "$dir/perf.data" --children -g none --percent-limit 0.5 --stdio 2>/dev/null |
        grep -E '^ +[0-9]' | grep -E '\] (main|LineMerge::[A-Za-z]+|Line::[A-Za-z]+)$' | head -30 | tee -a "$results"
    say ""
    say "== perf: hot functions (self share)"
    perf report -i "$dir/perf.data" --no-children -g none --percent-limit 0.5 --stdio 2>/dev/null |
        grep -E '^ +[0-9]' | head -40 | tee -a "$results"
    say ""

    # The quarter again with a DWARF call graph, which also unwinds through
    # libc, for the callers of malloc and free.
    read -r qx qy < <(quarter_grid "$roads_base" "$target")
    tile roads-quarter "$qx" "$qy" "$data/roads"
    roads_config "$work/roads-quarter.ini" "$work/roads-quarter/roads"
    rm -rf "$dir/out"
    mkdir -p "$dir/out"
    (cd "$dir/out" && perf record -F 99 --call-graph dwarf,8192 -o "$dir/perf-dwarf.data" "$prof/wayforge" \
        "$work/roads-quarter.ini" 7 >"$dir/console-quarter.txt")
    say "== perf: roads quarter, stages and the callers of malloc and free"
    perf script -i "$dir/perf-dwarf.data" -F ip,sym,dso 2>/dev/null | awk -f "$root/bench/perf_stages.awk" | tee -a "$results"
    say ""
}

case "$part" in
whole) whole_part ;;
cases) cases_part ;;
profile) profile_part ;;
all)
    whole_part
    cases_part
    ;;
esac
echo "Results in $results"
