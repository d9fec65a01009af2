# Shared by the benchmark scripts (sourced): logging, result lines, missing
# tools, ports, stopping processes and a private nginx on loopback.

log() { echo "[bench] $*" >&2; }

# result NAME OURS REF UNIT TARGET: prints the machine-readable line that
# bench/all.sh collects,
#   RESULT NAME ours=OURS ref=REF unit=UNIT target=TARGET met=yes|no|-
# REF is "-" when there is no reference. TARGET (no spaces) is checked here:
#   "<=1.2x", ">=0.9x"  ours / ref        ">=90%"  100 x ours / ref
#   "<=ref+50"          ours - ref        "<10", "<=64MiB"  ours itself
#   "-"                 no target (met=-)
result() {
  local met
  met="$(result_met "$2" "$3" "$5")"
  echo "RESULT $1 ours=$2 ref=$3 unit=$4 target=$5 met=$met"
}
result_met() {
  awk -v o="$1" -v r="$2" -v t="$3" 'BEGIN {
    if (t == "-" || o == "" || o == "-") { print "-"; exit }
    match(t, /^(<=|>=|<|>)/)
    if (RLENGTH <= 0) { print "-"; exit }
    op = substr(t, 1, RLENGTH); rest = substr(t, RLENGTH + 1)
    if (rest ~ /^ref\+/) { if (r == "-") { print "-"; exit } v = o - r; lim = substr(rest, 5) + 0 }
    else if (rest ~ /x$/) { if (r == "-" || r + 0 == 0) { print "-"; exit } v = o / r; lim = rest + 0 }
    else if (rest ~ /%$/) { if (r == "-" || r + 0 == 0) { print "-"; exit } v = 100 * o / r; lim = rest + 0 }
    else { v = o + 0; lim = rest + 0 }
    ok = (op == "<=") ? v <= lim : (op == "<") ? v < lim : (op == ">=") ? v >= lim : v > lim
    print (ok ? "yes" : "no")
  }'
}
# result_failed NAME REASON...: a figure that could not be measured.
result_failed() {
  local name="$1"
  shift
  echo "RESULT $name failed=$*"
}

# bench_workspace NAME: a fresh folder /tmp/NAME.* in WORK; on exit the
# service (SERVICE_PID) and nginx (NGINX_PID) still running are stopped and
# the folder is removed.
bench_workspace() {
  WORK="$(mktemp -d "/tmp/$1.XXXXXX")"
  SERVICE_PID=""
  NGINX_PID=""
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
}
bench_cleanup() {
  # shellcheck disable=SC2086
  stop_pids $SERVICE_PID $NGINX_PID
  rm -rf "$WORK"
}

# install_missing COMMAND:PACKAGE ...: installs the packages whose command is
# missing, when scripts/setup.sh lists them; the others are only reported (the
# caller checks with has_tool and skips what needs them).
install_missing() {
  local missing=() pair cmd pkg
  for pair in "$@"; do
    cmd="${pair%%:*}" pkg="${pair#*:}"
    has_tool "$cmd" && continue
    if ! grep -qw -- "$pkg" "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"; then
      log "$cmd is missing and scripts/setup.sh does not list $pkg: what needs it is skipped"
      continue
    fi
    missing+=("$pkg")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    log "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

has_tool() {
  command -v "$1" >/dev/null || { [ "$1" = nginx ] && [ -x /usr/sbin/nginx ]; }
}

# settle_disk DIR: the harness's own writes on disk, and the disk's cache
# flushed, before a timed step that syncs the file system of DIR (bench/disk.py).
settle_disk() {
  python3 "$(dirname "${BASH_SOURCE[0]}")/disk.py" settle "$1"
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# stop_pids PID ...: TERM, up to 5 s each, then KILL; reaps them.
stop_pids() {
  local pid
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  for pid in "$@"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# start_nginx DIR PROBE_URL [WORKERS]: runs the `http` directives read from
# standard input on a private nginx under DIR (2 workers unless given), with
# keep-alive, until PROBE_URL answers; sets NGINX_PID. The caller stops it.
start_nginx() {
  local dir="$1" probe="$2" workers="${3:-2}" nginx
  has_tool nginx || { log "nginx is not installed"; exit 1; }
  nginx="$(command -v nginx || echo /usr/sbin/nginx)"
  mkdir -p "$dir/tmp" "$dir/logs"
  {
    cat <<NGINXCONF
daemon off;
worker_processes $workers;
pid $dir/nginx.pid;
error_log $dir/logs/error.log warn;
events { worker_connections 1024; }
http {
    keepalive_timeout 60;
    keepalive_requests 100000000;
    client_body_temp_path $dir/tmp/body;
    proxy_temp_path $dir/tmp/proxy;
    fastcgi_temp_path $dir/tmp/fastcgi;
NGINXCONF
    cat
    echo "}"
  } > "$dir/nginx.conf"
  "$nginx" -p "$dir" -c "$dir/nginx.conf" -e "$dir/logs/error.log" 2> "$dir/logs/stderr" &
  NGINX_PID=$!
  for _ in $(seq 100); do
    curl -sf -o /dev/null "$probe" && return 0
    kill -0 "$NGINX_PID" 2>/dev/null || { log "nginx failed:"; cat "$dir/logs/stderr" "$dir/logs/error.log" >&2; exit 1; }
    sleep 0.1
  done
  log "nginx did not answer $probe"
  exit 1
}
