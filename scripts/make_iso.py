#!/usr/bin/python3
"""Writes the system's boot image: one ISO that boots through a BIOS and through UEFI
firmware (64-bit and 32-bit), from a CD or written to a USB stick, with Debian's GRUB
loading the kernel and showing nothing of its own on the way.

Usage: scripts/make_iso.py KERNEL OUTPUT [WORD...]   (the WORDs go to the kernel)
"""

import shutil
import subprocess
import sys
from pathlib import Path

GRUB = Path("/usr/lib/grub")

# Each GRUB carries everything it needs in its core image, so that it reads nothing from
# the disc but its configuration and the kernel: no module it looks for can be missing
# (GRUB's own image builder embeds a configuration that loads every partition map by
# name, each one a line "error: file ... not found" where the disc lacks it), and the
# boot is quicker where the disc is slow to read (the emulator in the web page). The
# video drivers go into the UEFI images only: under UEFI, GRUB hands over the firmware's
# framebuffer only with them loaded, and under a BIOS they would leave a palette other
# than the VGA's. The partition maps and FAT are those that find the disc's files when
# it is a USB stick.
BOOT_MODULES = ["multiboot", "normal", "iso9660"]
EFI_MODULES = [*BOOT_MODULES, "part_gpt", "part_msdos", "part_apple", "fat", "all_video"]

# (GRUB's platform, image format, where the image goes, modules, where GRUB finds itself)
IMAGES = [
    ("i386-pc", "i386-pc-eltorito", "iso/boot/grub/i386-pc/eltorito.img",
     [*BOOT_MODULES, "biosdisk"], "/boot/grub"),
    ("x86_64-efi", "x86_64-efi", "efi/efi/boot/bootx64.efi", EFI_MODULES, "()/boot/grub"),
    ("i386-efi", "i386-efi", "efi/efi/boot/bootia32.efi", EFI_MODULES, "()/boot/grub"),
]

# GRUB greets before it reads any configuration; the greeting is the one thing GRUB would
# still write on the screen between the firmware and the system. Its text, cut to an
# empty string by its first byte, in a copy of GRUB's kernel.
GREETING = b"Welcome to GRUB!"

# The configuration runs the loader's two commands directly: with no menu entry there is
# no menu to clear the screen for and no "Booting" line.
CONFIG = "multiboot /boot/kernel.elf {words}\nboot\n"


def run(*command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.exit(f"make_iso: {command[0]} failed:\n{result.stdout}")


def quiet_grub(platform, dest):
    """A directory that is GRUB's for `platform` but for a kernel without the greeting."""
    source = GRUB / platform
    if not (source / "kernel.img").exists():
        sys.exit(f"make_iso: {source} is missing: make deps-run installs GRUB")
    dest.mkdir(parents=True)
    for item in source.iterdir():
        if item.name != "kernel.img":
            (dest / item.name).symlink_to(item)
    kernel = bytearray((source / "kernel.img").read_bytes())
    at = kernel.find(GREETING)
    if at < 0 or kernel.find(GREETING, at + 1) >= 0:
        sys.exit(f"make_iso: {source}/kernel.img does not hold GRUB's greeting once: "
                 "a GRUB this script does not know")
    kernel[at] = 0
    (dest / "kernel.img").write_bytes(kernel)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    kernel, output, words = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3:]
    work = output.parent / f"iso-{output.stem}"
    shutil.rmtree(work, ignore_errors=True)
    (work / "iso/boot/grub").mkdir(parents=True)
    shutil.copyfile(kernel, work / "iso/boot/kernel.elf")
    (work / "iso/boot/grub/grub.cfg").write_text(CONFIG.format(words=" ".join(words)))

    for platform, image_format, image, modules, prefix in IMAGES:
        quiet_grub(platform, work / "grub" / platform)
        (work / image).parent.mkdir(parents=True, exist_ok=True)
        run("grub-mkimage", "--directory", str(work / "grub" / platform), "--prefix", prefix,
            "--output", str(work / image), "--format", image_format, *modules)

    # The UEFI loaders on a FAT image: the firmware's boot image on a CD and the system
    # partition on a stick.
    efi = work / "iso/efi.img"
    run("mformat", "-C", "-f", "2880", "-L", "16", "-i", str(efi), "::")
    run("mcopy", "-s", "-i", str(efi), str(work / "efi/efi"), "::/")

    # A BIOS boots the El Torito image from a CD, and the hybrid MBR's code from a stick.
    run("xorriso", "-as", "mkisofs", "-graft-points",
        "-b", "boot/grub/i386-pc/eltorito.img", "-no-emul-boot", "-boot-load-size", "4",
        "-boot-info-table", "--grub2-boot-info", "--grub2-mbr", str(GRUB / "i386-pc/boot_hybrid.img"),
        "--efi-boot", "efi.img", "-efi-boot-part", "--efi-boot-image", "--protective-msdos-label",
        "-o", str(output), "-r", str(work / "iso"), "--sort-weight", "0", "/",
        "--sort-weight", "1", "/boot")


if __name__ == "__main__":
    main()
