import { afterEach, describe, expect, test } from "vitest";
import { readFileSync } from "node:fs";
import path from "node:path";
import { bundledMediaUrl, filePathOf, publicAssetUrl, toDisplayUrl, toFileUrl, toRawMediaUrl, locationToPath } from "./mediaLocation";

const withHost = (convert: (p: string) => string) => {
  (window as unknown as { __kivoHost: unknown }).__kivoHost = { convertFileSrc: convert };
};
const desktop = () => withHost((p) => "asset://localhost/" + encodeURIComponent(p));

afterEach(() => {
  delete (window as unknown as { __kivoHost?: unknown }).__kivoHost;
});

describe("address conversions", () => {
  test.each([
    ["", ""],
    ["data:image/png;base64,AAA", "data:image/png;base64,AAA"],
    ["blob:http://x/123", "blob:http://x/123"],
    ["https://example.org/a.mp4", "https://example.org/a.mp4"],
    ["asset://localhost/%2Fa%2Fb.png", "asset://localhost/%2Fa%2Fb.png"],
    ["/home/op/My Clip#1.mp4", "asset://localhost/%2Fhome%2Fop%2FMy%20Clip%231.mp4"],
    ["file:///home/op/a.png", "asset://localhost/%2Fhome%2Fop%2Fa.png"],
    ["file:///home/op/with%20space.png", "asset://localhost/%2Fhome%2Fop%2Fwith%20space.png"],
  ])("toDisplayUrl in the desktop host: %s", (input, want) => {
    desktop();
    expect(toDisplayUrl(input)).toBe(want);
  });

  test("a media file of the page build plays from the host's address for it, else from its path", () => {
    const sound = "assets/games/guess_the_word/sounds/bgm-synth.mp3";
    expect(bundledMediaUrl(sound)).toBe(sound);
    (window as unknown as { __kivoHost: unknown }).__kivoHost = { bundledFileSrc: (p: string) => "http://127.0.0.1:9/t/__kivo/app/" + p };
    expect(bundledMediaUrl(sound)).toBe("http://127.0.0.1:9/t/__kivo/app/" + sound);
    (window as unknown as { __kivoHost: unknown }).__kivoHost = {
      bundledFileSrc: () => {
        throw new Error("no");
      },
    };
    expect(bundledMediaUrl(sound)).toBe(sound);
  });

  test("toDisplayUrl without a host, or with a host whose conversion throws, gives a file URL", () => {
    expect(toDisplayUrl("/a/b c.png")).toBe("file:///a/b%20c.png");
    withHost(() => {
      throw new Error("no");
    });
    const errors: unknown[] = [];
    const orig = console.error;
    console.error = (...a: unknown[]) => errors.push(a);
    try {
      expect(toDisplayUrl("/a/b.png")).toBe("file:///a/b.png");
    } finally {
      console.error = orig;
    }
    expect(errors).toHaveLength(1);
  });

  test.each([
    ["", ""],
    ["/a/b#c?.mp4", "file:///a/b%23c%3F.mp4"],
    ["file://localhost/a/b.png", "file:///a/b.png"],
    ["C:\\Users\\op\\a b.png", "file:///C:/Users/op/a%20b.png"],
    ["file:///a/%E2%82%AC.png", "file:///a/%E2%82%AC.png"],
    ["file:///a/100%.png", "file:///a/100%25.png"],
  ])("toFileUrl %s", (input, want) => {
    expect(toFileUrl(input)).toBe(want);
  });

  test.each([
    ["", ""],
    ["indexeddb://abc", "indexeddb://abc"],
    ["data:image/png;base64,AA", "data:image/png;base64,AA"],
    ["asset://localhost/%2Fhome%2Fop%2Fa%20b.png", "file:///home/op/a b.png"],
    ["asset://localhost/C%3A%5Cx.png", "file://C:\\x.png"],
    ["/home/op/a.png", "/home/op/a.png"],
  ])("toRawMediaUrl %s", (input, want) => {
    desktop();
    expect(toRawMediaUrl(input)).toBe(want);
  });

  test("the test host's own file base counts as an asset address", () => {
    withHost((p) => "http://127.0.0.1:4000/__kivo/file/" + encodeURIComponent(p));
    const shown = toDisplayUrl("/tmp/x y.webm");
    expect(shown).toBe("http://127.0.0.1:4000/__kivo/file/%2Ftmp%2Fx%20y.webm");
    expect(toRawMediaUrl(shown)).toBe("file:///tmp/x y.webm");
    expect(locationToPath(shown)).toBe("/tmp/x y.webm");
  });

  test("the desktop's loopback base counts, and an address of an earlier run or the asset scheme is made again", () => {
    const base = "http://127.0.0.1:5000/0a1b2c/__kivo/file/";
    withHost((p) => base + encodeURIComponent(p));
    expect(toDisplayUrl("/m/a b.mp4")).toBe(base + "%2Fm%2Fa%20b.mp4");
    expect(toDisplayUrl(base + "%2Fm%2Fa.mp4")).toBe(base + "%2Fm%2Fa.mp4");
    for (const stale of ["http://127.0.0.1:4711/ffee00/__kivo/file/%2Fm%2Fa.mp4", "asset://localhost/%2Fm%2Fa.mp4", "http://127.0.0.1:4000/__kivo/file/%2Fm%2Fa.mp4"]) {
      expect(toDisplayUrl(stale)).toBe(base + "%2Fm%2Fa.mp4");
      expect(toRawMediaUrl(stale)).toBe("file:///m/a.mp4");
    }
    // A web address of the same machine that is no file route stays as it is.
    expect(toDisplayUrl("http://127.0.0.1:8080/clip.mp4")).toBe("http://127.0.0.1:8080/clip.mp4");
  });

  test.each([
    ["", false, ""],
    ["assets/logo.png", false, "/assets/logo.png"],
    ["/assets/logo.png", false, "/assets/logo.png"],
    ["assets/logo.png", true, "kivo-app:///assets/logo.png"],
    ["//assets/logo.png", true, "kivo-app:///assets/logo.png"],
    ["kivo-app://assets/logo.png", true, "kivo-app://assets/logo.png"],
    ["KIVO-APP://assets/logo.png", true, "kivo-app:///assets/logo.png"],
    ["kivo-app:/assets/logo.png", true, "kivo-app:///assets/logo.png"],
  ])("publicAssetUrl %s (file page %s)", (input, fileProtocol, want) => {
    expect(publicAssetUrl(input, fileProtocol)).toBe(want);
  });
});

// The core reads file paths out of page addresses by the same table (tests/bridge).
const TABLE = JSON.parse(
  readFileSync(path.resolve(__dirname, "../../../tests/bridge/fixtures/media_locations.json"), "utf8"),
) as { case: string; location: string; path: string }[];

describe("the file path a location names", () => {
  test.each(TABLE)("$case", (row) => {
    expect(filePathOf(row.location)).toBe(row.path);
  });

  test("a file location shown is named by the same path again", () => {
    desktop();
    for (const row of TABLE.filter((r) => r.path && !r.path.includes("%"))) {
      expect(filePathOf(toDisplayUrl(row.location)), row.case).toBe(row.path);
    }
  });

  test("what is no file is shown as it stands", () => {
    desktop();
    for (const row of TABLE.filter((r) => !r.path && !r.location.startsWith("http://127.0.0.1:8080"))) {
      expect(toDisplayUrl(row.location), row.case).toBe(row.location);
    }
  });
});
