#!/usr/bin/env bash
# Runs every test: the host unit tests under ctest, the fuzz targets over their
# corpus, then the system tests that boot the image in QEMU and Bochs. Ends
# with one line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."

mkdir -p build
rm -f build/host-junit.xml build/fuzz-junit.xml build/system-junit.xml

echo "== Host unit tests"
ctest --test-dir build/host --output-on-failure --output-junit ../host-junit.xml -j2
host_status=$?

echo "== Fuzz corpus"
ctest --test-dir build/fuzz --output-on-failure --output-junit ../fuzz-junit.xml -j4
fuzz_status=$?

echo "== System tests"
/usr/bin/python3 -m pytest tests/system -q -p no:cacheprovider --junitxml=build/system-junit.xml
system_status=$?

/usr/bin/python3 scripts/test_summary.py build/host-junit.xml build/fuzz-junit.xml build/system-junit.xml
summary_status=$?

[[ $host_status -eq 0 && $fuzz_status -eq 0 && $system_status -eq 0 && $summary_status -eq 0 ]]
