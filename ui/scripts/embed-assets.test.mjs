import { createHash } from "node:crypto";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { brotliDecompressSync } from "node:zlib";
import { afterEach, describe, expect, it } from "vitest";
import { checkPageDocument, collectAssets, renderTable, scriptHash } from "./embed-assets.mjs";

const PAGE =
  '<!doctype html><style nonce="__ZUNA_STYLE_NONCE__"></style><script type="module" src="/assets/b.js"></script>';
let dir;

function dist(files) {
  dir = mkdtempSync(join(tmpdir(), "embed-"));
  for (const [path, content] of Object.entries(files)) {
    mkdirSync(join(dir, path, ".."), { recursive: true });
    writeFileSync(join(dir, path), content);
  }
  return dir;
}

afterEach(() => dir && rmSync(dir, { recursive: true, force: true }));

describe("embed-assets", () => {
  it("compresses every file, puts the page first and hashes the scripts in path order", () => {
    const { assets, scriptHashes } = collectAssets(
      dist({ "index.html": PAGE, "assets/b.js": "b()", "assets/a.js": "a()", "assets/s.css": "x{}" }),
    );
    expect(assets.map((a) => a.path)).toEqual(["/index.html", "/assets/a.js", "/assets/b.js", "/assets/s.css"]);
    for (const a of assets) expect(brotliDecompressSync(a.stored).equals(a.decoded)).toBe(true);
    const sha = (s) => `'sha256-${createHash("sha256").update(s).digest("base64")}'`;
    expect(scriptHashes).toEqual([sha("a()"), sha("b()")]);
    expect(scriptHash(Buffer.from("a()"))).toHaveLength(53);
    const cpp = renderTable({ assets, scriptHashes });
    expect(cpp).toContain('{"/assets/a.js", {asset_1, sizeof asset_1}}');
    expect(cpp).toContain(`{CspHashKind::Script, "${sha("a()")}"}`);
  });

  it("refuses a page document with an inline script or without exactly one nonce token", () => {
    expect(checkPageDocument(PAGE)).toEqual([]);
    expect(checkPageDocument(PAGE + "<script>alert(1)</script>")).toContain("the page document holds an inline script");
    expect(checkPageDocument("<html></html>")[0]).toMatch(/occurs 0 times/);
    expect(checkPageDocument(PAGE + PAGE)[0]).toMatch(/occurs 2 times/);
    expect(() => collectAssets(dist({ "assets/a.js": "1" }))).toThrow(/no \/index.html/);
  });
});
