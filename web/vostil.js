// Boots VostilOS/32 in the v86 emulator inside this page. The page downloads the
// boot image, the emulator and the BIOS itself, so that a failure can say what
// went wrong; then it shows the machine's screen as large as the window allows and its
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
    canvas: document.querySelector("#screen canvas"),
    keys: document.getElementById("keys"),
    full: document.getElementById("full"),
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

// --- The screen's size ----------------------------------------------------------------

// The page's room around the screen, in CSS pixels (as in style.css).
const MARGIN = 12, GAP = 16;
// The panel beside the screen takes at least this much of the width; in full screen,
// where it holds only the buttons, less (a touch screen's keys keep the wider panel).
const PANEL_WIDTH = 340, PANEL_WIDTH_FULL = 220;
// What stays in view under the screen when the panel goes below it: the bar of
// controls, and on a touch screen the keys.
const BAR_HEIGHT = 48, KEYS_HEIGHT = 4 * 44;
// The panel goes below the screen only where that makes the screen this much larger.
const BELOW_GAIN = 1.25;
// The screen is a whole number of blocks of 32x24 display pixels (the 800x600 screen at
// a scale of 0.04, for one CSS pixel a display pixel): then the middle of a display
// pixel never falls on the border of two of the machine's pixels, where the browser
// would choose which of them to show by its own rounding. The page maps the pointer to
// the pixel the display shows under it, every one of them, and the scale is still
// fractional where no whole number fills the window.
const BLOCK = { width: 32, height: 24 };
const BLOCKS_PER_WHOLE = SCREEN.width / BLOCK.width; // 25: one display pixel a pixel
const LAYOUT_UNITS = 64; // in a CSS pixel
// A whole number of display pixels for each of the machine's, all of them alike, where
// that fills nearly as much as the largest scale that fits.
const WHOLE_FILL = 0.9;

// The largest scale at which the screen fits the window beside the page's controls
// (or above them, where the window is tall rather than wide).
function fitScreen() {
    const ratio = window.devicePixelRatio || 1;
    const full = !!document.fullscreenElement;
    const touch = !page.keys.hidden;
    const margin = full ? 0 : MARGIN;
    const width = document.documentElement.clientWidth, height = window.innerHeight;
    const panel = full && !touch ? PANEL_WIDTH_FULL : PANEL_WIDTH;
    // The blocks that fit a room of that many CSS pixels.
    const blocks = (roomWidth, roomHeight) => Math.max(1, Math.floor(
        Math.min(roomWidth * ratio / BLOCK.width, roomHeight * ratio / BLOCK.height)));
    const beside = blocks(width - 2 * margin - GAP - panel, height - 2 * margin);
    const below = blocks(width - 2 * margin, height - 2 * margin - GAP - BAR_HEIGHT -
                                             (touch ? KEYS_HEIGHT : 0));
    const layout = beside * BELOW_GAIN >= below ? "beside" : "below";
    let count = layout === "beside" ? beside : below;
    const whole = Math.floor(count / BLOCKS_PER_WHOLE) * BLOCKS_PER_WHOLE;
    if (whole > 0 && whole >= WHOLE_FILL * count) count = whole;
    // The browser lays the page out in 64ths of a CSS pixel: the screen's size in CSS
    // pixels must be one of them to come out as the display pixels meant (three display
    // pixels to a CSS pixel take a count of blocks that three divides).
    const exact = (blocks) => [BLOCK.width, BLOCK.height].every((side) => {
        const units = blocks * side / ratio * LAYOUT_UNITS;
        return Math.abs(units - Math.round(units)) < 1e-6;
    });
    for (let fewer = count; fewer > count / 2; fewer--) {
        if (exact(fewer)) {
            count = fewer;
            break;
        }
    }
    const scale = count / BLOCKS_PER_WHOLE / ratio; // CSS pixels for one of the machine's
    const size = (pixels) => `${pixels * scale}px`;

    document.body.classList.toggle("beside", layout === "beside");
    document.body.classList.toggle("below", layout === "below");
    document.body.classList.toggle("full", full);
    document.documentElement.style.setProperty("--window-height", `${height}px`);
    page.box.style.setProperty("--screen-width", size(SCREEN.width));
    page.box.style.setProperty("--screen-height", size(SCREEN.height));
    // The canvas of every mode at the same scale: the BIOS's text screen is smaller.
    page.box.style.setProperty("--canvas-width", size(page.canvas.width || SCREEN.width));
    page.box.style.setProperty("--canvas-height", size(page.canvas.height || SCREEN.height));
    vostil.layout = { layout, scale, full, touch };
}

