# Sourced after xvfb_session.sh by the DOSBox test and benchmark: DOSBox in a window of its own,
# its drive C: in $work/c, the resident Ctrl-Break helper, and the exit codes of the programs the
# autoexec runs. Sets $dosc, $dosbox and $wid. DOSBox waiting for a key ignores SIGTERM, so it
# is always stopped with SIGKILL, by its process id; the exit trap does that before the server,
# also when the script is ended by a signal, and a watchdog does it should the script be killed.
dosc=$work/c
dosbox=""
watchdog=""
wid=""
mkdir -p "$dosc"
dos_cleanup() {
  [ -n "$dosbox" ] && kill -KILL "$dosbox" 2> /dev/null
  [ -n "$watchdog" ] && kill "$watchdog" 2> /dev/null
  dosbox=""
  watchdog=""
  xvfb_cleanup
}
trap dos_cleanup EXIT
trap 'exit 1' TERM INT HUP

dos_tools_missing() {  # prints the first tool DOSBox sessions need that is not installed
  local tool
  for tool in dosbox Xvfb xdotool xwd python3 gcc ld; do
    command -v "$tool" > /dev/null || { echo "$tool"; return; }
  done
}

# A .COM program in C: from one of the tests' assembly files; false when it could not be built.
dos_com() {  # dos_com SOURCE.S NAME.COM
  gcc -m16 -c -o "$work/$2.o" "$1" &&
    ld -m elf_i386 -Ttext=0x100 -e _start --oformat binary -o "$dosc/$2" "$work/$2.o"
}

# The batch lines that record the exit code of the program just run in C:\EXITn.TXT: a line
# "code N" for each listed code it reaches (IF ERRORLEVEL is "at least"), then "end". Appended
# with >>: DOSBox opens a > redirection even when the IF is false, which would empty the file.
dos_record_exit() {  # dos_record_exit N
  local code
  echo "echo code 0 >>C:\\EXIT$1.TXT"
  for code in 1 2 3 4 5 6 12 18 30 100 103 125 200 203 204 254 255; do
    echo "if errorlevel $code echo code $code >>C:\\EXIT$1.TXT"
  done
  echo "echo end >>C:\\EXIT$1.TXT"
}

# The configuration: VGA only, so text mode is 720x400 in 9-dot cells; a fixed speed; no sound,
# no mouse capture, nothing else attached. The commands to run, read from standard input, go to
# C:\RUNS.BAT, which the autoexec starts: DOSBox keeps its autoexec in a buffer of only 4 KiB.
dos_config() {
  cat > "$work/dosbox.conf" << EOF
[sdl]
fullscreen=false
output=surface
autolock=false
waitonerror=false
[dosbox]
machine=vgaonly
memsize=4
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cputype=386
cycles=fixed 30000
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=false
ems=false
umb=false
keyboardlayout=none
[autoexec]
@echo off
mount c "$dosc"
c:
RUNS.BAT
EOF
  sed 's/$/\r/' > "$dosc/RUNS.BAT"
}

# Starts DOSBox, to be killed after at most LIMIT seconds (default 100) whatever becomes of
# this script; $wid is its window, focused for xdotool's keys (empty when none came). HOME is
# the work folder: DOSBox writes a configuration of its own there on its first run.
dos_start() {  # dos_start [LIMIT]
  HOME=$work SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox.conf" > "$work/dosbox.log" 2>&1 &
  dosbox=$!
  (
    sleep "${1:-100}" &
    nap=$!
    trap 'kill $nap; exit 0' TERM
    wait $nap
    kill -KILL "$dosbox"
  ) > /dev/null 2>&1 &
  watchdog=$!
  wid=$(window_of "$dosbox")
}

# The exit code C:\EXITn.TXT records, once its "end" line is there (at most 10 s); "none" if not.
dos_exit_code() {  # dos_exit_code N
  local file=$dosc/EXIT$1.TXT
  for _ in $(seq 100); do
    grep -q '^end' "$file" 2> /dev/null && break
    kill -0 "$dosbox" 2> /dev/null || break
    sleep 0.1
  done
  grep -q '^end' "$file" 2> /dev/null || { echo none; return; }
  tr -d '\r' < "$file" | awk '$1 == "code" { code = $2 } END { print code }'
}

dos_stop() {
  [ -n "$dosbox" ] && kill -KILL "$dosbox" 2> /dev/null
  [ -n "$watchdog" ] && kill "$watchdog" 2> /dev/null
  [ -n "$dosbox" ] && wait "$dosbox" 2> /dev/null
  dosbox=""
  watchdog=""
}
