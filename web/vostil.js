// Boots VostilOS/32 in the v86 emulator inside this page. The page downloads the
// boot image, the emulator and the BIOS itself, so that a failure can say what
// went wrong; then it shows the machine's screen at a whole-number scale and its
// start-up log (the bytes the kernel writes to the debug port 0xE9) as they arrive.
// window.vostil exposes the state, the log and the timings to the page's test.

"use strict";

// How the machine starts. By default the emulator loads the kernel itself through its
// Multiboot loader, without a BIOS: the kernel sets its own display mode, and the
// desktop is up within seconds of opening the page. The ISO boots as a real machine
// does, through the BIOS and GRUB, which run slowly in the emulator; the page offers it
// as a choice (?boot=iso).
const BOOTS = {
    direct: {
        files: { multiboot: "vostil.elf" },
        loader: "the emulator loads the kernel",
        other: { href: "?boot=iso", text: "Boot the ISO through GRUB",
                 title: "As a real machine boots it: the BIOS and GRUB first, " +
                        "10-30 s in the emulator" },
    },
    iso: {
        // Debian's SeaBIOS images: the stdvga VGA BIOS offers GRUB the 800x600 8-bit
        // mode and leaves the VGA default palette, as QEMU's does.
        files: { cdrom: "vostil.iso", bios: "bios/bios.bin",
                 vga_bios: "bios/vgabios-stdvga.bin" },
        loader: "the BIOS and GRUB load the kernel",
        expected: " (about 10-30 s in the emulator)",
        other: { href: "./", text: "Start the kernel directly",
                 title: "The emulator loads the kernel itself: the desktop within seconds" },
    },
};
const BOOT_NAME = new URLSearchParams(location.search).get("boot") === "iso" ? "iso" : "direct";
const BOOT = BOOTS[BOOT_NAME];
const WASM = "v86/v86.wasm";
const WASM_FALLBACK = "v86/v86-fallback.wasm"; // for engines without the newer instructions

const DEBUG_PORT = 0xE9;
const FIRST_LINE = "Starting VostilOS/32";
const LAST_LINE = /^Kernel location:/;
const SCREEN = { width: 800, height: 600 };
const MiB = 1024 * 1024;
// Ctrl and Alt down, Delete down and up (an extended key), Alt and Ctrl up: set 1.
const CTRL_ALT_DELETE = [0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8, 0x9D];

const page = {
    box: document.getElementById("screen-box"),
    screen: document.getElementById("screen"),
    cover: document.getElementById("cover"),
    coverText: document.getElementById("cover-text"),
    state: document.getElementById("state"),
    log: document.getElementById("log"),
    cad: document.getElementById("cad"),
    hint: document.getElementById("hint"),
    bootChoice: document.getElementById("boot-choice"),
    sound: document.getElementById("sound"),
};

const vostil = window.vostil = {
    boot: BOOT_NAME, // "direct" or "iso"
    state: "loading",
    message: "", // what the page says about the state
    log: "",
    lines: [], // [milliseconds since the page started loading, line]
    timing: {}, // the same clock: when each stage began
    emulator: null,
    absolute: false, // the machine's pointer follows the page's, no capture
    sound: "", // the audio's state: "suspended" until a gesture, then "running"; "none"
};

function mark(name) {
    if (name in vostil.timing) return;
    vostil.timing[name] = Math.round(performance.now());
    performance.mark(`vostil:${name}`); // for the browser's profiler and traces
}

// --- What the page says ---------------------------------------------------------------

let phaseTimer = 0;

function show(state, text, cover = text) {
    if (vostil.state === "error") return; // the first failure is the one to read
    vostil.state = state;
    vostil.message = cover === null ? text : cover;
    page.state.textContent = text;
    page.state.classList.toggle("error", state === "error");
    page.cover.classList.toggle("error", state === "error");
    page.cover.hidden = cover === null;
    if (cover !== null) page.coverText.textContent = cover;
}

function fail(text) {
    clearInterval(phaseTimer);
    show("error", "Stopped", text);
    page.cad.disabled = true;
    page.hint.textContent = "Reload the page to try again.";
}

