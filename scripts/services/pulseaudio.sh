# shellcheck shell=bash
# Sourced by scripts/test (or by hand, before running a test binary): starts a private PulseAudio
# daemon for the audio tests, reachable only through a Unix socket in its own runtime folder,
# with one null sink as the default output and its monitor as the default input (fixed, so the
# sources that tests load never become the default). Appends the daemon's process id to
# `services_pids` and exports what the tests need:
#   PULSE_SERVER              the daemon's socket (libpulse, pactl and paplay read it)
#   PULSE_COOKIE              a private cookie file, so no client touches the user's own
#   PULSE_CLIENTCONFIG        a client configuration that never autospawns a daemon
#   HARLUNE_TEST_PULSE=1      the marker the tests check before they use the daemon
#   HARLUNE_TEST_PULSE_SINK   the default sink's name
# Returns non-zero (failing the test run) when the daemon does not come up.

harlune_pulse_start() {
    local base="${TMPDIR:-/tmp}"
    local old pid_file
    # Folders of earlier runs whose daemon is gone are removed; a live one is left alone.
    for old in "$base"/harlune-pulse.*; do
        [ -d "$old" ] || continue
        pid_file="$old/pid"
        if [ -f "$pid_file" ] && kill -0 "$(cat "$pid_file")" 2>/dev/null; then
            continue
        fi
        rm -rf "$old"
    done

    local dir
    dir=$(mktemp -d "$base/harlune-pulse.XXXXXX") || return 1
    mkdir -p "$dir/runtime" "$dir/home" "$dir/state" || return 1
    chmod 700 "$dir/runtime"
    local sink=harlune_test_sink
    cat >"$dir/default.pa" <<PA || return 1
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=$sink rate=48000 channels=2
set-default-sink $sink
set-default-source $sink.monitor
PA
    printf 'autospawn = no\n' >"$dir/client.conf"

    # Run in the foreground of a background job, so $! is the daemon itself. Off the session
    # bus: a daemon there claims a name only one can hold, and the program tests start a second.
    env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
        PULSE_STATE_PATH="$dir/state" PULSE_RUNTIME_PATH="$dir/runtime" \
        pulseaudio -n --file="$dir/default.pa" --daemonize=no --exit-idle-time=-1 \
        --disallow-exit --use-pid-file=no --system=no --realtime=no --high-priority=no \
        --log-target=file:"$dir/pulseaudio.log" </dev/null >/dev/null 2>&1 &
    local pid=$!
    echo "$pid" >"$dir/pid"
    services_pids+=("$pid")

    export PULSE_SERVER="unix:$dir/native"
    export PULSE_COOKIE="$dir/cookie"
    export PULSE_CLIENTCONFIG="$dir/client.conf"

    local tries=0
    until pactl info >/dev/null 2>&1; do
        tries=$((tries + 1))
        if ! kill -0 "$pid" 2>/dev/null || [ "$tries" -ge 100 ]; then
            echo "pulseaudio.sh: the PulseAudio test daemon did not start; its log follows." >&2
            tail -n 30 "$dir/pulseaudio.log" >&2 2>/dev/null || true
            unset PULSE_SERVER PULSE_COOKIE PULSE_CLIENTCONFIG
            return 1
        fi
        sleep 0.1
    done

    export HARLUNE_TEST_PULSE=1
    export HARLUNE_TEST_PULSE_SINK="$sink"
    echo "pulseaudio.sh: PulseAudio test daemon $pid at $PULSE_SERVER"
}

harlune_pulse_start
