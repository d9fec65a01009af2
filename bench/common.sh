# Shared by the benchmark scripts (sourced): logging, missing tools, ports,
# stopping processes and a private nginx on loopback.

log() { echo "[bench] $*" >&2; }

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

# install_missing COMMAND:PACKAGE ...: installs the packages whose command is missing.
install_missing() {
  local missing=() pair cmd pkg
  for pair in "$@"; do
    cmd="${pair%%:*}" pkg="${pair#*:}"
    command -v "$cmd" >/dev/null && continue
    [ "$cmd" = nginx ] && [ -x /usr/sbin/nginx ] && continue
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
