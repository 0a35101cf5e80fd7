#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the window host need, and the kernel
# image the emulator's guest test boots.
set -euo pipefail
pkgs=(g++ cmake ninja-build libgtest-dev libsdl2-dev libpng-dev zlib1g-dev
      console-setup-linux python3 xvfb xauth xdotool x11-apps sox clang libclang-rt-14-dev
      qemu-system-x86 busybox-static cpio)
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
updated=no
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  $SUDO apt-get update -qq
  updated=yes
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# The guest test's kernel: Debian's current kernel image, unpacked from its package without
# installing it (the running kernel stays as it is).
kdir=/var/cache/duvo-guest
if [ ! -s "$kdir/vmlinuz" ]; then
  image() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }'; }
  pkg=$(image)
  if [ -z "$pkg" ] && [ $updated = no ]; then $SUDO apt-get update -qq; pkg=$(image); fi
  if [ -n "$pkg" ]; then
    echo "install-deps: unpacking the kernel of $pkg into $kdir" >&2
    tmp=$(mktemp -d)
    chmod 777 "$tmp"  # apt's download user writes there
    (cd "$tmp" && apt-get download -qq "$pkg" >&2)
    dpkg-deb --fsys-tarfile "$tmp"/*.deb | tar -x -C "$tmp" --wildcards './boot/vmlinuz-*'
    $SUDO mkdir -p "$kdir"
    $SUDO cp "$tmp"/boot/vmlinuz-* "$kdir/vmlinuz"
    echo "$pkg" | $SUDO tee "$kdir/package" >/dev/null
    rm -rf "$tmp"
  else
    echo "install-deps: no kernel image package found; the guest test will be skipped" >&2
  fi
fi
