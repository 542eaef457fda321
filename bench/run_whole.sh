#!/usr/bin/env bash
# The whole-run benchmark of wayforge on country-sized input.
#
#   bench/run_whole.sh [all|whole|country|cases|ten|profile]
#
# whole    tiles the real road set tests/data/osm-harrisburg-2015 to about
#          1.1 million lines and to a quarter of that, runs operation 7 on
#          both and operation 15 on the whole, and operation 7 on the
#          NAVTEQ-style links with their connection and restriction tables
#          tiled to the same size; every run once on all cores and once on
#          one (taskset -c 0). Each run prints the wall time of every stage,
#          the total, the peak memory and the time of GDAL's ogr2ogr copy of
#          the same input shapefile, taken just before it, with the ratio.
# country  the shapes a country has and a tiled city lacks: the same tiled
#          roads with 2,000 long roads of 201 points added (add_long_roads),
#          each edge to edge across the whole extent in its own direction,
#          given as 10 pieces that the merging joins into one; four in five
#          share vertices with the roads they pass, every fifth only crosses
#          them, as a bridge. Operation 7 on it and on the tiled roads alone,
#          in rounds, on all cores and on one.
# cases    the hard cases: one road of a million points against the same
#          points cut into 100,000 roads of 10 points; 8,000 roads meeting
#          at one point against 8,000 roads meeting in pairs; one road that
#          passes the same 3 points 2,000 times; 100,000 roads of 3 points
#          that cross each other everywhere without sharing a vertex against
#          100,000 roads of 100 m in the same square; a road of a million
#          points 7 cm apart zigzagging by a metre, its ends inside the data
#          extent and at its edge, each against the same points cut into
#          roads of 10 points. Each is capped at BENCH_CASE_TIMEOUT seconds
#          (600) and reported as not finishing.
# ten      the tiled roads at about 10 million lines against about a million,
#          operation 7 on all cores, in rounds; the time may grow with the
#          number of lines (about tenfold, the exact ratio of the two grids
#          of copies). The tiles take some 5 GB of disk in the work folder
#          and the output of a run about 18 GB more, which the part checks
#          for before it starts.
# all      whole, country, then cases (the default; `make bench-run`).
# profile  perf record -g of the whole operation 7 run, on a build with
#          frame pointers, and the report of stages and hot functions; then
#          the quarter with a DWARF call graph for the callers of malloc.
#
# Every part ends with its targets, each printed as met or NOT met; a run
# stopped by its timeout or by running out of memory counts as NOT met, and
# the line says which. The runs of country, cases and ten are capped at
# BENCH_MEMORY_CAP GB (default 8) of address space with prlimit --as, the
# ten runs at BENCH_TEN_MEMORY_CAP GB (default 12), above their target of
# 10 GB, as the address space of a run on 8 cores lies some 0.7 GB above its
# resident memory (thread stacks and allocator arenas); the country runs
# stop after BENCH_CASE_TIMEOUT seconds, the ten runs after
# BENCH_TEN_TIMEOUT seconds (default 1800).
#
# BENCH_SCALE (default 1) scales every size, e.g. BENCH_SCALE=0.05 for a
# quick run. BENCH_REPEAT (default 3) is how often each run of whole,
# country and ten is made (in whole each time after its own copy), in rounds
# of one run of every set of the part: the figures are those of the run with
# the median time, the copy time the median of the copies, since single runs
# on a shared machine vary by a fifth and more. Work files go to
# $BENCH_BUILD/bench-work (default build-bench/bench-work), which .gitignore
# covers.
#
# BENCH_START says how every run of whole, country and ten starts. This
# virtual machine hands the memory a process freed back to its host within
# seconds, and a page taken again after that costs a fault on the host: 1.45 s
# per gigabyte of large heap pages, 3.3 s for the small pages of the file
# cache, against 0.06 s for pages still at hand. A run finds a pool of a few
# hundred megabytes still at hand whatever it waits, since free memory in
# pieces smaller than the blocks handed back stays; that covers much of what
# the quarter touches and little of the whole's 3.1 GB (heap and output), so
# it makes the larger run slower for a reason that is not its work.
#   warm (the default): each timed run comes straight after an untimed run
#        of the same set and writes over its output, so that every run
#        finds the memory it needs at hand, as on a machine that keeps its
#        freed memory (and as when a user runs the tool again into the same
#        folder);
#   cold: each run starts BENCH_SETTLE seconds (default 15) after its copy
#        (or after the run before it where there is no copy), with the free
#        memory compacted first where that is allowed (as root), so that as
#        little as the machine allows is at hand.
set -euo pipefail

