// Drives the page in Debian's headless Chromium for the page's test and benchmark:
// serves a folder (build/web) on a free port of 127.0.0.1, opens the page, then
// answers one JSON command a line on standard input with one JSON line on standard
// output. Input goes in as a person's would: real mouse, keyboard and touch events.
// Usage: node web/drive.mjs FOLDER [--without-webassembly] [--viewport=WxH] [--touch]
//        [--pixel-ratio=N]
// (--without-webassembly shows the page a browser that has no WebAssembly; --touch a
// phone's: a touch screen, and the page laid out as a phone lays it out)
//
// Commands ({"op": ...}):
//   status                  -> {boot, state, message, log, lines, timing} of window.vostil,
//                              and whether the mouse is locked
//   screen                  -> {width, height, rgb, now}: the canvas, RGB bytes in base64,
//                              taken at `now` on the page's clock (milliseconds)
//   watch                   -> starts noting every change of the canvas, at each frame in
//                              which it was drawn (every HASH_STEP-th row, to leave the page
//                              its time)
//   changes                 -> {changes: [[now, hash], ...]}: when the canvas changed, and
//                              a hash of what it then showed (see canvas_hash in browser.py)
//   lock                    -> clicks the screen, which locks the mouse; {locked}
//   point {x, y}            -> moves the mouse onto the screen's pixel (x, y)
//   touch {points, hold}    -> a finger down on the first pixel [x, y], through the others,
//                              up at the last, `hold` milliseconds after it went down
//                              (0 if not given): one point is a tap
//   tap {selector}          -> a finger's tap on the middle of a page element
//   swipe {x, y, dy}        -> a finger down at the page's point (x, y), moved by dy in
//                              a few steps, and up
//   layout                  -> {viewport, ratio, scroll, boxes}: the viewport's size, the
//                              display pixels to a CSS pixel, the page's scrolled size, and
//                              where the screen, the panel, the bar, the keys and the log
//                              are, in CSS pixels
//   viewport {width, height} -> resizes the page
//   shown                   -> {width, height, rgb}: what the display shows of the
//                              screen's canvas, in display pixels
//   speaker                 -> {state, frequency, sounding}: the page's audio (its state,
//                              "suspended" or "running") and v86's PC speaker
//   move {dx, dy}           -> moves the mouse by that much, in screen directions
//   button {down}           -> presses or releases the left button
//   key {key}               -> presses and releases a key ("KeyR", "Escape",
//                              "Control+Alt+KeyG", ...)
//   click {selector}        -> clicks a page element (a button)
//   eval {expr}             -> {value}: an expression evaluated in the page
//   screenshot {path}       -> a PNG of the whole page
//   quit

import { createInterface } from "node:readline";
import { inflateSync } from "node:zlib";
import { chromium } from "playwright-core";
import { serve } from "./serve.mjs";

const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
// As root Chromium needs --no-sandbox; the rest keep it from reaching out to the
// network, which this machine's may not allow. Playwright gives it a fresh profile.
// Audio waits for the visitor's first gesture, as in the browser a person uses.
const ARGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--autoplay-policy=document-user-activation-required"];
const HASH_STEP = 16; // as canvas_hash in harness/browser.py
const SWIPE_STEPS = 10;

const [folder, ...options] = process.argv.slice(2);
const option = (name) => options.find((given) => given.split("=")[0] === name);
const known = ["--without-webassembly", "--viewport", "--touch", "--pixel-ratio"];
if (!folder || options.some((given) => !known.includes(given.split("=")[0]))) {
    console.error("usage: node web/drive.mjs FOLDER [--without-webassembly] [--viewport=WxH] " +
                  "[--touch] [--pixel-ratio=N]");
    process.exit(2);
}
const [width, height] = (option("--viewport") || "=1280x900").split("=")[1].split("x").map(Number);
const touch = !!option("--touch");
const ratio = Number((option("--pixel-ratio") || "=1").split("=")[1]);

const server = await serve(folder);
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: ratio,
                                     hasTouch: touch, isMobile: touch });