function keepScreenFitted() {
    fitScreen();
    window.addEventListener("resize", fitScreen);
    document.addEventListener("fullscreenchange", () => {
        page.full.textContent = document.fullscreenElement ? "Leave full screen" : "Full screen";
        fitScreen();
    });
    // A scroll bar that comes or goes changes the room without resizing the window; a new
    // mode changes the canvas.
    new ResizeObserver(fitScreen).observe(document.documentElement);
    new MutationObserver(fitScreen).observe(page.canvas, { attributes: true,
                                                           attributeFilter: ["width", "height"] });
    if (document.fullscreenEnabled) {
        page.full.hidden = false;
        page.full.addEventListener("click", () => {
            if (document.fullscreenElement) document.exitFullscreen();
            else document.documentElement.requestFullscreen().catch(() => {});
        });
    }
}

// --- The keyboard and the mouse -------------------------------------------------------

// The key combination that gives the keyboard back to the page (index.html says it).
const RELEASE = { code: "KeyG", ctrlKey: true, altKey: true };
// Set-1 break codes of Ctrl and Alt, held in the machine when the page takes the
// keyboard back at that combination.
const CTRL_ALT_UP = [0xB8, 0x9D];

// What the page says on how the machine takes its input, as it does now.
function hint(absolute, locked, focused) {
    if (absolute && !page.keys.hidden)
        return "Tap the screen to click and drag to drag; a long press, half a second " +
               "without moving, is a right click. The keys type into the machine.";
    if (absolute && focused)
        return "The mouse points and clicks in the machine, and the keyboard types into it " +
               "while its screen has the focus.";
    if (absolute)
        return "Point and click on the screen: the machine's pointer follows yours. " +
               "A click also gives it the keyboard.";
    if (locked)
        return "The mouse and keyboard are in the machine: press Esc to get the mouse back.";
    if (focused)
        return "The keyboard is in the machine. Click the screen to give it the mouse too; " +
               "Esc gives it back.";
    return "Click the screen to use the mouse and keyboard in the machine; " +
           "Esc gives the mouse back.";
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
        page.hint.textContent = hint(absolute, locked, focused);
    };
    page.screen.addEventListener("mousedown", () => {
        page.screen.focus({ preventScroll: true });
        if (!pointing.absolute && document.pointerLockElement === null) emulator.lock_mouse();
    });
    // Before the emulator's own listeners, which take every key while the screen has the
    // focus: Esc gives a locked mouse back (most browsers do so by themselves, not all),
    // and the release combination the keyboard, with the focus on the page's next control.
    window.addEventListener("keydown", (event) => {
        if (event.code === "Escape" && document.pointerLockElement !== null)
            document.exitPointerLock();
        const released = Object.entries(RELEASE).every(([name, value]) => event[name] === value);
        if (!released || document.activeElement !== page.screen) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        emulator.keyboard_send_scancodes(CTRL_ALT_UP);
        if (document.pointerLockElement !== null) document.exitPointerLock();
        const next = [page.full, page.cad, page.bootChoice].find((control) =>
            !control.hidden && !control.disabled);
        next.focus({ preventScroll: true });
    }, true);
    page.screen.addEventListener("focus", update);
    page.screen.addEventListener("blur", update);
    document.addEventListener("pointerlockchange", update);
    // The machine's menu of the right button is its own.
    page.screen.addEventListener("contextmenu", (event) => event.preventDefault());
    pointAbsolutely(emulator, update);
    update();
}

