# VostilOS/32. `make run` boots the system in QEMU, `make test` runs every test;
# both install the Debian packages they lack first.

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

SYSTEM_SOURCES := $(sort $(wildcard kernel/*.S kernel/*.cpp lib/*.cpp gui/*.cpp apps/*.cpp data/*.cpp))
SYSTEM_OBJECTS := $(patsubst %,$(BUILD)/obj/%.o,$(SYSTEM_SOURCES))
# The probe is the kernel with a test program in place of the window system.
PROBE_OBJECTS := $(filter-out $(BUILD)/obj/gui/main.cpp.o,$(SYSTEM_OBJECTS)) \
	$(BUILD)/obj/tests/system/probe.cpp.o

QEMU := qemu-system-i386
QEMU_FLAGS := -cdrom $(BUILD)/vostil.iso -vga std -m 128 -no-reboot -nic none
PYTHON := /usr/bin/python3

.PHONY: all iso probe floor host run debug test bench gallery clean deps-run deps-test deps-bench
all: iso

iso: $(BUILD)/vostil.iso
probe: $(BUILD)/probe.elf $(BUILD)/probe-assert.iso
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

$(BUILD)/floor.elf: $(BUILD)/obj/bench/floor/floor.S.o kernel/link.ld
	@echo "  LD      $@"
	@$(KERNEL_LD) -T kernel/link.ld -o $@ $<

$(BUILD)/idle_floor.elf: $(BUILD)/obj/bench/floor/idle.S.o kernel/link.ld
	@echo "  LD      $@"
	@$(KERNEL_LD) -T kernel/link.ld -o $@ $<

# A BIOS-only GRUB image; timeout=0 boots the one entry at once. The probe's
# images pass it the action in their name: probe-assert.iso runs "assert",
# with the display GRUB sets up, which QEMU's own loader does not.
define make_iso
	@echo "  ISO     $@"
	@rm -rf $(BUILD)/iso-$(2)
	@mkdir -p $(BUILD)/iso-$(2)/boot/grub
	@cp $(1) $(BUILD)/iso-$(2)/boot/kernel.elf
	@printf 'set timeout=0\nmenuentry "VostilOS/32" {\n\tmultiboot /boot/kernel.elf $(3)\n}\n' \
		> $(BUILD)/iso-$(2)/boot/grub/grub.cfg
	@grub-mkrescue -d /usr/lib/grub/i386-pc -o $@ $(BUILD)/iso-$(2) 2>/dev/null
endef

$(BUILD)/probe-%.iso: $(BUILD)/probe.elf
	$(call make_iso,$<,probe-$*,$*)

$(BUILD)/%.iso: $(BUILD)/%.elf
	$(call make_iso,$<,$*,)

$(BUILD)/host/build.ninja:
	cmake -S tests/host -B $(BUILD)/host -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null

host: $(BUILD)/host/build.ninja
	cmake --build $(BUILD)/host

deps-run:
	@scripts/deps.sh run
deps-test:
	@scripts/deps.sh test
deps-bench:
	@scripts/deps.sh bench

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

test: deps-test
	@$(MAKE) --no-print-directory iso probe floor host
	@scripts/test.sh

$(BUILD)/bench/build.ninja:
	cmake -S bench -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

bench: deps-bench $(BUILD)/bench/build.ninja
	@$(MAKE) --no-print-directory iso floor
	@cmake --build $(BUILD)/bench >/dev/null
	@for program in $(BUILD)/bench/*_bench; do $$program || exit 1; done
	@$(PYTHON) bench/boot.py
	@$(PYTHON) bench/idle.py

# The picture of both fonts and every image, for reviewers.
gallery: deps-bench $(BUILD)/bench/build.ninja
	@cmake --build $(BUILD)/bench --target gallery >/dev/null
	@$(BUILD)/bench/gallery | $(PYTHON) tools/gallery.py docs/gallery.png
	@echo "docs/gallery.png"

clean:
	rm -rf $(BUILD)

-include $(SYSTEM_OBJECTS:.o=.d) $(BUILD)/obj/tests/system/probe.cpp.d $(BUILD)/obj/bench/floor/floor.S.d \
	$(BUILD)/obj/bench/floor/idle.S.d