// Until the kernel's first byte, count the seconds so that a visitor sees the machine is
// alive: the BIOS and GRUB take a while in the emulator.
function starting(how) {
    const since = performance.now();
    const tell = () => {
        const seconds = Math.floor((performance.now() - since) / 1000);
        const what = `${how}: ${BOOT.loader}`;
        show("booting", `${what}… ${seconds} s`, `${what}${BOOT.expected || ""}… ${seconds} s`);
    };
    clearInterval(phaseTimer);
    tell();
    phaseTimer = setInterval(tell, 1000);
}

// --- The start-up log -----------------------------------------------------------------

let line = "";
let lineNode = null;

function logByte(byte) {
    if (vostil.state === "booting") {
        clearInterval(phaseTimer);
        mark("first_byte");
        show("kernel", "The kernel is starting…");
    }
    const char = String.fromCharCode(byte);
    vostil.log += char;
    if (!lineNode) lineNode = page.log.appendChild(document.createTextNode(""));
    if (char !== "\n") {
        line += char;
        lineNode.data = line;
        return;
    }
    lineNode.data = line + "\n";
    lineNode = null;
    page.log.scrollTop = page.log.scrollHeight;
    vostil.lines.push([Math.round(performance.now()), line]);
    if (line === FIRST_LINE) mark("first_line");
    if (LAST_LINE.test(line) && vostil.state === "kernel") {
        mark("last_line");
        compileOnceStarted(vostil.emulator);
        show("running", "Running", null);
    }
    line = "";
}

function logNote(text) {
    const note = document.createElement("span");
    note.className = "restart";
    note.textContent = `${line ? "\n" : ""}— ${text} —\n`;
    page.log.appendChild(note);
    vostil.log += note.textContent;
    line = "";
    lineNode = null;
}

// --- Downloads ------------------------------------------------------------------------

// Fetches every file in parallel with one progress figure; rejects with a sentence.
async function download(urls) {
    const loaded = new Map(urls.map((url) => [url, 0]));
    const totals = new Map();
    const report = () => {
        const got = [...loaded.values()].reduce((a, b) => a + b, 0) / MiB;
        const all = [...totals.values()].reduce((a, b) => a + b, 0) / MiB;
        const total = Math.max(all, got);
        show("loading", `Downloading the system… ${got.toFixed(1)} of ${total.toFixed(1)} MB`);
    };
    const stop = new AbortController();
    const one = async (url) => {
        let response;
        try {
            response = await fetch(url, { signal: stop.signal });
        } catch {
            throw new Error(`Could not download ${url}: the server did not answer.`);
        }
        if (!response.ok) {
            throw new Error(`Could not download ${url}: the server answered ` +
                            `${response.status} ${response.statusText}. ` +
                            "Was the folder built with make web?");
        }
        totals.set(url, Number(response.headers.get("Content-Length")) || 0);
        const reader = response.body.getReader();
        const parts = [];
        for (;;) {
            let chunk;
            try {
                chunk = await reader.read();
            } catch {
                throw new Error(`The download of ${url} broke off.`);
            }
            if (chunk.done) break;
            parts.push(chunk.value);
            loaded.set(url, loaded.get(url) + chunk.value.length);
            report();
        }
        return new Blob(parts).arrayBuffer();
    };
    report();
    const buffers = await Promise.all(urls.map((url) => one(url).catch((error) => {
        stop.abort();
        throw error;
    })));
    return Object.fromEntries(urls.map((url, i) => [url, buffers[i]]));
}

async function instantiate(files, imports) {
    try {
        return (await WebAssembly.instantiate(files[WASM], imports)).instance.exports;
    } catch {
        const fallback = (await download([WASM_FALLBACK]))[WASM_FALLBACK];
        return (await WebAssembly.instantiate(fallback, imports)).instance.exports;
    }
}

// --- The screen and the input ---------------------------------------------------------

