// Serves a folder (build/web) over HTTP on 127.0.0.1 only. `make serve` runs it; the
// page's test and benchmark import serve() to get a server on a free port.
// Usage: node web/serve.mjs FOLDER [PORT]

import { createReadStream } from "node:fs";
import { stat } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, normalize, resolve, sep } from "node:path";
import { pathToFileURL } from "node:url";

const TYPES = {
    ".html": "text/html; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".iso": "application/octet-stream",
    ".bin": "application/octet-stream",
    ".png": "image/png",
};

async function answer(root, request, response) {
    const path = decodeURIComponent(new URL(request.url, "http://host").pathname);
    let file = normalize(join(root, path));
    if (file !== root && !file.startsWith(root + sep)) {
        response.writeHead(403).end("Forbidden\n");
        return;
    }
    try {
        let info = await stat(file);
        if (info.isDirectory()) {
            file = join(file, "index.html");
            info = await stat(file);
        }
        response.writeHead(200, {
            "Content-Type": TYPES[extname(file)] || "application/octet-stream",
            "Content-Length": info.size,
            "Cache-Control": "no-cache",
        });
        if (request.method === "HEAD") {
            response.end();
        } else {
            createReadStream(file).pipe(response);
        }
    } catch {
        response.writeHead(404, { "Content-Type": "text/plain" }).end("Not found\n");
    }
}

// Resolves to the listening server; port 0 takes a free one (server.address().port).
export function serve(folder, port = 0) {
    const root = resolve(folder);
    const server = createServer((request, response) => {
        answer(root, request, response).catch(() => response.destroy());
    });
    return new Promise((done, fail) => {
        server.once("error", fail);
        server.listen(port, "127.0.0.1", () => done(server));
    });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
    const [folder, port = "8000"] = process.argv.slice(2);
    if (!folder) {
        console.error("usage: node web/serve.mjs FOLDER [PORT]");
        process.exit(2);
    }
    try {
        await stat(join(folder, "index.html"));
    } catch {
        console.error(`${folder}/index.html is missing: run make web first`);
        process.exit(1);
    }
    serve(folder, Number(port)).then(
        (server) => {
            const address = `http://127.0.0.1:${server.address().port}/`;
            console.log(`Serving ${folder} at ${address} (this machine only; Ctrl+C stops)`);
            console.log(`Open ${address} in a browser.`);
        },
        (error) => {
            const busy = error.code === "EADDRINUSE";
            console.error(busy ? `Port ${port} is in use: try make serve PORT=8001`
                               : error.message);
            process.exit(1);
        });
}