// --- Absolute pointing and touch --------------------------------------------------------

const pointing = { absolute: false, touch: null }; // touch: the finger that points, if any

// A finger that stays this long within this many CSS pixels of where it went down
// gives a secondary click; one that goes further drags.
const LONG_PRESS_MS = 500;
const TOUCH_SLOP = 8;

// The page tells the emulator which of the machine's pixels is under the page's pointer:
// the one the display shows there. The browser draws the canvas onto the display's
// pixels by their middles (nearest neighbour), so a point on the page maps through the
// display pixel under it. The pixel goes to the system as QEMU's window encodes the
// host's pixel p of a screen n wide: p * 32767 / n, rounded down, doubled for the VMware
// interface, which the system inverts exactly, the last pixel included. (The emulator
// reports x / width of 65535, rounded: over a width of 65535 that is the value itself.)
// A press goes there first too: a first click may come with no move before it, and a
// touch has none. The reports reach the system with the PS/2 mouse's interrupt, which a
// click raises, and a step of the PS/2 mouse, which the system then takes only as that
// signal.
function pointAbsolutely(emulator, update) {
    const canvas = page.canvas;
    const where = (event) => {
        const box = canvas.getBoundingClientRect();
        const ratio = window.devicePixelRatio || 1;
        // The display pixel under the point (a CSS pixel's third, say, not quite a whole
        // number in floating point), and the machine's pixel under its middle.
        const pixel = (offset, size, pixels) => {
            const shown = (Math.floor(offset * ratio + 1e-6) + 0.5) / Math.round(size * ratio);
            return Math.max(0, Math.min(pixels - 1, Math.floor(shown * pixels)));
        };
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
    const buttons = (primary, secondary) =>
        emulator.bus.send("mouse-click", [primary, false, secondary]);
    let mouseAt = null;

    emulator.add_listener("vmware-absolute-mouse", (on) => {
        pointing.absolute = !!on;
        update();
    });
    page.screen.addEventListener("pointerdown", (event) => {
        if (event.pointerType === "touch") showKeys();
        if (!pointing.absolute) return;
        // A drag that leaves the screen stays the machine's until the button comes up.
        page.screen.setPointerCapture(event.pointerId);
        const at = where(event);
        if (event.pointerType !== "touch") {
            report(at, null, false);
            mouseAt = at;
            return;
        }
        if (pointing.touch) return;
        page.screen.focus({ preventScroll: true });
        // What the finger means shows only later: a tap when it lifts soon, a drag when
        // it moves, a secondary click when it stays. The system hears of it then.
        const touch = pointing.touch = { id: event.pointerId, at, from: at, does: "wait",
                                         x: event.clientX, y: event.clientY };
        report(at, null, false);
        touch.timer = setTimeout(() => {
            touch.does = "secondary";
            buttons(false, true);
            buttons(false, false);
        }, LONG_PRESS_MS);
    });
    page.screen.addEventListener("pointermove", (event) => {
        const touch = pointing.touch;
        if (!touch || event.pointerId !== touch.id || touch.does === "secondary") return;
        if (touch.does === "wait") {
            if (Math.hypot(event.clientX - touch.x, event.clientY - touch.y) <= TOUCH_SLOP) return;
            clearTimeout(touch.timer);
            touch.does = "drag";
            buttons(true, false); // where the finger went down
        }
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
        clearTimeout(touch.timer);
        pointing.touch = null;
        if (touch.does === "drag") {
            report(where(event), touch.at, false);
            buttons(false, false);
        } else if (touch.does === "wait" && event.type === "pointerup") {
            buttons(true, false);
            buttons(false, false);
        }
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

// --- Keys for a touch screen ----------------------------------------------------------

// The keys the applications use, as buttons beside the screen for a touch screen: label,
// set-1 scan code (sent after the prefix 0xE0 where `extended`), and the key's place on
// a grid of ten columns: Esc, Tab and Backspace above the digits, Enter and Space below
// them, the arrows at the right.
const TOUCH_KEYS = [
    { label: "Esc", code: 0x01, column: "1 / span 2", row: 1 },
    { label: "Tab", code: 0x0F, column: "3 / span 2", row: 1 },
    { label: "P", code: 0x19, column: "5", row: 1 },
    { label: "R", code: 0x13, column: "6", row: 1 },
    { label: "S", code: 0x1F, column: "7", row: 1 },
    { label: "Backspace", code: 0x0E, column: "8 / span 3", row: 1 },
    ..."1234567890".split("").map((digit, i) =>
        ({ label: digit, code: 0x02 + i, column: `${i + 1}`, row: 2 })),
    { label: "Enter", code: 0x1C, column: "1 / span 7", row: 3 },
    { label: "↑", name: "Up", code: 0x48, extended: true, column: "9", row: 3 },
    { label: "Space", code: 0x39, column: "1 / span 7", row: 4 },
    { label: "←", name: "Left", code: 0x4B, extended: true, column: "8", row: 4 },
    { label: "↓", name: "Down", code: 0x50, extended: true, column: "9", row: 4 },
    { label: "→", name: "Right", code: 0x4D, extended: true, column: "10", row: 4 },
];
const BREAK = 0x80;
// A held key repeats as a keyboard's does: after half a second, about 11 times a second.
const REPEAT_DELAY_MS = 500, REPEAT_MS = 90;

// Made at once, so that the page is laid out with them from the start; they press
// nothing until the emulator has loaded.
function makeTouchKeys() {
    const send = (codes) => vostil.emulator && vostil.emulator.keyboard_send_scancodes(codes);
    for (const key of TOUCH_KEYS) {
        const button = document.createElement("button");
        button.type = "button";
        button.textContent = key.label;
        button.dataset.key = key.name || key.label;
        if (key.name) button.setAttribute("aria-label", key.name);
        button.style.gridColumn = key.column;
        button.style.gridRow = key.row;
        const prefix = key.extended ? [0xE0] : [];
        let repeat = 0;
        const up = () => {
            if (!button.classList.contains("held")) return;
            clearTimeout(repeat);
            button.classList.remove("held");
            send([...prefix, key.code | BREAK]);
        };
        const down = () => {
            send([...prefix, key.code]);
            repeat = setTimeout(down, button.classList.contains("held") ? REPEAT_MS : REPEAT_DELAY_MS);
            button.classList.add("held");
        };
        // Pressed at once, as a key is; the focus stays where it was.
        button.addEventListener("pointerdown", (event) => {
            event.preventDefault();
            up();
            down();
        });
        for (const type of ["pointerup", "pointercancel", "pointerleave"])
            button.addEventListener(type, up);
        // A key of the keyboard or a screen reader presses the button without a pointer.
        button.addEventListener("click", (event) => {
            if (event.detail !== 0) return;
            send([...prefix, key.code, ...prefix, key.code | BREAK]);
        });
        page.keys.appendChild(button);
    }
}

function showKeys() {
    if (!page.keys.hidden) return;
    page.keys.hidden = false;
    fitScreen();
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

// A touch screen, as far as the browser tells; a first touch on the screen shows the
// keys where it does not.
const TOUCH_SCREEN = matchMedia("(any-pointer: coarse)").matches || navigator.maxTouchPoints > 0;

async function main() {
    makeTouchKeys();
    if (TOUCH_SCREEN) page.keys.hidden = false;
    keepScreenFitted();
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
        page.cad.disabled = false;
        starting("Starting");
    });
    page.cad.addEventListener("click", () => {
        emulator.keyboard_send_scancodes(CTRL_ALT_DELETE);
        page.screen.focus({ preventScroll: true });
    });
}

window.addEventListener("error", (event) => fail(`The page stopped on an error: ${event.message}`));
window.addEventListener("unhandledrejection", (event) =>
    fail(`The page stopped on an error: ${event.reason && event.reason.message || event.reason}`));
main();
