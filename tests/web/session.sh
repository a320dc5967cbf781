# Sourced by tests/web.test.sh and bench/web_bench.sh: a web server on the loopback and the
# browser driver (driver.mjs) as a co-process, both ended by web_stop. Needs $work.
#   web_serve DIR            serves DIR on 127.0.0.1, on a free port the system picks; sets $url
#   web_drive CHROMIUM DRIVER  starts the driver
#   say COMMAND...           a driver command; its reply, less "ok", in $reply; false on an error
web_server=""
web_driver=""
url=""
reply=""

web_serve() {
  python3 -u -m http.server --bind 127.0.0.1 --directory "$1" 0 > "$work/server.log" 2>&1 &
  web_server=$!
  local port=""
  for _ in $(seq 50); do
    port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] && url=http://127.0.0.1:$port
}

web_drive() {
  coproc DRIVER { exec node "$2" "$1" 2> "$work/driver.log"; }
  web_driver=$DRIVER_PID
}

say() {
  echo "$*" >&"${DRIVER[1]}"
  if ! read -r -t 60 reply <&"${DRIVER[0]}"; then
    reply="error no reply from the driver: $(cat "$work/driver.log")"
  fi
  [[ $reply == ok* ]] || { echo "  $*: $reply"; return 1; }
  reply=${reply#ok}
  reply=${reply# }
}

web_stop() {
  if [ -n "$web_driver" ]; then
    echo quit >&"${DRIVER[1]}" 2> /dev/null
    for _ in $(seq 50); do kill -0 "$web_driver" 2> /dev/null || break; sleep 0.1; done
    kill "$web_driver" 2> /dev/null
    web_driver=""
  fi
  if [ -n "$web_server" ]; then
    kill "$web_server" 2> /dev/null
    wait "$web_server" 2> /dev/null
    web_server=""
  fi
}