// The largest whole-number scale that fits the window; v86 draws the canvas at that
// scale in device pixels when the device pixel ratio is fractional, in CSS pixels else.
function fitScreen(emulator) {
    const ratio = window.devicePixelRatio || 1;
    const unit = ratio % 1 === 0 ? 1 : 1 / ratio;
    const room = {
        width: page.box.parentElement.clientWidth,
        height: window.innerHeight - page.box.getBoundingClientRect().top - 48,
    };
    const scale = Math.max(1, Math.floor(Math.min(room.width / (SCREEN.width * unit),
                                                  room.height / (SCREEN.height * unit))));
    page.box.style.setProperty("--screen-width", `${SCREEN.width * unit * scale}px`);
    page.box.style.setProperty("--screen-height", `${SCREEN.height * unit * scale}px`);
    emulator.screen_set_scale(scale, scale);
}

// The keyboard goes to the machine while its screen has the focus or holds the mouse.
// The mouse goes to it in one of two ways. Where the system has switched the emulator's
// VMware mouse interface to absolute mode (it does so at start-up), the machine's
// pointer follows the page's: a click on the screen is a click there, nothing captured.
// Until then, and on a system without absolute pointing, the mouse goes to the machine
// only while it is locked, since the machine's mouse moves by relative steps.
function captureInput(emulator) {
    const update = () => {
        const locked = document.pointerLockElement !== null;
        const focused = document.activeElement === page.screen;
        const absolute = pointing.absolute;
        emulator.mouse_set_enabled(absolute || locked);
        emulator.keyboard_set_enabled(locked || focused);
        page.box.classList.toggle("captured", locked);
        page.box.classList.toggle("absolute", absolute);
        vostil.absolute = absolute;
        page.hint.textContent = absolute
            ? (focused
                ? "The mouse points and clicks in the machine, and the keyboard types into it " +
                  "while its screen has the focus. On a touch screen, a tap clicks and a drag drags."
                : "Point and click on the screen: the machine's pointer follows yours. " +
                  "A click also gives it the keyboard. On a touch screen, a tap clicks.")
            : locked
                ? "The mouse and keyboard are in the machine: press Esc to get the mouse back."
                : focused
                    ? "The keyboard is in the machine. Click the screen to give it the mouse too; " +
                      "Esc gives it back."
                    : "Click the screen to use the mouse and keyboard in the machine; " +
                      "Esc gives the mouse back.";
    };
    page.screen.addEventListener("mousedown", () => {
        page.screen.focus();
        if (!pointing.absolute && document.pointerLockElement === null) emulator.lock_mouse();
    });
    // Browsers give a locked mouse back on Esc by themselves, most but not all of them.
    window.addEventListener("keydown", (event) => {
        if (event.code === "Escape" && document.pointerLockElement !== null)
            document.exitPointerLock();
    }, true);
    page.screen.addEventListener("focus", update);
    page.screen.addEventListener("blur", update);
    document.addEventListener("pointerlockchange", update);
    pointAbsolutely(emulator, update);
    update();
}

// --- Absolute pointing and touch --------------------------------------------------------

const pointing = { absolute: false, touch: null }; // touch: the finger that points, if any