if (option("--without-webassembly")) await page.addInitScript(() => delete globalThis.WebAssembly);
const problems = [];
page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
page.on("response", (response) => {
    // A browser asks for a favicon on its own; the page has none.
    if (response.status() >= 400 && !response.url().endsWith("/favicon.ico"))
        problems.push(`${response.status()} for ${response.url()}`);
});
const address = `http://127.0.0.1:${server.address().port}/`;
await page.goto(address);

// Runs a function in the page as the page's own code would: not as a user gesture,
// which Playwright's evaluate counts as one, and which would start the page's audio
// before any click. The first argument may be a value to pass it.
async function inPage(fn, arg) {
    const session = await devtools();
    const reply = await session.send("Runtime.evaluate", {
        expression: `(${fn})(${arg === undefined ? "" : JSON.stringify(arg)})`,
        returnByValue: true, awaitPromise: true, userGesture: false,
    });
    if (reply.exceptionDetails)
        throw new Error(reply.exceptionDetails.exception?.description || reply.exceptionDetails.text);
    return reply.result.value;
}

// Where the machine's screen is in the page, and its canvas' size in the machine's
// pixels, read without Playwright's gesture as well.
async function screenBox() {
    return inPage(() => {
        const canvas = document.querySelector("#screen canvas");
        const box = canvas.getBoundingClientRect();
        return { x: box.x, y: box.y, width: box.width, height: box.height,
                 pixels: { x: canvas.width, y: canvas.height } };
    });
}

// A point of the page over the screen's pixel (x, y), in the middle of a display pixel
// that shows it: the browser draws the canvas by nearest neighbour, each display pixel
// showing the canvas pixel under its middle (what the `shown` command lets a test see).
// The mouse goes to whole CSS pixels, as its events report them, and there to the start
// of that display pixel.
async function onScreen(x, y, whole) {
    const box = await screenBox();
    const along = (start, index, size, pixels) => {
        const shown = Math.ceil(index * size * ratio / pixels - 0.5);
        return start + (whole ? shown : shown + 0.5) / ratio;
    };
    return { x: along(box.x, x, box.width, box.pixels.x),
             y: along(box.y, y, box.height, box.pixels.y) };
}

