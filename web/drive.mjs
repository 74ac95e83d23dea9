// Drives the page in Debian's headless Chromium for the page's test and benchmark:
// serves a folder (build/web) on a free port of 127.0.0.1, opens the page, then
// answers one JSON command a line on standard input with one JSON line on standard
// output. Input goes in as a person's would: real mouse and keyboard events.
// Usage: node web/drive.mjs FOLDER [--without-webassembly]
// (the option shows the page a browser that has no WebAssembly)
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
//   point {x, y}            -> moves the mouse onto the middle of the screen's pixel (x, y)
//   touch {points}          -> a finger down on the first pixel [x, y], through the others,
//                              up at the last: one point is a tap
//   speaker                 -> {state, frequency, sounding}: the page's audio (its state,
//                              "suspended" or "running") and v86's PC speaker
//   move {dx, dy}           -> moves the mouse by that much, in screen directions
//   button {down}           -> presses or releases the left button
//   key {key}               -> presses and releases a key ("KeyR", "Escape", ...)
//   click {selector}        -> clicks a page element (a button)
//   screenshot {path}       -> a PNG of the whole page
//   quit

import { createInterface } from "node:readline";
import { chromium } from "playwright-core";
import { serve } from "./serve.mjs";

const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
// As root Chromium needs --no-sandbox; the rest keep it from reaching out to the
// network, which this machine's may not allow. Playwright gives it a fresh profile.
// Audio waits for the visitor's first gesture, as in the browser a person uses.
const ARGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--autoplay-policy=document-user-activation-required"];
const VIEWPORT = { width: 1280, height: 900 };
const HASH_STEP = 16; // as canvas_hash in tests/system/browser.py

const [folder, option] = process.argv.slice(2);
if (!folder || (option && option !== "--without-webassembly")) {
    console.error("usage: node web/drive.mjs FOLDER [--without-webassembly]");
    process.exit(2);
}

const server = await serve(folder);
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
const page = await browser.newPage({ viewport: VIEWPORT });
if (option) await page.addInitScript(() => delete globalThis.WebAssembly);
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

// Where the machine's screen is in the page, read without Playwright's gesture as well.
async function screenBox() {
    return inPage(() => {
        const box = document.getElementById("screen").getBoundingClientRect();
        return { x: box.x, y: box.y, width: box.width, height: box.height };
    });
}

// A point of the page over the screen's pixel (x, y) of 800x600: a whole CSS pixel,
// since Chromium gives mouse events whole coordinates, within that pixel's span.
async function onScreen(x, y) {
    const box = await screenBox();
    const span = (start, index, size) => {
        const from = start + index * size;
        return Math.min(Math.ceil(from), from + size - 0.01);
    };
    return { x: span(box.x, x, box.width / 800), y: span(box.y, y, box.height / 600) };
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
        Object.assign(mouse, await onScreen(x, y));
        await page.mouse.move(mouse.x, mouse.y);
        return {};
    },
    async touch({ points }) {
        const at = [];
        for (const [x, y] of points) at.push(await onScreen(x, y));
        const cdp = await devtools();
        await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [at[0]] });
        for (const point of at.slice(1))
            await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [point] });
        await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
        return {};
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
