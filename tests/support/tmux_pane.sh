# Sourced by the tmux tests of qrb: a private tmux server whose one 80x25 pane runs qrb in a
# folder, and ways to read that pane and hold it against qrb-replay's screen dumps of the same keys.
# Every wait polls with a time limit; nothing depends on a fixed sleep.

# tmux_setup BUILD_DIR: fails (exit 1) without tmux or without build/qrb.
tmux_setup() {
  build=$(cd "$1" && pwd)
  qrb=$build/qrb
  replay=$build/qrb-replay
  if [ ! -x "$qrb" ]; then
    echo "FAIL: $qrb was not built (ncursesw missing?)"
    exit 1
  fi
  if ! command -v tmux >/dev/null; then
    echo "FAIL: tmux is not installed (tools/deps.sh test)"
    exit 1
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/qrb-tmux.XXXXXX")
  socket="qrb-test-$$-$RANDOM"
  trap tmux_cleanup EXIT
  cat >"$work/tmux.conf" <<'EOF'
set -g status off
set -g default-terminal screen-256color
set -g history-limit 200
EOF
  # The pane's command: wait until what the pane shows is recorded, record the terminal's modes,
  # run qrb on the folder (its pid kept for signals), record its exit code and the modes again,
  # then stay so the pane can still be read.
  cat >"$work/run.sh" <<'EOF'
cd "$1" || exit 1
i=0
while [ ! -e "$3/recording" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
stty -g >"$3/stty.before"
sh -c 'echo $$ >"$1/qrb.pid"; exec "$0" ${QRB_PANE_ARGS---dir .}' "$2" "$3"
echo $? >"$3/exit.tmp"
mv "$3/exit.tmp" "$3/exit.code"
stty -g >"$3/stty.after"
exec sleep 600
EOF
}

# tmux_title_setup BUILD_DIR: tmux_setup, then a folder for qrb without articles ($folder) and
# qrb-replay's dump of the title screen shown there ($work/title.dump).
tmux_title_setup() {
  tmux_setup "$1"
  folder="$work/articles"
  mkdir -p "$folder"
  dump_after "$folder" "" "$work/title.dump"
}

tmux_cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}

t() { tmux -L "$socket" "$@"; }

# tmux_start DIR [NAME=VALUE...]: qrb in DIR, in a fresh 80x25 pane, with the variables given. It
# reads the articles of DIR (--dir .); QRB_PANE_ARGS=... gives it other arguments instead.
tmux_start() { tmux_start_sized 80 25 "$@"; }

tmux_start_sized() {
  local columns=$1 rows=$2 dir=$3
  shift 3
  t kill-server 2>/dev/null || true
  # A server of its own for each start: kill-server returns before the old server has gone, and a
  # new session on its socket could reach it while it exits ("server exited unexpectedly").
  socket="qrb-test-$$-$RANDOM$RANDOM"
  rm -f "$work/exit.code" "$work/qrb.pid" "$work/stty.before" "$work/stty.after" "$work/recording" "$work/pane.out"
  t -f "$work/tmux.conf" new-session -d -x "$columns" -y "$rows" -s qrb \
    env LANG=C.UTF-8 "$@" sh "$work/run.sh" "$dir" "$qrb" "$work"
  # Every byte qrb writes to the pane, for the checks of the modes it sets and takes back.
  t pipe-pane -t qrb -o "cat >>'$work/pane.out'"
  touch "$work/recording"
}

# Whether qrb, having taken the terminal over (the alternate screen), set the alternate scroll
# mode and took it back after the last time it set it; true where it never took the terminal.
modes_taken_back() {
  perl -0777 -ne '
    exit 0 if index($_, "\e[?1049h") < 0;
    my $on = rindex($_, "\e[?1007h");
    exit(($on >= 0 && index($_, "\e[?1007l", $on) > $on) ? 0 : 1);' "$work/pane.out" 2>/dev/null
}

pane_text() { t capture-pane -p -t qrb | sed 's/ *$//'; }
pane_cursor() { t display-message -p -t qrb '#{cursor_x},#{cursor_y}'; }
qrb_pid() { cat "$work/qrb.pid"; }