// The page tells the emulator which of the machine's pixels is under the page's pointer,
// encoded as QEMU's window encodes the host's pixel p of a screen n wide: p * 32767 / n,
// rounded down, doubled for the VMware interface, which the system inverts exactly, the
// last pixel included. (The emulator reports x / width of 65535, rounded: over a width of
// 65535 that is the value itself.) A press goes there first too: a first click may come
// with no move before it, and a touch has none. The reports reach the system
// with the PS/2 mouse's interrupt, which a click raises, and a step of the PS/2 mouse,
// which the system then takes only as that signal.
function pointAbsolutely(emulator, update) {
    const canvas = page.screen.querySelector("canvas");
    const where = (event) => {
        const box = canvas.getBoundingClientRect();
        const pixel = (offset, size, pixels) =>
            Math.max(0, Math.min(pixels - 1, Math.floor(offset * pixels / size)));
        return { x: pixel(event.clientX - box.left, box.width, canvas.width),
                 y: pixel(event.clientY - box.top, box.height, canvas.height),
                 width: canvas.width, height: canvas.height };
    };
    // `ring`: no click follows to raise the interrupt.
    const report = (at, from, ring) => {
        if (from && at.x === from.x && at.y === from.y) return;
        const value = (pixel, pixels) => 2 * Math.floor(pixel * 32767 / pixels);
        emulator.bus.send("mouse-absolute",
                          [value(at.x, at.width), value(at.y, at.height), 65535, 65535]);
        if (ring) emulator.bus.send("mouse-delta", from ? [at.x - from.x, from.y - at.y] : [1, 0]);
    };
    const touchClick = (down) => emulator.bus.send("mouse-click", [down, false, false]);
    let mouseAt = null;

    emulator.add_listener("vmware-absolute-mouse", (on) => {
        pointing.absolute = !!on;
        update();
    });
    page.screen.addEventListener("pointerdown", (event) => {
        if (!pointing.absolute) return;
        // A drag that leaves the screen stays the machine's until the button comes up.
        page.screen.setPointerCapture(event.pointerId);
        const at = where(event);
        report(at, null, false);
        if (event.pointerType !== "touch") mouseAt = at;
        if (event.pointerType !== "touch" || pointing.touch) return;
        pointing.touch = { id: event.pointerId, at };
        page.screen.focus();
        touchClick(true);
    });
    page.screen.addEventListener("pointermove", (event) => {
        const touch = pointing.touch;
        if (!touch || event.pointerId !== touch.id) return;
        const at = where(event);
        report(at, touch.at, true);
        touch.at = at;
    });
    // The mouse's moves, in place of the emulator's own reports (see above).
    page.screen.addEventListener("mousemove", (event) => {
        if (!pointing.absolute || pointing.touch) return;
        event.stopPropagation();
        const at = where(event);
        report(at, mouseAt, true);
        mouseAt = at;
    });
    const lift = (event) => {
        const touch = pointing.touch;
        if (!touch || event.pointerId !== touch.id) return;
        report(where(event), touch.at, false);
        pointing.touch = null;
        touchClick(false);
    };
    page.screen.addEventListener("pointerup", lift);
    page.screen.addEventListener("pointercancel", lift);
    // Touches are the page's to turn into clicks and drags: the emulator's own touch
    // handling knows only relative steps, and the browser would scroll, zoom and add
    // mouse events of its own.
    for (const type of ["touchstart", "touchmove", "touchend", "touchcancel"]) {
        page.screen.addEventListener(type, (event) => {
            if (!pointing.absolute) return;
            event.preventDefault();
            event.stopPropagation();
        }, { passive: false });
    }
}

// --- Sound --------------------------------------------------------------------------------

// The emulator plays the PC speaker through Web Audio, which a browser starts only after
// the visitor has done something on the page. The speaker comes at the first press (see
// soundLater below); each press after that resumes its audio should the browser have
// held it. Until then the page says when the sound will start.
function startSoundOnGesture(emulator) {
    const hasAudio = !!(window.AudioContext || window.webkitAudioContext);
    const context = () => emulator.speaker_adapter && emulator.speaker_adapter.audio_context;
    let watched = null;
    const tell = () => {
        const audio = context();
        vostil.sound = audio ? audio.state : hasAudio ? "suspended" : "none";
        page.sound.textContent = !hasAudio ? "No sound: this browser has no Web Audio"
            : vostil.sound === "running" ? "Sound on"
                : "Sound starts with your first click or key";
    };
    const resume = () => {
        const audio = context();
        if (!audio) return;
        if (audio !== watched) {
            watched = audio;
            audio.addEventListener("statechange", tell);
        }
        if (audio.state !== "running") audio.resume().then(tell, tell);
        tell();
    };
    tell();
    if (!hasAudio) return;
    for (const type of ["pointerdown", "pointerup", "mousedown", "keydown", "touchend", "click"])
        window.addEventListener(type, resume, true);
}

// A restart from the button or from the kernel itself: the log goes on below a note.
// Without a BIOS nothing would load the kernel again, so the page does what a loader
// does on a fresh machine: clears the memory and loads the kernel.
function watchRestarts(emulator, files) {
    const cpu = emulator.v86.cpu;
    const reboot = cpu.reboot_internal;
    if (typeof reboot !== "function") return;
    cpu.reboot_internal = function () {
        logNote("restart");
        starting("Restarting");
        const result = reboot.apply(this, arguments);
        if (files.multiboot) {
            cpu.reset_memory();
            cpu.load_multiboot(files.multiboot);
        }
        return result;
    };
}

