#!/usr/bin/env bash
# Installs the Debian packages a fresh machine lacks for what is asked: `build` (compile every
# program and test), `test` (what the tests drive: tmux, Xvfb, ...), `fuzz` (clang's libFuzzer),
# `package` (dpkg-shlibdeps, which computes the Debian package's dependencies),
# `web` (Emscripten for the web page, headless Chromium for its test, and Debian's npm for the
# test's Puppeteer where the machine has no `npm` command: where Node came with an npm of its own,
# Debian's npm conflicts with it and is not asked for).
# As root it installs them with apt-get; otherwise it says which are missing and how to get them.
set -euo pipefail

declare -A groups=(
  [build]="cmake ninja-build g++ make pkg-config libncurses-dev libpng-dev zlib1g-dev libsdl2-dev
           unifont console-setup-linux libgtest-dev libgmock-dev libbenchmark-dev binutils"
  [test]="tmux less perl python3 psf-unifont xvfb xdotool imagemagick dosbox x11-apps python3-pyte kitty konsole
          groff lintian dpkg-dev"
  [fuzz]="clang libclang-rt-14-dev"
  [web]="emscripten chromium-headless-shell"
  [package]="dpkg-dev"
)

wanted=()
for group in "${@:-build}"; do
  [ -n "${groups[$group]+x}" ] || { echo "deps.sh: no package group '$group' (build, test, fuzz, web, package)" >&2; exit 2; }
  read -r -a list <<<"$(echo ${groups[$group]})"
  wanted+=("${list[@]}")
  if [ "$group" = web ] && ! command -v npm >/dev/null; then wanted+=(npm); fi
done

command -v dpkg-query >/dev/null || { echo "deps.sh: not a Debian system; install: ${wanted[*]}" >&2; exit 0; }
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