part=${1:-all}
case "$part" in all | whole | country | cases | ten | profile) ;; *)
    echo "Usage: $0 [all|whole|country|cases|ten|profile]" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
scale=${BENCH_SCALE:-1}
case_timeout=${BENCH_CASE_TIMEOUT:-600}
ten_timeout=${BENCH_TEN_TIMEOUT:-1800}
memory_cap=${BENCH_MEMORY_CAP:-8}
ten_memory_cap=${BENCH_TEN_MEMORY_CAP:-12}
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
cmake --build "$build" -j "$jobs" --target wayforge tile_roads add_long_roads make_cases stage_clock >/dev/null
wayforge=$build/wayforge
tools=$build/bench

say "Wayforge whole-run benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), BENCH_SCALE=$scale"
say "Machine: $(nproc --all) cores ($(nproc) in this process's affinity), $(awk '/MemTotal/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
say "Load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$start" = warm ]; then
    say "Runs in rounds (whole, country, ten): each straight after an untimed run of the same set, over its output."
elif [ -w "$compaction" ]; then
    say "Runs in rounds (whole, country, ten): each ${settle} s after its copy or the run before, with the free memory compacted."
else
    say "Runs in rounds (whole, country, ten): each ${settle} s after its copy or the run before; free memory is not compacted (not root)."
fi
say ""

# copy_grid BASE TARGET: the copy grid NX NY, as near a square as it comes,
# of a set of about TARGET lines tiled from one of BASE lines.
copy_grid() {
    awk -v base="$1" -v target="$2" 'BEGIN {
        q = target / base; if (q < 1) q = 1
        nx = int(sqrt(q) + 0.5); if (nx < 1) nx = 1
        ny = int(q / nx + 0.5); if (ny < 1) ny = 1
        print nx, ny }'
}

# The copy grid of a set: the quarter's NX and NY for a set of BASE lines
# and a whole of TARGET lines; the whole uses twice both.
quarter_grid() { copy_grid "$1" "$(awk -v t="$2" 'BEGIN { print t / 4 }')"; }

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

# One line per run of the part at hand for its summary, in
# $work/summary-PART.txt: key label lines total copy peak_kb status stop
# cpu, the stop saying why a run did not finish (empty when it did) and the
# cpu being the run's user and system time.
summary=

