# VostilOS/32. `make run` boots the system in QEMU, `make serve` in a web page,
# `make test` runs every test; each installs the Debian packages it lacks first.

BUILD := build

# The kernel: clang as a cross compiler for a bare 32-bit x86, limited to
# the instructions of the 486, which every 32-bit PC has from then on (QEMU
# emulates nothing older), and tuned for the processors that run it today.
KERNEL_CXX := clang++ --target=i686-unknown-none-elf -march=i486 -mtune=generic
KERNEL_CXXFLAGS := -std=c++20 -O2 -g -Wall -Wextra -Werror -Wno-format-zero-length -I. \
	-ffreestanding -nostdlibinc -fno-exceptions -fno-rtti -fno-pic -fno-stack-protector \
	-mno-sse -mno-mmx -mno-80387 -fno-threadsafe-statics -fno-use-cxa-atexit \
	-fno-asynchronous-unwind-tables -MMD -MP
KERNEL_LD := ld.lld
# 64-bit division in 32-bit code calls into the compiler's runtime.
KERNEL_RTLIB = $(shell clang --target=i386-pc-linux-gnu --rtlib=compiler-rt -print-libgcc-file-name)

# The kernel's own modules, then its subsystems' folders (kernel/README.md).
KERNEL_SOURCES := $(wildcard kernel/*.S kernel/*.cpp kernel/*/*.cpp kernel/*/*/*.cpp)
SYSTEM_SOURCES := $(sort $(KERNEL_SOURCES) $(wildcard lib/*.cpp gui/*.cpp apps/*.cpp data/*.cpp))
SYSTEM_OBJECTS := $(patsubst %,$(BUILD)/obj/%.o,$(SYSTEM_SOURCES))
# The probe is the kernel with a test program in place of the window system.
PROBE_OBJECTS := $(filter-out $(BUILD)/obj/gui/main.cpp.o,$(SYSTEM_OBJECTS)) \
	$(BUILD)/obj/tests/system/probe.cpp.o

# The benchmark build: the kernel with a program that counts the guest
# instructions of its own operations in place of the main loop. It reaches
# the games through what they offer beside their windows (apps/<game>.h).
BENCH_SOURCES := $(sort $(wildcard bench/kernel/*.S bench/kernel/*.cpp))
BENCH_OBJECTS := $(filter-out $(BUILD)/obj/gui/main.cpp.o,$(SYSTEM_OBJECTS)) \
	$(patsubst %,$(BUILD)/obj/%.o,$(BENCH_SOURCES))

QEMU := qemu-system-i386
# The PC's VMware mouse interface (vmport): the system switches it to absolute mode, so
# QEMU's window follows the host's pointer without a grab, and over VNC the viewer's
# pointer and the system's stay together.
# The CD comes first in the boot order, so that the BIOS tries no disk before it and says
# no "Boot failed". An HD Audio controller plays the notes of Sounds through QEMU's own
# audio output. QEMU_ARGS adds options of your own (make run QEMU_ARGS="-m 256").
QEMU_FLAGS := -cdrom $(BUILD)/vostil.iso -boot order=d -vga std -m 128 -no-reboot -nic none \
	-machine pc,vmport=on -device intel-hda -device hda-output $(QEMU_ARGS)
PYTHON := /usr/bin/python3

.PHONY: all iso probe floor host run debug web web-files serve test bench gallery pictures clean \
	deps-run deps-web deps-test deps-bench fuzz fuzz-targets deps-fuzz soak
all: iso

iso: $(BUILD)/vostil.iso
probe: $(BUILD)/probe.elf $(BUILD)/probe-assert.iso $(BUILD)/probe-events.iso
floor: $(BUILD)/floor.iso $(BUILD)/idle_floor.iso

# Objects follow this file too: a change of flags rebuilds them.
$(BUILD)/obj/%.cpp.o: %.cpp Makefile
	@mkdir -p $(@D)
	@echo "  CXX     $<"
	@$(KERNEL_CXX) $(KERNEL_CXXFLAGS) -c $< -o $@

$(BUILD)/obj/%.S.o: %.S Makefile
	@mkdir -p $(@D)
	@echo "  AS      $<"
	@$(KERNEL_CXX) $(KERNEL_CXXFLAGS) -c $< -o $@

$(BUILD)/vostil.elf: $(SYSTEM_OBJECTS) kernel/link.ld
	@echo "  LD      $@"
	@$(KERNEL_LD) -T kernel/link.ld -o $@ $(SYSTEM_OBJECTS) $(KERNEL_RTLIB)

$(BUILD)/probe.elf: $(PROBE_OBJECTS) kernel/link.ld
	@echo "  LD      $@"
	@$(KERNEL_LD) -T kernel/link.ld -o $@ $(PROBE_OBJECTS) $(KERNEL_RTLIB)

$(BUILD)/bench.elf: $(BENCH_OBJECTS) kernel/link.ld
	@echo "  LD      $@"
	@$(KERNEL_LD) -T kernel/link.ld -o $@ $(BENCH_OBJECTS) $(KERNEL_RTLIB)

$(BUILD)/floor.elf: $(BUILD)/obj/bench/floor/floor.S.o kernel/link.ld
	@echo "  LD      $@"
	@$(KERNEL_LD) -T kernel/link.ld -o $@ $<

$(BUILD)/idle_floor.elf: $(BUILD)/obj/bench/floor/idle.S.o kernel/link.ld
	@echo "  LD      $@"
	@$(KERNEL_LD) -T kernel/link.ld -o $@ $<

# One image for a BIOS and for UEFI firmware (64-bit and 32-bit), from a CD
# or written to a USB stick, that shows nothing of GRUB's on the way
# (scripts/make_iso.py says how). The probe's images pass it the action in
# their name: probe-assert.iso runs "assert", with the display GRUB sets up,
# which QEMU's own loader does not.
define make_iso
	@echo "  ISO     $@"
	@$(PYTHON) scripts/make_iso.py $(1) $@ $(2)
endef

$(BUILD)/probe-%.iso: $(BUILD)/probe.elf scripts/make_iso.py
	$(call make_iso,$<,$*)

$(BUILD)/%.iso: $(BUILD)/%.elf scripts/make_iso.py
	$(call make_iso,$<,)

$(BUILD)/host/build.ninja:
	cmake -S tests/host -B $(BUILD)/host -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null

host: $(BUILD)/host/build.ninja
	cmake --build $(BUILD)/host

deps-run:
	@scripts/deps.sh run
deps-web:
	@scripts/deps.sh web
deps-test:
	@scripts/deps.sh test
deps-bench:
	@scripts/deps.sh bench
deps-fuzz:
	@scripts/deps.sh fuzz

# With a display (X11 or Wayland), QEMU opens a window on it. Where there is
# none, it shows the screen on a VNC server that only this machine can
# reach: VNC display 0, port 5900, unless VNC_DISPLAY says another.
VNC_DISPLAY := 0
run: deps-run
	@$(MAKE) --no-print-directory iso
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		$(QEMU) $(QEMU_FLAGS) -debugcon stdio; \
	else \
		echo "No display: connect a VNC viewer to 127.0.0.1:$$((5900 + $(VNC_DISPLAY))) (Ctrl+C here stops the machine)"; \
		$(QEMU) $(QEMU_FLAGS) -debugcon stdio -display vnc=127.0.0.1:$(VNC_DISPLAY); \
	fi

debug: deps-run
	@$(MAKE) --no-print-directory iso
	@echo "Waiting for gdb: gdb $(BUILD)/vostil.elf -ex 'target remote :1234'"
	$(QEMU) $(QEMU_FLAGS) -debugcon stdio -display none -s -S

# The page that starts the system in the browser through the v86 emulator: the
# page, the kernel (which the emulator loads directly) and the ISO (which boots
# through the BIOS and GRUB, as on a real machine), the emulator from npm
# (pinned by web/package-lock.json) and Debian's SeaBIOS images for the ISO.
# Any static server can serve the folder.
WEB := $(BUILD)/web
WEB_PAGE := web/index.html web/style.css web/vostil.js
V86 := web/node_modules/v86
SEABIOS := /usr/share/seabios
NODE_PACKAGES := web/node_modules/.package-lock.json
PORT := 8000

$(NODE_PACKAGES): web/package.json web/package-lock.json
	@echo "  NPM     web/node_modules"
	@cd web && npm ci --no-audit --no-fund --loglevel=error
	@touch $@

# The page loads the kernel's code and data alone: it gets the kernel without
# its debug information, a quarter of the download.
web-files: $(BUILD)/vostil.elf $(BUILD)/vostil.iso $(NODE_PACKAGES)
	@echo "  WEB     $(WEB)/"
	@rm -rf $(WEB)
	@mkdir -p $(WEB)/v86 $(WEB)/bios
	@cp $(WEB_PAGE) $(BUILD)/vostil.iso $(WEB)/
	@objcopy --strip-debug $(BUILD)/vostil.elf $(WEB)/vostil.elf
	@cp $(V86)/build/libv86.js $(V86)/build/v86.wasm $(V86)/build/v86-fallback.wasm $(V86)/LICENSE $(WEB)/v86/
	@cp $(SEABIOS)/bios.bin $(SEABIOS)/vgabios-stdvga.bin $(WEB)/bios/
	@cp /usr/share/doc/seabios/copyright $(WEB)/bios/COPYRIGHT

web: deps-web
	@$(MAKE) --no-print-directory web-files
	@echo "$(WEB)/ is ready: make serve serves it, then open http://127.0.0.1:$(PORT)/"

serve: web
	@node web/serve.mjs $(WEB) $(PORT)

test: deps-test
	@$(MAKE) --no-print-directory iso probe floor host web-files fuzz-targets
	@scripts/test.sh

# Every decoder of what comes from outside, fuzzed under libFuzzer with the
# sanitizers (fuzz/README.md): `make fuzz SECONDS=N` runs each target for N
# seconds, side by side, `make fuzz RUNS=N` for N inputs each, in PROCESSES
# processes a target; with KEEP=1 the inputs found that add coverage join
# the corpus, which `make test` replays.
SECONDS := 60
RUNS := 0
PROCESSES := 1
$(BUILD)/fuzz/build.ninja:
	cmake -S fuzz -B $(BUILD)/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null

fuzz-targets: $(BUILD)/fuzz/build.ninja
	@cmake --build $(BUILD)/fuzz

fuzz: deps-fuzz
	@$(MAKE) --no-print-directory fuzz-targets
	@$(PYTHON) fuzz/run.py --seconds $(SECONDS) --runs $(RUNS) --processes $(PROCESSES) $(if $(KEEP),--keep)

# The real image under seeded random input (soak/README.md), every input path on every
# display side by side (PATHS=vmware-bios,usb-tablet-uefi,... for fewer), for SECONDS
# seconds; SEED=N repeats a run, REPLAY=build/soak/<run> replays a kept one.
PATHS := all
soak: deps-test
	@$(MAKE) --no-print-directory iso
	@$(PYTHON) -m soak --seconds $(SECONDS) --paths $(PATHS) $(if $(SEED),--seed $(SEED)) \
		$(if $(REPLAY),--replay $(REPLAY))

$(BUILD)/bench/build.ninja:
	cmake -S bench -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

# The drawing is measured inside the real kernel (bench/kernel.py), in guest
# instructions; the timed benchmarks measure what only a clock can. Each runs
# as a module from here, where it finds the shared harness (harness/).
bench: deps-bench
	@$(MAKE) --no-print-directory iso floor web-files $(BUILD)/bench.elf
	@$(PYTHON) -m bench.kernel
	@$(PYTHON) -m bench.boot
	@$(PYTHON) -m bench.idle
	@$(PYTHON) -m bench.web

# The picture of both fonts and every image, for reviewers.
gallery: deps-bench $(BUILD)/bench/build.ninja
	@cmake --build $(BUILD)/bench --target gallery >/dev/null
	@$(BUILD)/bench/gallery | $(PYTHON) tools/gallery.py docs/gallery.png
	@echo "docs/gallery.png"

# Every application's window as QEMU shows it, from the real image:
# docs/<application>.png, shown in the README.
pictures: deps-run
	@$(MAKE) --no-print-directory iso
	@$(PYTHON) -m tools.pictures docs README.md

clean:
	rm -rf $(BUILD)

-include $(SYSTEM_OBJECTS:.o=.d) $(BENCH_OBJECTS:.o=.d) $(BUILD)/obj/tests/system/probe.cpp.d $(BUILD)/obj/bench/floor/floor.S.d \
	$(BUILD)/obj/bench/floor/idle.S.d
