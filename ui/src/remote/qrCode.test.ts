// The page's QR codes read back by an independent decoder (zbarimg, Debian zbar-tools).
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { qrModules } from "./qrCode";

function hasZbar(): boolean {
  try {
    execFileSync("zbarimg", ["--version"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

/** A PGM picture of the code with a quiet zone of 4 modules, 4 pixels per module. */
function pgm(modules: boolean[][]): Buffer {
  const scale = 4;
  const side = (modules.length + 8) * scale;
  const pixels = Buffer.alloc(side * side, 255);
  modules.forEach((row, y) =>
    row.forEach((dark, x) => {
      if (!dark) return;
      for (let dy = 0; dy < scale; dy++) pixels.fill(0, ((y + 4) * scale + dy) * side + (x + 4) * scale, ((y + 4) * scale + dy) * side + (x + 5) * scale);
    }),
  );
  return Buffer.concat([Buffer.from(`P5 ${side} ${side} 255\n`), pixels]);
}

describe.skipIf(!hasZbar())("QR codes of the connect dialog", () => {
  it("decode to exactly the text, from version 1 to 10", () => {
    const dir = mkdtempSync(path.join(tmpdir(), "kivo-qr-"));
    try {
      const texts = [
        "http://192.168.1.20:8123/remote/?pin=4821",
        "kivo://connect?ip=192.168.1.20&port=8123&id=3f2c9a7e-1b4d-4c8e-9f00-2a6b7c8d9e0f&name=Kirche%20S%C3%BCd&v=4.0.0",
        "Grüße, Zoë ✓",
        // Lengths that land in every version, v7 and up with version information.
        ...[1, 20, 40, 60, 80, 100, 120, 150, 180, 213].map((n) => "x".repeat(n)),
      ];
      const sizes: number[] = [];
      for (const [i, text] of texts.entries()) {
        const modules = qrModules(text);
        sizes.push(modules.length);
        const file = path.join(dir, `${i}.pgm`);
        writeFileSync(file, pgm(modules));
        expect(execFileSync("zbarimg", ["--quiet", "--raw", file], { stdio: ["ignore", "pipe", "ignore"] }).toString(), text).toBe(`${text}\n`);
      }
      expect(new Set(sizes.slice(3))).toEqual(new Set([21, 25, 29, 33, 37, 41, 45, 49, 53, 57]));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it("a text too long for version 10 is refused", () => {
    expect(() => qrModules("x".repeat(214))).toThrow(/too long/);
  });
});