# attempt KEY CONFIG OPERATION CORES INPUT_SHP TIMEOUT CAP N [START]: the Nth
#   copy and run of KEY. CORES is "all" or "one" (taskset -c 0). INPUT_SHP
#   is copied with ogr2ogr first, under the same affinity, unless it is "-".
#   TIMEOUT (seconds) and CAP (GB of address space, prlimit --as) may be
#   empty. START is "warm" or "cold" as in BENCH_START, or empty for a run
#   right after the copy. The first attempt starts the run's folder afresh.
#   A set that does not finish is not run again: an untimed warm-up run that
#   does not finish stands for the attempt, and every later attempt repeats
#   the stopped one.
attempt() {
    local key=$1 config=$2 operation=$3 cores=$4 input=$5 limit=$6 cap=$7 n=$8 how=${9:-}
    local dir=$work/run-$key
    if [ "$n" = 1 ]; then
        rm -rf "$dir"
        mkdir -p "$dir"
    elif [ "$(value "$dir/run-$((n - 1)).sum" status)" != 0 ]; then
        local file
        for file in "$dir"/*-$((n - 1)).*; do cp "$file" "${file%-*}-$n.${file##*.}"; done
        touch "$dir/repeated-$n.mark"
        return
    fi
    local pin=()
    [ "$cores" = one ] && pin=(taskset -c 0)
    local stop=()
    [ -n "$limit" ] && stop=(timeout -k 10 "$limit")
    [ -n "$cap" ] && stop+=(prlimit --as="$(awk -v gb="$cap" 'BEGIN { printf "%.0f", gb * 1073741824 }')" --)

    local copy=0
    if [ "$input" != - ]; then
        mkdir -p "$dir/copy"
        "$tools/stage_clock" -s "$dir/copy-$n.sum" -- "${pin[@]}" ogr2ogr -f "ESRI Shapefile" "$dir/copy/copy.shp" "$input" >/dev/null
        copy=$(value "$dir/copy-$n.sum" total_s)
        rm -rf "$dir/copy"
    fi
    echo "$copy" >"$dir/copy-$n.time"
    mkdir -p "$dir/out"
    local clock=("$tools/stage_clock" -l "$dir/console-$n.txt" -s "$dir/run-$n.sum" -C "$dir/out" --
        "${pin[@]}" "${stop[@]}" "$wayforge" "$config" "$operation")
    set +e
    local timed=yes
    case "$how" in
    warm)
        "${clock[@]}" >"$dir/stages-$n.txt" 2>"$dir/errors-$n.txt"
        [ "$(value "$dir/run-$n.sum" status)" = 0 ] || timed=no
        ;;
    cold) settle_memory "$settle" ;;
    esac
    [ "$timed" = yes ] && "${clock[@]}" >"$dir/stages-$n.txt" 2>"$dir/errors-$n.txt"
    set -e
    rm -rf "$dir/out"
}

# stop_reason DIR N TIMEOUT CAP: why attempt N in DIR ended without
#   finishing; nothing when it finished. A run under a cap that runs out of
#   address space ends on a failed allocation.
stop_reason() {
    local dir=$1 n=$2 limit=$3 cap=$4 status total
    status=$(value "$dir/run-$n.sum" status)
    total=$(value "$dir/run-$n.sum" total_s)
    if [ "$status" = 0 ]; then return; fi
    if [ -n "$limit" ] && { [ "$status" = 124 ] ||
        { [ "$status" = 137 ] && awk -v t="$total" -v l="$limit" 'BEGIN { exit !(t >= l) }'; }; }; then
        echo "stopped by the timeout of $limit s"
    elif grep -qE 'bad_alloc|Cannot allocate memory|Resource temporarily unavailable' \
        "$dir/errors-$n.txt" "$dir/console-$n.txt" 2>/dev/null; then
        echo "ran out of memory${cap:+ under the cap of $cap GB}"
    elif [ "$status" = 137 ]; then
        echo "killed (exit status 137), most likely for want of memory"
    else
        echo "failed with exit status $status"
    fi
}

# report KEY LABEL OPERATION CORES LINES INPUT_SHP TIMEOUT CAP TIMES: the
#   stage table of the attempt with the median time, with the median of the
#   copies, and the run's line in the summary. A set of which an attempt did
#   not finish says why.
report() {
    local key=$1 label=$2 operation=$3 cores=$4 lines=$5 input=$6 limit=$7 cap=$8 times=$9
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
    local made
    made=$(for n in $(seq "$times"); do [ -f "$dir/repeated-$n.mark" ] || echo "$n"; done | wc -l)
    if [ "$made" -lt "$times" ]; then
        say "  not run again after run $made of $times did not finish"
    elif [ "$times" -gt 1 ]; then
        say "  $times runs: $(printf '%s s, ' "${totals[@]}" | sed 's/, $//'); the median run is shown"
    fi
    local total cpu peak status why=""
    total=$(value "$dir/run-$chosen.sum" total_s)
    cpu=$(value "$dir/run-$chosen.sum" cpu_s)
    peak=$(value "$dir/run-$chosen.sum" peak_kb)
    status=$(value "$dir/run-$chosen.sum" status)
    for n in $(seq "$times"); do
        why=$(stop_reason "$dir" "$n" "$limit" "$cap")
        if [ -n "$why" ]; then break; fi
    done
    if [ -n "$why" ]; then say "  did not finish: $why"; fi
    if [ "$lines" -ge 1000 ]; then
        awk -v peak="$peak" -v lines="$lines" 'BEGIN { printf "  %-48s %9.0f bytes\n", "peak memory per input line", peak * 1024 / lines }' | tee -a "$results"
    fi
    if [ "$input" != - ]; then
        local label_copy="ogr2ogr copy of the input shapefile"
        [ "$times" -gt 1 ] && label_copy="ogr2ogr copy of the input (median)"
        awk -v copy="$copy" -v total="$total" -v text="$label_copy" 'BEGIN { printf "  %-48s %9.2f s   ratio %.1f\n", text, copy, total / copy }' | tee -a "$results"
    fi
    say ""
    echo "$key|$label|$lines|$total|$copy|$peak|$status|$why|$cpu" >>"$summary"
}

# run KEY LABEL CONFIG OPERATION CORES LINES INPUT_SHP [TIMEOUT [CAP [TIMES]]]:
#   TIMES attempts (default 1) of one set in a row, then its report.
run() {
    local times=${10:-1} n
    for n in $(seq "$times"); do attempt "$1" "$3" "$4" "$5" "$7" "${8:-}" "${9:-}" "$n"; done
    report "$1" "$2" "$4" "$5" "$6" "$7" "${8:-}" "${9:-}" "$times"
}

# rounds SETS CORES...: on each of CORES ("all", "one") in turn, BENCH_REPEAT
#   rounds of one attempt of every set, each started as BENCH_START says,
#   then the report of every set. The rounds make a slower spell of a shared
#   machine fall on all sets alike instead of on one of them, so that their
#   ratios stay fair. SETS holds one set per line:
#     key stem|label|configuration|operation|lines|input|timeout|cap
#   with the input "-" for no copy and the timeout and the cap empty for
#   none; a run's key is its stem and its cores (whole7-all).
rounds() {
    local sets=$1 cores n key label config operation lines input limit cap
    shift
    for cores in "$@"; do
        for n in $(seq "$repeat"); do
            echo "  $([ "$cores" = one ] && echo "one core" || echo "all cores"): round $n of $repeat" >&2
            while IFS='|' read -r key label config operation lines input limit cap; do
                attempt "$key-$cores" "$config" "$operation" "$cores" "$input" "$limit" "$cap" "$n" "$start" </dev/null
            done <<<"$sets"
        done
        while IFS='|' read -r key label config operation lines input limit cap; do
            report "$key-$cores" "$label" "$operation" "$cores" "$lines" "$input" "$limit" "$cap" "$repeat"
        done <<<"$sets"
    done
}

# The summary of the part's runs, with the ratio to the ogr2ogr copy where
# the run has one.
summary_table() {
    awk -F'|' '{
        copy = $5 > 0 ? sprintf("  copy %6.1f s  ratio %5.1f", $5, $4 / $5) : ""
        printf "  %-20s %-30s %9d lines %9.1f s%s  peak %7.0f MB  %5.0f B/line%s\n",
            $1, $2, $3, $4, copy, $6 / 1024, $6 * 1024 / $3, ($8 != "" ? "  " $8 : "") }' "$summary" | tee -a "$results"
}

field() { awk -F'|' -v key="$1" -v n="$2" '$1 == key {print $n}' "$summary"; }

check() { # check TEXT VALUE LIMIT: prints the line and met / not met
    awk -v text="$1" -v v="$2" -v limit="$3" 'BEGIN {
        printf "  %-62s %8.2f (at most %s): %s\n", text, v, limit, (v != "" && v <= limit) ? "met" : "NOT met" }' | tee -a "$results"
}

# stopped KEY...: the label of the first of the runs that did not finish
#   and why ("case crossing ran out of memory under the cap of 8 GB");
#   nothing when all finished.
stopped() {
    local key
    for key in "$@"; do
        if [ -n "$(field "$key" 8)" ]; then
            echo "$(field "$key" 2) $(field "$key" 8)"
            return
        fi
    done
}

not_met() { # not_met TEXT WHY: a target that a run stopped short of
    printf '  %-62s %s: NOT met\n' "$1" "$2" | tee -a "$results"
}

# check_ratio TEXT COLUMN A B LIMIT: checks the summary's column COLUMN (4
#   the time, 6 the peak) of run A over that of run B.
check_ratio() {
    local why
    why=$(stopped "$3" "$4")
    if [ -n "$why" ]; then
        not_met "$1" "$why"
        return
    fi
    check "$1" "$(awk -v a="$(field "$3" "$2")" -v b="$(field "$4" "$2")" 'BEGIN { print a / b }')" "$5"
}

# check_copy TEXT KEY LIMIT: checks the time of run KEY over its copy's.
check_copy() {
    local why
    why=$(stopped "$2")
    if [ -n "$why" ]; then
        not_met "$1" "$why"
        return
    fi
    check "$1" "$(awk -v t="$(field "$2" 4)" -v c="$(field "$2" 5)" 'BEGIN { print t / c }')" "$3"
}

# check_peak TEXT KEY LIMIT MB|GB: checks the peak of run KEY.
check_peak() {
    local why
    why=$(stopped "$2")
    if [ -n "$why" ]; then
        not_met "$1" "$why"
        return
    fi
    check "$1" "$(awk -v p="$(field "$2" 6)" -v unit="$4" 'BEGIN { print p / (unit == "GB" ? 1048576 : 1024) }')" "$3"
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

    # The sets, in rounds (see rounds), each run started as BENCH_START says.
    local sets="quarter7|roads quarter|$work/roads-quarter.ini|7|$quarter_lines|$work/roads-quarter/roads.shp||
whole7|roads whole|$work/roads-whole.ini|7|$whole_lines|$work/roads-whole/roads.shp||
whole15|roads whole, Polish output|$work/roads-whole.ini|15|$whole_lines|$work/roads-whole/roads.shp||
links7|NAVTEQ-style links whole|$work/links-whole.ini|7|$links_lines|$work/links-whole/links.shp||"
    rounds "$sets" all one

    say "== Summary (ratios to the ogr2ogr copy in the same run)"
    summary_table
    say ""
    say "== Targets"
    local cores cores_label limit
    for cores in all one; do
        cores_label=$([ $cores = all ] && echo "all cores" || echo "one core")
        limit=$([ $cores = all ] && echo 4 || echo 10)
        check_copy "op 7 whole, $cores_label: time / copy" "whole7-$cores" "$limit"
        check_peak "op 7 whole, $cores_label: peak GB" "whole7-$cores" 1.5 GB
        check_ratio "op 7 quarter to whole, $cores_label: time ratio" 4 "whole7-$cores" "quarter7-$cores" 4.5
        check_copy "NAVTEQ-style op 7, $cores_label: time / copy" "links7-$cores" "$limit"
        check_peak "NAVTEQ-style op 7, $cores_label: peak GB" "links7-$cores" 1.5 GB
    done
    say ""
}

# add_long_roads NAME TILED ROADS MARK: the tiled set TILED (a table path)
#   with ROADS long roads added, into $work/NAME unless it is there already;
#   MARK names the tiling it was made from.
add_long_roads() {
    local name=$1 tiled=$2 roads=$3 mark=$4
    local dir=$work/$name
    if [ -f "$dir/.done-$mark-$roads" ]; then return; fi
    rm -rf "$dir"
    mkdir -p "$dir"
    "$tools/add_long_roads" "$tiled" "$dir/roads" "$roads" >"$dir/add.log"
    touch "$dir/.done-$mark-$roads"
}

country_part() {
    local target roads_base qx qy wx wy
    target=$(awk -v s="$scale" 'BEGIN { printf "%d", 1100000 * s }')
    roads_base=$(record_count "$data/roads.shp")
    read -r qx qy < <(quarter_grid "$roads_base" "$target")
    wx=$((qx * 2))
    wy=$((qy * 2))
    tile roads-whole "$wx" "$wy" "$data/roads"
    local long_roads
    long_roads=$(awk -v s="$scale" 'BEGIN { n = int(2000 * s + 0.5); print (n < 1 ? 1 : n) }')
    add_long_roads country "$work/roads-whole/roads" "$long_roads" "${wx}x${wy}"

    local whole_lines country_lines
    whole_lines=$((roads_base * wx * wy))
    country_lines=$(record_count "$work/country/roads.shp")
    say "Input: osm-harrisburg-2015 roads ($roads_base) tiled ${wx}x${wy} = $whole_lines lines, alone and with"
    say "       $long_roads long roads of 201 points across the whole extent, in 10 pieces each: $country_lines lines."
    sed 's#^.*/roads: ##; s#^#       #' "$work/country/add.log" | tee -a "$results"
    say "Each run capped at $case_timeout s and $memory_cap GB of address space."
    say ""

    roads_config "$work/roads-whole.ini" "$work/roads-whole/roads"
    roads_config "$work/country.ini" "$work/country/roads"
    local sets="city7|roads whole|$work/roads-whole.ini|7|$whole_lines|-|$case_timeout|$memory_cap
country7|roads whole and long roads|$work/country.ini|7|$country_lines|-|$case_timeout|$memory_cap"
    rounds "$sets" all one

    say "== Summary"
    summary_table
    say ""
    say "== Country targets"
    local cores cores_label
    for cores in all one; do
        cores_label=$([ $cores = all ] && echo "all cores" || echo "one core")
        check_ratio "op 7 with long roads / without, $cores_label: time" 4 "country7-$cores" "city7-$cores" 1.25
        check_ratio "op 7 with long roads / without, $cores_label: peak" 6 "country7-$cores" "city7-$cores" 1.25
    done
    say ""
}

