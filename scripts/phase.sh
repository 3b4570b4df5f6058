# Sourced by the build and test scripts: `phase NAME` marks the start of a phase (and so the end
# of the one before) in $ZV_PHASE_LOG when that is set; scripts/ci-timing.sh reads the marks.
phase() {
    if [ -n "${ZV_PHASE_LOG:-}" ]; then
        echo "$(date +%s.%N) $*" >>"$ZV_PHASE_LOG"
    fi
}
