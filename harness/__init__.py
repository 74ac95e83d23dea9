"""The harness that the system tests, the benchmarks and the tools share, imported from
the repository's root as a package: `vostil` starts and watches the machines (QEMU,
Bochs), `browser` the web page in headless Chromium, and `desktop` reads what the
desktop shows and works it with the pointer."""
