// Serves the built page on loopback the way the desktop shell's asset
// provider does: fresh nonces in the page document and the application's
// content-security policy extended with those nonces and the script hashes.
import { randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { collectAssets, SCRIPT_NONCE_TOKEN, STYLE_NONCE_TOKEN } from "../scripts/embed-assets.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const DIST = join(here, "..", "dist");
const CONFIG_HEADER = join(here, "..", "..", "src", "config", "app_config.hpp");

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

// The policy as the application declares it (the adjacent string literals
// of kContentSecurityPolicy joined).
export function basePolicy(headerText = readFileSync(CONFIG_HEADER, "utf8")) {
  const match = headerText.match(/kContentSecurityPolicy\s*=\s*((?:\s*"(?:[^"\\]|\\.)*")+)\s*;/);
  if (!match) throw new Error("no content-security policy in the application configuration");
  return [...match[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join("");
}

export function pagePolicy(base, scriptSources, styleSources) {
  const directives = base
    .split(";")
    .map((d) => d.trim())
    .filter(Boolean)
    .map((d) => d.split(/\s+/));
  const extend = (name, added) => {
    let d = directives.find((x) => x[0] === name);
    if (!d) directives.push((d = [name]));
    if (!d.includes("'self'")) d.push("'self'");
    d.push(...added);
  };
  extend("script-src", scriptSources);
  extend("style-src", styleSources);
  return directives.map((d) => d.join(" ")).join("; ");
}

function fillNonces(document, token) {
  const nonces = [];
  const filled = document.split(token).reduce((out, part, i) => {
    if (i === 0) return part;
    const nonce = BigInt("0x" + randomBytes(8).toString("hex")).toString();
    nonces.push(`'nonce-${nonce}'`);
    return out + nonce + part;
  });
  return { filled, nonces };
}

// Starts the server on a free loopback port. `holdAssets` keeps every
// answer but the page document back until release(), so the pre-paint can be
// seen before the style sheet and the scripts arrive.
export async function serveDist({ holdAssets = false } = {}) {
  const { assets, scriptHashes } = collectAssets(DIST);
  const byPath = new Map(assets.map((a) => [a.path, a.decoded]));
  const policy = basePolicy();
  const held = [];
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://localhost").pathname;
    const file = byPath.has(path) ? path : "/index.html";
    const ext = file.slice(file.lastIndexOf("."));
    const send = (body, headers = {}) => {
      res.writeHead(200, { "Content-Type": TYPES[ext] ?? "application/octet-stream", ...headers });
      res.end(body);
    };
    if (file === "/index.html") {
      const scripts = fillNonces(byPath.get(file).toString("utf8"), SCRIPT_NONCE_TOKEN);
      const styles = fillNonces(scripts.filled, STYLE_NONCE_TOKEN);
      send(styles.filled, {
        "Content-Security-Policy": pagePolicy(policy, [...scripts.nonces, ...scriptHashes], styles.nonces),
      });
    } else if (holdAssets) {
      held.push(() => send(byPath.get(file)));
    } else {
      send(byPath.get(file));
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    release: () => held.splice(0).forEach((f) => f()),
    close: () =>
      new Promise((resolve) => {
        held.splice(0).forEach((f) => f());
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}