cases_part() {
    local dir=$work/cases
    rm -rf "$dir"
    mkdir -p "$dir"
    say "== Hard cases (operation 7, all cores, each capped at $case_timeout s and $memory_cap GB of address space)"
    "$tools/make_cases" "$dir" "$scale" | sed 's#^.*/#  #' | tee -a "$results"
    say ""
    local name lines
    for name in long_one long_cut star pairs loop crossing short zigzag_in zigzag_in_cut zigzag_edge zigzag_edge_cut; do
        cases_config "$dir/$name.ini" "$dir/$name"
        lines=$(record_count "$dir/$name.shp")
        run "case-$name" "case $name" "$dir/$name.ini" 7 all "$lines" - "$case_timeout" "$memory_cap"
    done
    say "== Hard-case targets"
    check_ratio "one long road / the same points as roads of 10 points" 4 case-long_one case-long_cut 2
    check_ratio "roads meeting at one point / meeting in pairs: time" 4 case-star case-pairs 10
    check_peak "roads meeting at one point: peak MB" case-star 200 MB
    check_ratio "roads crossing between vertices / short roads: time" 4 case-crossing case-short 3
    check_peak "roads crossing between vertices: peak GB" case-crossing 1 GB
    check_ratio "zigzag road, ends inside / cut in roads of 10 points" 4 case-zigzag_in case-zigzag_in_cut 2
    check_ratio "zigzag road, ends at the edge / cut in roads of 10 points" 4 case-zigzag_edge case-zigzag_edge_cut 2
    local why
    why=$(stopped case-loop)
    if [ -z "$why" ]; then
        say "  one road passing 3 points again and again: $(field case-loop 4) s"
    else
        say "  one road passing 3 points again and again: $why"
    fi
    say ""
}