# dump_after DIR KEYS FILE: qrb-replay's screen dump once KEYS have been acted on.
dump_after() {
  "$replay" --dir "$1" --keys "$2 Snap" --screen "$3.all" >/dev/null 2>&1 || true
  head -n 52 "$3.all" >"$3"
}
dump_text() { head -n 25 "$1" | sed 's/ *$//'; }
# The dump's cursor as tmux counts it: 0-based column,row.
dump_cursor() { sed -n 52p "$1" | awk '{ split($2, p, ","); print p[1] - 1 "," p[2] - 1 }'; }

# What colours the eye sees, cell by cell: background and foreground, or only the background
# for a blank. From a dump (colours_of_dump FILE) or from the pane (colours_of_pane).
colours_perl='
use strict; use warnings;
binmode(STDIN, ":encoding(UTF-8)"); binmode(STDOUT, ":encoding(UTF-8)");
my @pc_of_ansi = (0, 4, 2, 6, 1, 5, 3, 7);
sub cell { my ($ch, $a) = @_;
  return ($ch eq " " || $ch eq "\x{a0}") ? sprintf("_%x", ($a >> 4) & 7) : sprintf("%02x", $a & 0x7f); }
my @lines = <STDIN>; chomp @lines;
if ($ARGV[0] eq "dump") {
  for my $r (0 .. 24) {
    my @ch = split //, $lines[$r];
    my @at = map { hex } ($lines[26 + $r] =~ /(..)/g);
    print join(" ", map { cell($ch[$_], $at[$_]) } 0 .. 79), "\n";
  }
} else {
  my ($fg, $bg, $bold) = (7, 0, 0);
  for my $r (0 .. 24) {
    my @cells;
    my $line = $lines[$r] // "";
    while ($line =~ /\G(?:\e\[([0-9;]*)m|(.))/gcs) {
      if (defined $1) {
        my @p = split /;/, $1; @p = (0) unless @p;
        while (@p) { my $p = shift @p; $p = 0 if $p eq "";
          if ($p == 0) { ($fg, $bg, $bold) = (7, 0, 0) }
          elsif ($p == 1) { $bold = 1 } elsif ($p == 22) { $bold = 0 }
          elsif ($p >= 30 && $p <= 37) { $fg = $pc_of_ansi[$p - 30] }
          elsif ($p >= 90 && $p <= 97) { $fg = $pc_of_ansi[$p - 90] + 8 }
          elsif ($p == 39) { $fg = 7 } elsif ($p == 49) { $bg = 0 }
          elsif ($p >= 40 && $p <= 47) { $bg = $pc_of_ansi[$p - 40] }
          elsif (($p == 38 || $p == 48) && @p >= 2 && $p[0] == 5) {
            shift @p; my $n = shift @p;
            my $c = $n < 16 ? $pc_of_ansi[$n & 7] + ($n & 8) : 7;
            if ($p == 38) { $fg = $c } else { $bg = $c & 7 } } }
      } else {
        my $f = ($bold && $fg < 8) ? $fg + 8 : $fg;
        push @cells, cell($2, $bg << 4 | $f);
      }
    }
    push @cells, "_0" while @cells < 80;
    print join(" ", @cells[0 .. 79]), "\n";
  }
}'
cell_list() { awk '{ for (i = 1; i <= NF; i++) print "row " NR " column " i ": " $i }'; }
colours_of_dump() { perl -e "$colours_perl" dump <"$1"; }
colours_of_pane() { t capture-pane -p -e -N -t qrb | perl -e "$colours_perl" pane; }

# wait_until SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds.
wait_until() {
  local limit=$(($1 * 10))
  shift
  local i
  for ((i = 0; i < limit; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# pane_says TEXT WHAT: the pane shows TEXT (lines the pane wrapped joined again) within 10 s; a
# message may still be on its way through tmux when the exit code is in.
pane_has() { t capture-pane -p -J -t qrb | grep -qF "$1"; }
pane_says() {
  if wait_until 10 pane_has "$1"; then
    echo "ok: $2"
  else
    echo "FAIL: $2: the pane does not say: $1"
    pane_text
    return 1
  fi
}

pane_shows_dump() {
  [ "$(pane_text)" = "$(dump_text "$1")" ] &&
    [ "$(colours_of_pane)" = "$(colours_of_dump "$1")" ]
}

# expect_screen DUMP WHAT: waits until the pane shows the dump's characters and colours, then
# checks the cursor; on failure prints the differences.
expect_screen() {
  if ! wait_until 20 pane_shows_dump "$1"; then
    echo "FAIL: $2: the pane does not show what qrb-replay shows"
    diff <(dump_text "$1") <(pane_text) | head -n 30
    diff <(colours_of_dump "$1" | cell_list) <(colours_of_pane | cell_list) | head -n 20
    return 1
  fi
  echo "ok: $2"
}

expect_cursor_of() {
  local want
  want=$(dump_cursor "$1")
  if [ "$(pane_cursor)" != "$want" ]; then
    echo "FAIL: $2: cursor at $(pane_cursor), the display has it at $want"
    return 1
  fi
  echo "ok: $2"
}

exited() { [ -s "$work/exit.code" ]; }

# expect_exit CODE WHAT: waits for qrb to end, then checks its exit code and that the terminal's
# modes are as they were before it started.
expect_exit() {
  if ! wait_until 20 exited; then
    echo "FAIL: $2: qrb did not end"
    pane_text
    return 1
  fi
  local code
  code=$(cat "$work/exit.code")
  if [ "$code" != "$1" ]; then
    echo "FAIL: $2: exit code $code, expected $1"
    return 1
  fi
  if ! wait_until 5 test -s "$work/stty.after" || ! cmp -s "$work/stty.before" "$work/stty.after"; then
    echo "FAIL: $2: the terminal's modes were not restored"
    echo "before: $(cat "$work/stty.before")"
    echo "after:  $(cat "$work/stty.after" 2>/dev/null)"
    return 1
  fi
  if ! wait_until 5 modes_taken_back; then
    echo "FAIL: $2: the alternate scroll mode (CSI ? 1007 h) was not set at the start and taken back at the end"
    return 1
  fi
  echo "ok: $2 (exit code $code, terminal modes restored)"
}

# expect_left_on_screen DUMP WHAT: after the end, the pane's first rows show the dump's rows down
# to its last one with text, in their colours, and nothing follows them. qrb's last bytes may
# still be on their way through tmux when its exit code is in: the pane is read until it shows
# them (at most 10 s).
left_on_screen() {
  local rows=$2
  [ "$(pane_text | head -n "$rows")" = "$(dump_text "$1" | head -n "$rows")" ] &&
    [ -z "$(pane_text | tail -n +"$((rows + 1))" | tr -d '\n')" ] &&
    [ "$(colours_of_pane | head -n "$rows")" = "$(colours_of_dump "$1" | head -n "$rows")" ]
}
expect_left_on_screen() {
  local rows want got
  rows=$(dump_text "$1" | awk 'NF { last = NR } END { print last + 0 }')
  if wait_until 10 left_on_screen "$1" "$rows"; then
    echo "ok: $2"
    return 0
  fi
  want="$(dump_text "$1" | head -n "$rows")"
  got="$(pane_text | head -n "$rows")"
  if [ "$got" != "$want" ]; then
    echo "FAIL: $2: the last screen was not left on the terminal"
    diff <(echo "$want") <(echo "$got") | head -n 30
    return 1
  fi
  if [ -n "$(pane_text | tail -n +"$((rows + 1))" | tr -d '\n')" ]; then
    echo "FAIL: $2: text below the last screen"
    pane_text
    return 1
  fi
  echo "FAIL: $2: the last screen was left in other colours"
  diff <(colours_of_dump "$1" | head -n "$rows" | cell_list) <(colours_of_pane | head -n "$rows" | cell_list) | head -n 20
  return 1
}
