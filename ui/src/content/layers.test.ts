// The page folders stand in floors: a file imports from its own folder or from folders below it,
// never from one above, and no files import each other round in a circle. The imports that still
// run upward and the circles that still stand are listed here; each is a debt to pay off, and no
// new one may join them.
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { expect, test } from "vitest";

const SRC = path.resolve(__dirname, "..");

/** Floors, lowest first; folders on one floor import not each other either. */
const FLOORS: readonly (readonly string[])[] = [
  ["bridge"],
  ["content", "styles"],
  ["core"],
  ["settings"],
  ["bible"],
  ["ai"],
  ["library"],
  ["media"],
  ["games"],
  ["live"],
  ["output"],
  ["speech"],
  ["remote", "phone", "updates", "voice"],
  ["console"],
];

/** Upward imports that stand today ("file -> folder"). */
const KNOWN_UPWARD = new Set<string>([]);

/** Circles of files that stand today; no new one may join them. */
const KNOWN_CIRCLES = new Set<string>([]);

const floorOf = new Map(FLOORS.flatMap((names, i) => names.map((n) => [n, i] as const)));

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) return name === "test" ? [] : sourceFiles(full);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith(".d.ts") ? [full] : [];
  });
}

const IMPORT = /(?:^|\n)\s*(?:import|export)\s[^;]*?from\s+["'](\.[^"']+)["']|import\(\s*["'](\.[^"']+)["']\s*\)/g;

function resolveImport(from: string, spec: string): string | null {
  const base = path.resolve(path.dirname(from), spec);
  for (const candidate of [base, base + ".ts", base + ".tsx", path.join(base, "index.ts"), path.join(base, "index.tsx")]) {
    try {
      if (statSync(candidate).isFile()) return candidate;
    } catch {
      // next candidate
    }
  }
  return null;
}

function importGraph(): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of sourceFiles(SRC)) {
    const targets: string[] = [];
    for (const m of readFileSync(file, "utf8").matchAll(IMPORT)) {
      const target = resolveImport(file, m[1] ?? m[2]);
      if (target && target.startsWith(SRC + path.sep)) targets.push(target);
    }
    graph.set(file, targets);
  }
  return graph;
}

const rel = (file: string) => path.relative(SRC, file).split(path.sep).join("/");
const folderOf = (file: string) => (rel(file).includes("/") ? rel(file).split("/")[0] : "");

test("every page folder has its floor", () => {
  const folders = readdirSync(SRC).filter((n) => statSync(path.join(SRC, n)).isDirectory());
  expect(folders.filter((f) => !floorOf.has(f))).toEqual([]);
});

test("no import runs up to a higher floor but the known ones", () => {
  const upward = new Set<string>();
  for (const [file, targets] of importGraph()) {
    const own = folderOf(file);
    if (!own) continue;
    for (const target of targets) {
      const theirs = folderOf(target);
      if (!theirs || theirs === own) continue;
      if ((floorOf.get(theirs) ?? 0) >= (floorOf.get(own) ?? 0)) upward.add(`${rel(file)} -> ${theirs}`);
    }
  }
  const added = [...upward].filter((u) => !KNOWN_UPWARD.has(u)).sort();
  expect(added, "new imports that run upward").toEqual([]);
  const paid = [...KNOWN_UPWARD].filter((u) => !upward.has(u)).sort();
  expect(paid, "listed upward imports that are gone: take them off the list").toEqual([]);
});

test("no page module imports a test folder's stand-ins", () => {
  const intoTests = [...importGraph()].flatMap(([file, targets]) =>
    targets.filter((t) => rel(t).split("/").includes("test")).map((t) => `${rel(file)} -> ${rel(t)}`),
  );
  expect(intoTests).toEqual([]);
});

test("no files import each other round in a circle", () => {
  const graph = importGraph();
  const state = new Map<string, 1 | 2>();
  const circles: string[] = [];
  const stack: string[] = [];
  const visit = (file: string) => {
    state.set(file, 1);
    stack.push(file);
    for (const next of graph.get(file) ?? []) {
      if (state.get(next) === 1) circles.push([...stack.slice(stack.indexOf(next)), next].map(rel).join(" -> "));
      else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(file, 2);
  };
  for (const file of graph.keys()) if (!state.has(file)) visit(file);
  expect(circles.filter((c) => !KNOWN_CIRCLES.has(c)), "new circles").toEqual([]);
});