ten_part() {
    local roads_base one_target ten_target ox oy tx ty
    roads_base=$(record_count "$data/roads.shp")
    one_target=$(awk -v s="$scale" 'BEGIN { printf "%d", 1000000 * s }')
    ten_target=$(awk -v s="$scale" 'BEGIN { printf "%d", 10000000 * s }')
    read -r ox oy < <(copy_grid "$roads_base" "$one_target")
    read -r tx ty < <(copy_grid "$roads_base" "$ten_target")
    local one_lines ten_lines
    one_lines=$((roads_base * ox * oy))
    ten_lines=$((roads_base * tx * ty))

    # The tiles take the tables' size once per copy, and the output of a run
    # about four times the size of its input.
    local copy_kb need free
    copy_kb=$(du -ck "$data"/roads.shp "$data"/roads.shx "$data"/roads.dbf | tail -1 | cut -f1)
    need=$((copy_kb * tx * ty * 4))
    [ -f "$work/roads-million/.done-${ox}x${oy}" ] || need=$((need + copy_kb * ox * oy))
    [ -f "$work/roads-ten-million/.done-${tx}x${ty}" ] || need=$((need + copy_kb * tx * ty))
    free=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
    if [ "$free" -lt "$need" ]; then
        say "The ten part needs about $((need / 1048576 + 1)) GB of disk in $work; $((free / 1048576)) GB are free."
        return 1
    fi
    tile roads-million "$ox" "$oy" "$data/roads"
    tile roads-ten-million "$tx" "$ty" "$data/roads"
    say "Input: osm-harrisburg-2015 roads ($roads_base) tiled ${ox}x${oy} = $one_lines and ${tx}x${ty} = $ten_lines lines."
    say "Each run capped at $ten_timeout s and $ten_memory_cap GB of address space."
    say ""

    roads_config "$work/roads-million.ini" "$work/roads-million/roads"
    roads_config "$work/roads-ten-million.ini" "$work/roads-ten-million/roads"
    local sets="million7|roads, a million|$work/roads-million.ini|7|$one_lines|-|$ten_timeout|$ten_memory_cap
ten7|roads, ten million|$work/roads-ten-million.ini|7|$ten_lines|-|$ten_timeout|$ten_memory_cap"
    rounds "$sets" all

    say "== Summary"
    summary_table
    say ""
    say "== Ten-million targets"
    # The time may grow with the lines, which are about ten times as many.
    local line_ratio
    line_ratio=$(awk -v t="$ten_lines" -v o="$one_lines" 'BEGIN { printf "%.2f", t / o }')
    check_ratio "op 7 ten million / a million lines, all cores: time" 4 ten7-all million7-all "$line_ratio"
    # The CPU time beside it: when the wall time grows faster than the work,
    # the difference is time spent waiting, mostly on reading back input the
    # output has pushed out of the page cache.
    if [ -z "$(stopped ten7-all million7-all)" ]; then
        awk -v a="$(field ten7-all 9)" -v b="$(field million7-all 9)" 'BEGIN {
            printf "  %-62s %8.2f (for comparison)\n", "op 7 ten million / a million lines, all cores: CPU time", a / b }' |
            tee -a "$results"
    fi
    check_peak "op 7 ten million lines, all cores: peak GB" ten7-all 10 GB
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

parts=$part
[ "$part" = all ] && parts="whole country cases"
for part in $parts; do
    summary=$work/summary-$part.txt
    : >"$summary"
    "${part}_part"
done
echo "Results in $results"
