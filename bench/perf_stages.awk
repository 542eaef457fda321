# Reads `perf script -F ip,sym,dso` of a run recorded with a DWARF call graph
# and prints, per stage method (the outermost LineMerge:: frame of a
# sample), its share of all samples and the share spent in libc's malloc and
# free under it, then the wayforge functions that call malloc and free most.
BEGIN { RS = ""; FS = "\n" }
{
    total++
    inAllocator = ($1 ~ /(_int_malloc|malloc_consolidate|unlink_chunk|_int_free|cfree| malloc |sysmalloc|tcache|__libc_calloc|realloc)/)
    stage = "(outside the stages)"
    caller = ""
    for (i = 1; i <= NF; i++) {
        if (caller == "" && $i ~ /\/wayforge\)/) caller = $i
        if ($i ~ /LineMerge::[A-Za-z]+/) {
            match($i, /LineMerge::[A-Za-z]+/)
            stage = substr($i, RSTART, RLENGTH)
        }
    }
    samples[stage]++
    if (inAllocator) {
        allocator++
        allocatorIn[stage]++
        sub(/^[ \t]*[0-9a-f]+ /, "", caller)
        sub(/ \([^(]*\)$/, "", caller)
        if (caller == "") caller = "(no wayforge frame)"
        callers[caller]++
    }
}
END {
    if (total == 0) exit
    printf "  %d samples; malloc and free %.1f %% of all\n", total, 100 * allocator / total
    printf "    share   in malloc  stage method\n"
    for (s in samples)
        if (samples[s] / total >= 0.005)
            printf "  %7.1f %%  %7.1f %%  %s\n", 100 * samples[s] / total, 100 * allocatorIn[s] / total, s | "sort -rn"
    close("sort -rn")
    printf "  callers of malloc and free (share of all samples)\n"
    for (c in callers)
        if (callers[c] / total >= 0.005) printf "  %7.1f %%  %s\n", 100 * callers[c] / total, c | "sort -rn"
    close("sort -rn")
}