// What a PNG holds, as RGB bytes: Chromium's screenshots are 8 bits a channel, RGB or
// RGBA, each row filtered by one of the format's five filters.
function decodePng(png) {
    const header = { width: png.readUInt32BE(16), height: png.readUInt32BE(20),
                     depth: png[24], kind: png[25], interlaced: png[28] };
    if (header.depth !== 8 || ![2, 6].includes(header.kind) || header.interlaced)
        throw new Error(`a PNG of a kind this driver does not read: ${JSON.stringify(header)}`);
    const parts = [];
    for (let at = 8; at < png.length;) {
        const length = png.readUInt32BE(at), type = png.toString("latin1", at + 4, at + 8);
        if (type === "IDAT") parts.push(png.subarray(at + 8, at + 8 + length));
        at += 12 + length;
    }
    const data = inflateSync(Buffer.concat(parts));
    const step = header.kind === 6 ? 4 : 3, row = header.width * step;
    const pixels = Buffer.alloc(header.height * row);
    const paeth = (a, b, c) => {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    for (let y = 0; y < header.height; y++) {
        const filter = data[y * (row + 1)], line = data.subarray(y * (row + 1) + 1, (y + 1) * (row + 1));
        for (let i = 0; i < row; i++) {
            const a = i >= step ? pixels[y * row + i - step] : 0;
            const b = y ? pixels[(y - 1) * row + i] : 0;
            const c = y && i >= step ? pixels[(y - 1) * row + i - step] : 0;
            const guess = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
            pixels[y * row + i] = (line[i] + guess) & 0xFF;
        }
    }
    const rgb = Buffer.alloc(header.width * header.height * 3);
    for (let i = 0, j = 0; j < rgb.length; i += step, j += 3) pixels.copy(rgb, j, i, i + 3);
    return { width: header.width, height: header.height, rgb };
}

// The browser's own protocol, for touches as a touch screen gives them and for reading
// the page without a gesture.
let cdp = null;
async function devtools() {
    if (!cdp) cdp = await page.context().newCDPSession(page);
    return cdp;
}

// The host pointer: it starts on the middle of the screen, where the machine's
// pointer starts too, and the relative moves keep the two together.
const box = await screenBox();
const mouse = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
await page.mouse.move(mouse.x, mouse.y);

const commands = {
    async status() {
        // A page still loading (after a link) has no script state yet, and one that is
        // being left answers nothing: then the new page is asked.
        const read = () => inPage(() => {
            const v = window.vostil || { boot: null, state: "loading", message: "", log: "",
                                         lines: [], timing: {} };
            return {
                boot: v.boot, state: v.state, message: v.message, log: v.log,
                lines: v.lines, timing: v.timing, locked: document.pointerLockElement !== null,
                absolute: !!v.absolute, sound: v.sound || "",
                sound_text: (document.getElementById("sound") || {}).textContent || "",
            };
        });
        const status = await read().catch(async () => {
            await page.waitForLoadState("domcontentloaded");
            return read();
        });
        return { ...status, address, problems };
    },
    async screen() {
        return inPage(() => {
            const now = Math.round(performance.now());
            const canvas = document.querySelector("#screen canvas");
            const { width, height } = canvas;
            const rgba = canvas.getContext("2d").getImageData(0, 0, width, height).data;
            const rgb = new Uint8Array(width * height * 3);
            for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
                rgb[j] = rgba[i];
                rgb[j + 1] = rgba[i + 1];
                rgb[j + 2] = rgba[i + 2];
            }
            let text = "";
            for (let i = 0; i < rgb.length; i += 0x8000)
                text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
            return { width, height, rgb: btoa(text), now };
        });
    },
    async watch() {
        await inPage((HASH_STEP) => {
            const canvas = document.querySelector("#screen canvas");
            const context = canvas.getContext("2d", { willReadFrequently: true });
            const changes = window.canvasChanges = [];
            // Only a frame in which the emulator drew can change the canvas: the others
            // are not read, to leave the page its time.
            let drawn = true, size = "";
            for (const name of ["putImageData", "drawImage"]) {
                const draw = context[name];
                context[name] = function (...args) {
                    drawn = true;
                    return draw.apply(this, args);
                };
            }
            const look = () => {
                const { width, height } = canvas;
                if (`${width}x${height}` !== size) {
                    size = `${width}x${height}`;
                    drawn = true;
                }
                if (width && height && drawn) {
                    drawn = false;
                    let hash = width * 65536 + height;
                    for (let y = 0; y < height; y += HASH_STEP) {
                        const rgba = context.getImageData(0, y, width, 1).data;
                        for (let i = 0; i < rgba.length; i += 4) {
                            const pixel = rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2];
                            hash = (Math.imul(hash, 31) + pixel) | 0;
                        }
                    }
                    hash >>>= 0;
                    if (!changes.length || changes[changes.length - 1][1] !== hash)
                        changes.push([Math.round(performance.now()), hash]);
                }
                requestAnimationFrame(look);
            };
            look();
        }, HASH_STEP);
        return {};
    },
    async changes() {
        return { changes: await inPage(() => window.canvasChanges || []) };
    },
    async lock() {
        await page.mouse.down();
        await page.mouse.up();
        await page.waitForFunction(() => document.pointerLockElement !== null, null,
                                   { timeout: 10000 });
        return { locked: true };
    },
    async point({ x, y }) {
        Object.assign(mouse, await onScreen(x, y, true));
        await page.mouse.move(mouse.x, mouse.y);
        return {};
    },
    async touch({ points, hold = 0 }) {
        const at = [];
        for (const [x, y] of points) at.push(await onScreen(x, y, false));
        const cdp = await devtools();
        await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [at[0]] });
        for (const point of at.slice(1))
            await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [point] });
        if (hold) await new Promise((done) => setTimeout(done, hold));
        await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
        return {};
    },
    async tap({ selector }) {
        const box = await inPage((selector) => {
            const box = document.querySelector(selector).getBoundingClientRect();
            return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        }, selector);
        const cdp = await devtools();
        await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [box] });
        await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
        return {};
    },
    async swipe({ x, y, dy }) {
        const cdp = await devtools();
        const point = (step) => [{ x, y: y + dy * step / SWIPE_STEPS }];
        await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: point(0) });
        for (let step = 1; step <= SWIPE_STEPS; step++)
            await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: point(step) });
        await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
        return {};
    },
    async layout() {
        return inPage(() => {
            const where = (selector) => {
                const element = document.querySelector(selector);
                if (!element || element.hidden) return null;
                const { x, y, width, height } = element.getBoundingClientRect();
                return { x, y, width, height };
            };
            const boxes = {};
            for (const [name, selector] of Object.entries({
                screen: "#screen-box", canvas: "#screen canvas", panel: "#panel", bar: "#bar",
                keys: "#keys", log: "#log-panel", release: "#release" }))
                boxes[name] = where(selector);
            const root = document.documentElement;
            return { viewport: { width: window.innerWidth, height: window.innerHeight },
                     ratio: window.devicePixelRatio, boxes, fit: window.vostil.layout,
                     scroll: { width: root.scrollWidth, height: root.scrollHeight } };
        });
    },
    async viewport({ width, height }) {
        await page.setViewportSize({ width, height });
        // The page fits its screen on the resize, before the next frame.
        await inPage(() => new Promise((done) => requestAnimationFrame(() => done())));
        return commands.layout();
    },
    async shown() {
        // The screenshot's clip in whole CSS pixels, around the canvas; then the canvas'
        // own display pixels out of it.
        const box = await screenBox();
        const left = Math.floor(box.x), top = Math.floor(box.y);
        const clip = { x: left, y: top, width: Math.ceil(box.x + box.width) - left,
                       height: Math.ceil(box.y + box.height) - top };
        const whole = decodePng(await page.screenshot({ clip, scale: "device" }));
        const [x0, y0] = [Math.round((box.x - left) * ratio), Math.round((box.y - top) * ratio)];
        const [width, height] = [Math.round(box.width * ratio), Math.round(box.height * ratio)];
        const rgb = Buffer.alloc(width * height * 3);
        for (let y = 0; y < height; y++) {
            const from = ((y0 + y) * whole.width + x0) * 3;
            whole.rgb.copy(rgb, y * width * 3, from, from + width * 3);
        }
        return { width, height, rgb: rgb.toString("base64") };
    },
    async eval({ expr }) {
        return { value: await inPage(`() => (${expr})`) };
    },
    async speaker() {
        return inPage(() => {
            const adapter = window.vostil.emulator && window.vostil.emulator.speaker_adapter;
            if (!adapter || !adapter.audio_context) return { state: "none" };
            return {
                state: adapter.audio_context.state,
                frequency: adapter.pcspeaker.node_oscillator.frequency.value,
                sounding: adapter.mixer.sources.get(1).connected_left,
            };
        });
    },
    async move({ dx, dy }) {
        mouse.x += dx;
        mouse.y += dy;
        await page.mouse.move(mouse.x, mouse.y);
        return {};
    },
    async button({ down }) {
        await (down ? page.mouse.down() : page.mouse.up());
        return {};
    },
    async key({ key }) {
        await page.keyboard.press(key);
        return {};
    },
    async click({ selector }) {
        await page.click(selector);
        return {};
    },
    async screenshot({ path }) {
        await page.screenshot({ path });
        return { path };
    },
};

async function quit(status) {
    await browser.close().catch(() => {});
    server.close();
    process.exit(status);
}

const say = (reply) => process.stdout.write(JSON.stringify(reply) + "\n");
say({ ready: address });
for await (const line of createInterface({ input: process.stdin })) {
    const command = JSON.parse(line);
    if (command.op === "quit") break;
    try {
        const run = commands[command.op];
        if (!run) throw new Error(`no command ${command.op}`);
        say(await run(command));
    } catch (error) {
        say({ error: error.message });
    }
}
await quit(0);
