#!/usr/bin/env bash
# A small volume for the disk-space test: an 8 MiB tmpfs on <folder>.
#   small-volume.sh mount|unmount <folder>
# Mounting needs root, or sudo without a password; where neither is at hand,
# <folder>.unavailable says why, and the test that needs the volume is skipped.
set -euo pipefail
folder=$2
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo -n "$@"; fi; }
case $1 in
mount)
    rm -f "$folder.unavailable"
    mkdir -p "$folder"
    if mountpoint -q "$folder"; then as_root umount "$folder"; fi
    if ! output=$(as_root mount -t tmpfs -o size=8m,mode=1777 tmpfs "$folder" 2>&1); then
        echo "no tmpfs could be mounted on $folder: $output" > "$folder.unavailable"
    fi
    ;;
unmount)
    if mountpoint -q "$folder"; then as_root umount "$folder"; fi
    ;;
*) echo "usage: small-volume.sh mount|unmount <folder>" >&2; exit 2 ;;
esac
