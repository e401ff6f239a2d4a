# shellcheck shell=bash
# A Debian 12 booted under systemd-nspawn, for checks that need the real systemd. Sourced by
# scripts/package; runs as root. The root file system is made once with debootstrap and kept in
# $LOBBY_CONTAINER_CACHE (default ~/.cache/quorbel-lobby); each boot runs on a throwaway copy of
# it (--ephemeral) with a network of its own (loopback only), so fixed ports are free there.
#
#   container_root PACKAGES...   sets container_dir to the cached root, made or brought up to
#                                date with PACKAGES (dependency strings, as in a Depends field)
#   container_boot ROOT SHARED   boots it; SHARED on the host is /check inside
#   in_box COMMAND...            runs COMMAND inside, as root, with the container's environment
#   container_stop               powers it off (and ends it when it does not go)
#
# The host need not run systemd: machined is not used, commands enter the container's
# namespaces with nsenter.

container_cache=${LOBBY_CONTAINER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorbel-lobby}
container_dir=""
container_pid=""
container_leader=""

# The Debian mirror the host's apt uses, else Debian's own.
debian_mirror() {
  if [ -n "${LOBBY_DEBIAN_MIRROR:-}" ]; then
    echo "$LOBBY_DEBIAN_MIRROR"
    return
  fi
  local uri
  uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
    2>/dev/null | sed -n -e 's/^URIs:[[:space:]]*//p' -e 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?//p' |
    tr ' ' '\n' | grep -E '^https?://[^ ]*/debian/?$' | head -n 1 || true)
  echo "${uri:-http://deb.debian.org/debian}"
}

container_root() {
  local root=$container_cache/bookworm
  if [ ! -e "$root/.complete" ]; then
    rm -rf "$root" "$root.part"
    mkdir -p "$container_cache"
    say "making the container's Debian 12 with debootstrap (once; kept in $root)"
    debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,python3-minimal \
      bookworm "$root.part" "$(debian_mirror)" >"$container_cache/debootstrap.log" 2>&1 ||
      fail "debootstrap failed: $(tail -n 20 "$container_cache/debootstrap.log")"
    touch "$root.part/.complete"
    mv "$root.part" "$root"
  fi
  # The packages' dependencies go into the cached root, so that installing the packages in a
  # boot needs no network.
  local wanted
  wanted=$(printf '%s\n' "$@" | sort -u)
  if [ "$wanted" != "$(cat "$root/.satisfied" 2>/dev/null)" ]; then
    local dep
    while read -r dep; do
      # shellcheck disable=SC2046 # no option or one
      systemd-nspawn -q -D "$root" --register=no $(host_scope) --pipe \
        sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get satisfy -y -qq \
          --no-install-recommends "$1" && apt-get clean' sh "$dep" >"$container_cache/satisfy.log" 2>&1 ||
        fail "cannot install into the container: $dep: $(tail -n 20 "$container_cache/satisfy.log")"
    done <<<"$wanted"
    echo "$wanted" >"$root/.satisfied"
  fi
  # shellcheck disable=SC2034 # read by the script that sources this
  container_dir=$root
}

# Without systemd on the host nspawn cannot make a scope unit: it stays in the caller's cgroup.
host_scope() {
  if [ ! -d /run/systemd/system ]; then echo --keep-unit; fi
}

container_boot() {
  local root=$1 shared=$2
  local log=$shared/../container.log
  # shellcheck disable=SC2046 # no option or one
  systemd-nspawn -q -D "$root" --ephemeral --register=no $(host_scope) --boot --private-network \
    --machine="quorbel-check-$$" --bind="$shared:/check" >"$log" 2>&1 </dev/null &
  container_pid=$!
  # nspawn copies the root first, then starts systemd as its child.
  local tries=600
  while [ -z "$container_leader" ]; do
    kill -0 "$container_pid" 2>/dev/null || fail "the container did not start: $(tail -n 20 "$log")"
    container_leader=$(pgrep -P "$container_pid" -x systemd || true)
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "the container did not start within a minute: $(tail -n 20 "$log")"
    [ -n "$container_leader" ] || sleep 0.1
  done
  # Until systemd has its own socket, systemctl answers nothing.
  local state=""
  tries=600
  while [ -z "$state" ] && [ "$tries" -gt 0 ]; do
    state=$(timeout 120 nsenter -t "$container_leader" -m -u -i -n -p -C -- \
      env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin systemctl is-system-running --wait 2>/dev/null || true)
    tries=$((tries - 1))
    [ -n "$state" ] || sleep 0.1
  done
  case "$state" in
  running | degraded) say "the container runs systemd ($state)" ;;
  *) fail "the container's systemd did not come up ($state): $(tail -n 20 "$log")" ;;
  esac
}

in_box() {
  nsenter -t "$container_leader" -m -u -i -n -p -C -- \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 SYSTEMD_PAGER= "$@"
}

container_stop() {
  [ -n "$container_pid" ] || return 0
  if [ -n "$container_leader" ]; then
    timeout 30 nsenter -t "$container_leader" -m -u -i -n -p -C -- /bin/systemctl poweroff \
      >/dev/null 2>&1 || true
  fi
  local tries=300
  while kill -0 "$container_pid" 2>/dev/null && [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
  done
  # SIGTERM makes nspawn shut the container down and drop its copy of the root.
  kill "$container_pid" 2>/dev/null || true
  wait "$container_pid" 2>/dev/null || true
  container_pid=""
  container_leader=""
}
