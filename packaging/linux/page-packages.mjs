// Writes the npm packages whose code or styles end up in the built page, as
// JSON ([{ name, version, dir }] sorted by name), for the copyright file and
// the package test to check it against. The page is built again in memory with the same Vite configuration, and every module of
// every chunk is traced back to the package folder it came from. Styles that a
// CSS tool writes out itself (Tailwind's base layer) never appear as modules;
// they are found by the "/*! name vX.Y.Z" banner such tools put on top.
//
//   node page-packages.mjs --ui DIR --out FILE
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { pathToFileURL } from "node:url";
import { parseArgs } from "node:util";

// "node_modules/<name>" or "node_modules/@scope/<name>", the last one in a path.
const PACKAGE_IN_PATH = /node_modules\/((?:@[^/]+\/)?[^/]+)\//g;
// The banner of a generated style sheet: "/*! tailwindcss v4.3.5 | MIT License ..."
const STYLE_BANNER = /\/\*!\s*((?:@[\w.-]+\/)?[\w.-]+)\s+v(\d[\w.+-]*)/g;

function readPackage(dir) {
  const file = join(dir, "package.json");
  if (!existsSync(file)) return undefined;
  return JSON.parse(readFileSync(file, "utf8"));
}

// The package folder a module id belongs to, or undefined for the page's own
// sources. Virtual modules ("\0rolldown/runtime.js") are the named package's
// helpers, injected by it into the bundle.
function packageDirOf(id, uiDir) {
  const path = id.split(sep).join("/");
  if (id.startsWith("\0")) {
    const name = id.slice(1).match(/^((?:@[^/]+\/)?[^/]+)\//)?.[1];
    const dir = name && join(uiDir, "node_modules", name);
    if (!dir || !readPackage(dir)) throw new Error(`cannot tell which package made module ${JSON.stringify(id)}`);
    return dir;
  }
  const matches = [...path.matchAll(PACKAGE_IN_PATH)];
  if (matches.length === 0) {
    const own = relative(uiDir, id);
    if (own === "index.html" || own.startsWith(`src${sep}`)) return undefined;
    throw new Error(`module ${id} is neither the page's own nor from an npm package`);
  }
  const last = matches[matches.length - 1];
  return path.slice(0, last.index + last[0].length - 1);
}

// [{ name, version, dir }] sorted by name, one per package folder.
async function pagePackages(uiDir) {
  const vite = await import(pathToFileURL(join(uiDir, "node_modules/vite/dist/node/index.js")).href);
  const dirs = new Set();
  const banners = [];
  await vite.build({
    root: uiDir,
    configFile: join(uiDir, "vite.config.ts"),
    logLevel: "silent",
    build: { write: false, emptyOutDir: false },
    plugins: [
      {
        name: "zuna-page-packages",
        generateBundle(_options, bundle) {
          for (const file of Object.values(bundle)) {
            if (file.type === "chunk") {
              for (const id of Object.keys(file.modules)) {
                const dir = packageDirOf(id, uiDir);
                if (dir) dirs.add(dir);
              }
            } else {
              for (const original of file.originalFileNames ?? []) {
                const dir = packageDirOf(join(uiDir, original), uiDir);
                if (dir) dirs.add(dir);
              }
              if (file.fileName.endsWith(".css")) banners.push(String(file.source));
            }
          }
        },
      },
    ],
  });
  for (const css of banners) {
    for (const [, name, version] of css.matchAll(STYLE_BANNER)) {
      const dir = join(uiDir, "node_modules", name);
      const found = readPackage(dir);
      if (!found || found.version !== version)
        throw new Error(`the style sheet names ${name} ${version}, which is not installed in ${uiDir}`);
      dirs.add(dir);
    }
  }
  return [...dirs]
    .map((dir) => {
      const { name, version } = readPackage(dir);
      return { name, version, dir };
    })
    .sort((a, b) => a.name.localeCompare(b.name));
}

const { values: args } = parseArgs({ options: { ui: { type: "string" }, out: { type: "string" } } });
if (!args.ui || !args.out) throw new Error("usage: node page-packages.mjs --ui DIR --out FILE");
writeFileSync(args.out, `${JSON.stringify(await pagePackages(args.ui), null, 2)}\n`);
