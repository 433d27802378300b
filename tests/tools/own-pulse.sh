#!/bin/bash
# Runs a command beside a PulseAudio test daemon of its own, stopped by its process id when the
# command ends. The program tests run this way: the bridge chooses a USB-looking input by
# itself, and on the daemon the whole test run shares it would choose the microphone another
# test is loading and unloading, and could lose it in the middle of its start.
#
# The daemon's folder goes into a folder of this run's own: the starter clears folders of
# daemons that are gone, and would take one that a case starting beside this one has just made.
services_pids=()
outer_tmp=${TMPDIR:-/tmp}
own_tmp=$(mktemp -d "$outer_tmp/harlune-own-pulse.XXXXXX") || exit 1
export TMPDIR=$own_tmp
# shellcheck source=../../scripts/services/pulseaudio.sh
if ! source "$(dirname "$0")/../../scripts/services/pulseaudio.sh" >/dev/null; then
    rm -rf "$own_tmp"
    exit 1
fi
export TMPDIR=$outer_tmp
"$@"
status=$?
kill "${services_pids[@]}" 2>/dev/null
wait "${services_pids[@]}" 2>/dev/null
rm -rf "$own_tmp"
exit "$status"