// --- A quick start --------------------------------------------------------------------
// Measured in headless Chromium (bench/web.py, with the browser's profiler), most of
// the start went on work that gives the visitor nothing yet: opening the sound device,
// and compiling code that runs once.

// Opening the browser's sound device holds the page up for a few tenths of a second
// before the machine can start (0.3-0.4 s here), and a browser lets a page play sound
// only once the visitor has pressed something anyway. So the emulator is built without
// a sound device to open, and gets its speaker at the first press of a key, a button
// or the screen. Returns the function that does so once the emulator is loaded.
function soundLater() {
    const saved = [window.AudioContext, window.webkitAudioContext];
    window.AudioContext = window.webkitAudioContext = undefined;
    return (emulator) => {
        [window.AudioContext, window.webkitAudioContext] = saved;
        const Speaker = emulator.speaker_adapter && emulator.speaker_adapter.constructor;
        if ((!saved[0] && !saved[1]) || typeof Speaker !== "function") return;
        // The events on which a browser lets a page start its sound.
        const presses = ["keydown", "mousedown", "pointerup", "touchend"];
        const start = () => {
            presses.forEach((name) => window.removeEventListener(name, start, true));
            emulator.speaker_adapter = new Speaker(emulator.bus);
        };
        presses.forEach((name) => window.addEventListener(name, start, true));
    };
}

// The emulator compiles the machine code that runs often into WebAssembly. The kernel's
// start-up and its first drawing of the desktop run once: compiling them cost more than
// it saved, most of the time between the last start-up line and the desktop. So a
// direct start begins interpreted (the option below), and the emulator compiles from the
// moment the machine first waits for an interrupt after its start-up, with the desktop
// drawn. (The ISO's BIOS and GRUB run long enough to gain from compiling.)
const COMPILE_AFTER_START = BOOT_NAME === "direct";

function compileOnceStarted(emulator) {
    const cpu = emulator && emulator.v86 && emulator.v86.cpu;
    if (!COMPILE_AFTER_START || !cpu || typeof cpu.set_jit_config !== "function") return;
    const wait = () => {
        if (!cpu.in_hlt[0]) {
            setTimeout(wait, 1);
            return;
        }
        cpu.set_jit_config(0, 0); // what the option disable_jit sets to 1
        mark("compiling");
    };
    wait();
}

