#!/usr/bin/env bash
# Installs the Debian packages that a goal needs and this machine lacks, once.
# Usage: scripts/deps.sh run|test|bench, or scripts/deps.sh list run|test|bench
# to print a goal's packages, one a line.
set -euo pipefail

build=(clang lld libclang-rt-14-dev make grub-pc-bin grub-common xorriso mtools)
# QEMU's window (its GTK and SDL displays) comes in a package of its own.
run=("${build[@]}" qemu-system-x86 qemu-system-gui)
# The test of `make run` opens that window on a virtual X server.
test=("${run[@]}" cmake ninja-build g++ libgtest-dev python3 python3-pytest
      bochs bochsbios vgabios bochs-sdl xvfb x11-utils)
bench=("${run[@]}" cmake ninja-build g++ python3)

list=false
if [[ "${1:-}" == list ]]; then
    list=true
    shift
fi
case "${1:-}" in
    run) wanted=("${run[@]}") ;;
    test) wanted=("${test[@]}") ;;
    bench) wanted=("${bench[@]}") ;;
    *) echo "usage: $0 [list] run|test|bench" >&2; exit 2 ;;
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
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "Installed: ${missing[*]}"
