#!/usr/bin/env bash
# Installs the Debian packages that a goal needs and this machine lacks, once.
# Usage: scripts/deps.sh run|web|test|bench|fuzz, or scripts/deps.sh list GOAL to print
# a goal's packages, one a line.
set -euo pipefail

build=(clang lld libclang-rt-14-dev make python3 grub-pc-bin grub-common xorriso mtools)
# The image boots through UEFI firmware too, 64-bit and 32-bit.
build+=(grub-efi-amd64-bin grub-efi-ia32-bin)
# QEMU's window (its GTK and SDL displays) comes in a package of its own.
run=("${build[@]}" qemu-system-x86 qemu-system-gui)
# The page: Node.js and npm fetch the emulator; SeaBIOS gives it a BIOS. Its test
# and benchmark drive Debian's Chromium (npm never downloads a browser here).
web=("${build[@]}" seabios nodejs)
browser=("${web[@]}" chromium)
# The test of `make run` opens QEMU's window on a virtual X server.
test=("${run[@]}" "${browser[@]}" cmake ninja-build g++ libgtest-dev python3 python3-pytest
      bochs bochsbios vgabios bochs-sdl xvfb x11-utils)
# UEFI firmware for QEMU, to boot the image as today's PCs do.
test+=(ovmf)
bench=("${run[@]}" "${browser[@]}" cmake ninja-build g++ python3)
# The fuzz targets: clang's libFuzzer and sanitizers (compiler-rt).
fuzz=(clang libclang-rt-14-dev cmake ninja-build python3)

list=false
if [[ "${1:-}" == list ]]; then
    list=true
    shift
fi
case "${1:-}" in
    run) wanted=("${run[@]}") ;;
    web) wanted=("${web[@]}") ;;
    test) wanted=("${test[@]}") ;;
    bench) wanted=("${bench[@]}") ;;
    fuzz) wanted=("${fuzz[@]}") ;;
    *) echo "usage: $0 [list] run|web|test|bench|fuzz" >&2; exit 2 ;;
esac
if $list; then
    printf '%s\n' "${wanted[@]}"
    exit 0
fi

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
# Node.js from elsewhere than Debian carries its own npm; Debian's comes apart.
if [[ " ${wanted[*]} " == *" nodejs "* ]] && ! command -v npm >/dev/null; then
    missing+=(npm)
fi
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "Installed: ${missing[*]}"
