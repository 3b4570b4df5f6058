# Sourced by the build and test scripts: `phase NAME` marks the start of a phase (and so the end
# of the one before) in $ZV_PHASE_LOG when that is set; scripts/ci-timing.sh reads the marks.
phase() {
    if [ -n "${ZV_PHASE_LOG:-}" ]; then
        echo "$(date +%s.%N) $*" >>"$ZV_PHASE_LOG"
    fi
}

# How many tests ctest runs at once on `JOBS` cores: many tests wait on servers, peers and timers,
# so more tests than cores keep the cores busy — twice as many, at most four more, as each
# sanitized test holds its own memory.
test_jobs() {
    echo $((JOBS * 2 < JOBS + 4 ? JOBS * 2 : JOBS + 4))
}

# Lowers the calling shell's priority (and so its children's) to nice level $1, for work that
# should only take the cores the foreground leaves idle. Where the kernel groups each session's
# processes for scheduling (autogroup), a new session's group competes with the others as an
# equal whatever its processes' nice level: the group's own level is lowered too.
lower_priority() {
    echo "$1" >/proc/self/autogroup 2>/dev/null || true
    renice -n "$1" -p $$ >/dev/null 2>&1 || true
}
