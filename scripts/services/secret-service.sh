# shellcheck shell=bash
# Sourced by scripts/test. Starts a private D-Bus session bus and an unlocked gnome-keyring-daemon
# on it, so the credential store's test runs against a real Secret Service without touching the
# user's own keyring. Exports DBUS_SESSION_BUS_ADDRESS for the tests, appends both process ids to
# services_pids, and fails (failing the run) when either cannot start.

harlune_start_secret_service() {
  local here state out bus_address bus_pid keyring_pid
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  state="$here/build/services/secret-service"
  rm -rf "$state" && mkdir -p "$state/data" "$state/home" "$state/runtime" &&
    chmod 700 "$state/runtime" || return 1

  if ! command -v dbus-daemon >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
    echo "secret-service: dbus-daemon and gnome-keyring-daemon are needed; run scripts/setup" >&2
    return 1
  fi

  if ! out=$(dbus-daemon --session --fork --nosyslog --print-address=1 --print-pid=1); then
    echo "secret-service: the private D-Bus session bus did not start" >&2
    return 1
  fi
  bus_address=$(sed -n 1p <<<"$out")
  bus_pid=$(sed -n 2p <<<"$out")
  if [ -z "$bus_address" ] || [ -z "$bus_pid" ]; then
    echo "secret-service: dbus-daemon gave no address or process id: $out" >&2
    return 1
  fi
  services_pids+=("$bus_pid")

  # The keyring is created on first unlock with this password; it only has to be non-empty so
  # the login collection is a normal, unlocked one rather than an unencrypted one.
  printf '%s' "harlune-test-keyring" >"$state/password"
  DBUS_SESSION_BUS_ADDRESS="$bus_address" HOME="$state/home" XDG_DATA_HOME="$state/data" \
    XDG_RUNTIME_DIR="$state/runtime" \
    gnome-keyring-daemon --foreground --unlock --components=secrets \
    --control-directory="$state/runtime/keyring" \
    <"$state/password" >"$state/keyring.log" 2>&1 &
  keyring_pid=$!
  services_pids+=("$keyring_pid")

  local tries=0
  until DBUS_SESSION_BUS_ADDRESS="$bus_address" dbus-send --session --print-reply \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ "$tries" -ge 100 ] || ! kill -0 "$keyring_pid" 2>/dev/null; then
      echo "secret-service: gnome-keyring-daemon did not take org.freedesktop.secrets; its log:" >&2
      cat "$state/keyring.log" >&2
      return 1
    fi
    sleep 0.05
  done

  export DBUS_SESSION_BUS_ADDRESS="$bus_address"
  echo "secret-service: gnome-keyring-daemon (pid $keyring_pid) on $bus_address"
}

if harlune_start_secret_service; then
  unset -f harlune_start_secret_service
else
  unset -f harlune_start_secret_service
  return 1
fi
