#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and fetches the
# Debian source packages compiled for the Windows build into build/deps.
# Idempotent: quick when everything is already in place.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=$root/build/deps

packages=(
    # native build and tests
    cmake ninja-build g++ make pkg-config clang libclang-rt-14-dev googletest
    libssl-dev libcurl4-openssl-dev openssl
    # zlib: the native build unpacks its embedded bitmaps with it, and the build
    # tools pack them and make the icon with it
    zlib1g-dev
    # Windows build, and running it
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools wine
    # the window's renderers under Wine: Mesa's software OpenGL (llvmpipe) and
    # its software Vulkan device (lavapipe), without which Wine's D3D12 aborts
    libgl1-mesa-dri libvulkan1 mesa-vulkan-drivers
    # the window tests: a private X server (Xvfb, xauth), screenshots (xwd,
    # ImageMagick's convert), window properties (xprop) and input (xdotool)
    xvfb x11-apps x11-utils xauth imagemagick xdotool osslsigncode
    # fetching and unpacking source packages
    dpkg-dev xz-utils
    # the window's UI font and the tool that cuts it down; a Chinese font for the tests
    fonts-inter fonttools fonts-wqy-microhei
    # the download benchmark's yardsticks (wget2: ranges over several
    # connections, like aria2) and its arithmetic; curl also sets up the
    # tests' CRL host (tests/fixtures/crl-host.sh)
    aria2 wget2 curl time bc
    # the web servers releases are hosted on, which the tests and the demo
    # start on their own (scripts/web-server.sh); Apache's binaries and
    # modules only, without its service
    nginx apache2-bin lighttpd lighttpd-mod-openssl
)
source_packages=(glfw3 imgui)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done
# A web server's package starts its system service on port 80 as it is
# installed. The project starts its own servers and wants none of that:
# while it installs, a policy-rc.d (which invoke-rc.d and deb-systemd-invoke
# ask first) denies every start, unless the machine has a policy of its own.
policy=/usr/sbin/policy-rc.d
own_policy=
remove_own_policy() { if [ -n "$own_policy" ]; then as_root rm -f "$policy"; fi; }
if [ ${#missing[@]} -gt 0 ]; then
    echo "deps: installing ${missing[*]}"
    as_root apt-get update -qq
    if [ ! -e "$policy" ]; then
        own_policy=1
        trap remove_own_policy EXIT
        printf '#!/bin/sh\n# Written by the Corvane project while it installs packages: no service starts.\nexit 101\n' |
            as_root tee "$policy" >/dev/null
        as_root chmod 755 "$policy"
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    remove_own_policy
    own_policy=
fi

# Source packages, fetched with a private apt configuration whose deb-src
# entry is derived from this machine's own apt sources.
mkdir -p "$cache/src"
need_sources=()
for package in "${source_packages[@]}"; do
    [ -f "$cache/src/$package.unpacked" ] || need_sources+=("$package")
done
if [ ${#need_sources[@]} -gt 0 ]; then
    apt_dir=$cache/apt
    mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$cache/download"
    "$root/scripts/deb-src-entry.sh" > "$apt_dir/sources/deb-src.sources"
    apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources"
                 -o "Dir::State::Lists=$apt_dir/lists" -o Debug::NoLocking=1)
    [ "$(id -u)" -ne 0 ] || apt_options+=(-o APT::Sandbox::User=root)
    apt-get "${apt_options[@]}" -qq update
    for package in "${need_sources[@]}"; do
        echo "deps: fetching the source package $package"
        rm -rf "$cache/src/$package" "$cache/download/$package"
        mkdir -p "$cache/download/$package"
        (cd "$cache/download/$package" && apt-get "${apt_options[@]}" -qq source --download-only "$package")
        dpkg-source --no-check -x "$cache/download/$package"/*.dsc "$cache/src/$package" >/dev/null
        touch "$cache/src/$package.unpacked"
    done
fi
