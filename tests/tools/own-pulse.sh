#!/bin/bash
# Runs a command beside a PulseAudio test daemon of its own, stopped by its process id when the
# command ends. The program tests run this way: the bridge chooses a USB-looking input by
# itself, and on the daemon the whole test run shares it would choose the microphone another
# test is loading and unloading, and could lose it in the middle of its start.
services_pids=()
# shellcheck source=../../scripts/services/pulseaudio.sh
source "$(dirname "$0")/../../scripts/services/pulseaudio.sh" >/dev/null || exit 1
daemon_dir=${PULSE_SERVER#unix:}
daemon_dir=${daemon_dir%/native}
"$@"
status=$?
kill "${services_pids[@]}" 2>/dev/null
wait "${services_pids[@]}" 2>/dev/null
rm -rf "$daemon_dir"
exit "$status"