// The emulator redraws an 8-bit screen whole at every frame of the browser: 480,000
// pixels through the palette and onto the canvas, which the browser then composites
// again, 60 times a second, on the thread the machine runs on, even while the machine
// waits. Only the rows that differ from what the canvas shows need it (found by comparing
// the display memory with a copy of it, four pixels at a time), or all of them when the
// palette, the mode or the start of the picture changed.
function drawOnlyChanges(emulator) {
    const cpu = emulator.v86.cpu;
    const vga = cpu.devices && cpu.devices.vga;
    if (!vga || typeof vga.screen_fill_buffer !== "function" || !vga.vga256_palette) return;
    const whole = vga.screen_fill_buffer;
    const palette = new Int32Array(256);
    let shown = null; // what the canvas shows: the picture, its start, size and memory
    emulator.add_listener("screen-set-size", () => { shown = null; }); // a new mode: all of it
    vga.screen_fill_buffer = function () {
        const width = this.svga_width, height = this.svga_height, start = this.svga_offset;
        const memoryOffset = this.svga_memory ? this.svga_memory.byteOffset + start : 1;
        if (!this.graphical_mode || !this.svga_enabled || this.svga_bpp !== 8 ||
            this.image_data.data.byteLength === 0 || memoryOffset % 4 !== 0 ||
            (width * height) % 4 !== 0 || start + width * height > this.vga_memory_size) {
            shown = null;
            whole.call(this);
            return;
        }
        const memory = new Int32Array(cpu.wasm_memory.buffer, memoryOffset, width * height / 4);
        let same = shown !== null && shown.image === this.image_data && shown.start === start &&
                   shown.width === width && shown.height === height;
        for (let i = 0; same && i < 256; i++) same = palette[i] === this.vga256_palette[i];
        if (!same) {
            whole.call(this);
            palette.set(this.vga256_palette);
            shown = { image: this.image_data, start, width, height, copy: memory.slice() };
            return;
        }
        const copy = shown.copy;
        let first = 0, last = memory.length - 1;
        while (first <= last && memory[first] === copy[first]) first++;
        while (last >= first && memory[last] === copy[last]) last--;
        if (first <= last) {
            copy.set(memory.subarray(first, last + 1), first);
            const top = Math.floor(first * 4 / width), bottom = Math.floor(last * 4 / width) + 1;
            const pixels = new Int32Array(cpu.wasm_memory.buffer, this.dest_buffet_offset,
                                          width * height);
            const bytes = new Uint8Array(cpu.wasm_memory.buffer, memoryOffset, width * height);
            for (let i = top * width; i < bottom * width; i++) {
                const color = palette[bytes[i]]; // 0xRRGGBB to the canvas' RGBA
                pixels[i] = color & 0xFF00 | color << 16 | color >> 16 | 0xFF000000;
            }
            this.screen.update_buffer([{ image_data: this.image_data, screen_x: 0,
                                         screen_y: top, buffer_x: 0, buffer_y: top,
                                         buffer_width: width, buffer_height: bottom - top }]);
        }
        this.reset_diffs();
        this.update_vertical_retrace();
    };
}

// --- Start ----------------------------------------------------------------------------

async function main() {
    page.bootChoice.href = BOOT.other.href;
    page.bootChoice.textContent = BOOT.other.text;
    page.bootChoice.title = BOOT.other.title;
    if (typeof WebAssembly !== "object" || typeof WebAssembly.instantiate !== "function") {
        fail("This browser has no WebAssembly, which the emulator needs: " +
             "open the page in a current Firefox, Chrome, Edge or Safari.");
        return;
    }
    if (typeof V86 !== "function") {
        fail("The emulator's script v86/libv86.js did not load: " +
             "was the folder built with make web?");
        return;
    }
    let downloads;
    try {
        downloads = await download([...Object.values(BOOT.files), WASM]);
    } catch (error) {
        fail(error.message);
        return;
    }
    mark("downloaded");
    show("loading", "Starting the emulator…");

    const files = {}; // the emulator's option name -> the downloaded file
    const images = {};
    for (const [option, url] of Object.entries(BOOT.files)) {
        files[option] = downloads[url];
        images[option] = { buffer: downloads[url] };
    }
    const addSound = soundLater();
    const emulator = vostil.emulator = new V86({
        wasm_fn: (imports) => instantiate(downloads, imports),
        ...images,
        memory_size: 128 * MiB,
        // The display memory is cleared whole when the kernel sets its mode, which took
        // a tenth of a second for 8 MB; 800x600 at 8 bits per pixel uses 469 KB.
        vga_memory_size: 2 * MiB,
        screen: { container: page.screen, use_graphical_text: true },
        disable_jit: COMPILE_AFTER_START,
        autostart: true,
    });
    emulator.add_listener("emulator-loaded", () => {
        mark("emulator_loaded");
        addSound(emulator);
        drawOnlyChanges(emulator);
        emulator.v86.cpu.io.register_write(DEBUG_PORT, vostil, logByte);
        watchRestarts(emulator, files);
        captureInput(emulator);
        startSoundOnGesture(emulator);
        fitScreen(emulator);
        window.addEventListener("resize", () => fitScreen(emulator));
        page.cad.disabled = false;
        starting("Starting");
    });
    page.cad.addEventListener("click", () => {
        emulator.keyboard_send_scancodes(CTRL_ALT_DELETE);
        page.screen.focus();
    });
}

window.addEventListener("error", (event) => fail(`The page stopped on an error: ${event.message}`));
window.addEventListener("unhandledrejection", (event) =>
    fail(`The page stopped on an error: ${event.reason && event.reason.message || event.reason}`));
main();
