#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the window host need.
set -euo pipefail
pkgs=(g++ cmake ninja-build libgtest-dev libsdl2-dev libpng-dev zlib1g-dev
      console-setup-linux python3 xvfb xauth xdotool x11-apps sox clang libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "install-deps: installing ${missing[*]}" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
