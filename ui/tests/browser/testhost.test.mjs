// The test host itself: pages reach the core's commands and events through
// window.__kivoHost, events aimed at one window stay there, and the server
// answers nobody but the holder of the token on loopback.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { mkdir, writeFile } from "node:fs/promises";
import { closeBrowser, heardInPage, listenInPage, startHost, waitForHeard } from "./harness.mjs";

let host;
before(async () => {
  host = await startHost();
});
after(async () => {
  await host?.close();
  await closeBrowser();
});

describe("pages on the test host", () => {
  let console_, projection;
  before(async () => {
    console_ = await host.openPage("main");
    projection = await host.openPage("projection-main", "#projection?type=main");
  });

  test("the entry page invokes a command of the core", async () => {
    const version = await console_.evaluate(() => window.__kivoHost.invoke("kivo_get_app_version"));
    assert.equal(version, await host.invoke("kivo_get_app_version"));
    assert.match(version, /^\d+\.\d+\.\d+$/);
    const error = await console_.evaluate(() => window.__kivoHost.invoke("no_such_command", {}).catch((e) => e));
    assert.equal(error, "Command no_such_command not found");
  });

  test("each page knows its label and keeps its fragment", async () => {
    assert.equal(await console_.evaluate(() => window.__kivoHost.label), "main");
    assert.equal(await projection.evaluate(() => window.__kivoHost.label), "projection-main");
    assert.equal(await projection.evaluate(() => location.hash), "#projection?type=main");
  });

  test("a broadcast of the core reaches every page; emit_to only the window it names", async () => {
    for (const page of [console_, projection]) {
      await listenInPage(page, "th_broadcast");
      await listenInPage(page, "th_targeted");
    }
    await host.emit("th_broadcast", { n: 1 });
    await host.emitTo("projection-main", "th_targeted", ["only", "projection"]);
    // A second broadcast after the aimed one: once it has arrived, the aimed one would have too.
    await host.emit("th_broadcast", { n: 2 });
    assert.deepEqual(await waitForHeard(console_, "th_broadcast", 2), [{ n: 1 }, { n: 2 }]);
    assert.deepEqual(await waitForHeard(projection, "th_broadcast", 2), [{ n: 1 }, { n: 2 }]);
    assert.deepEqual(await heardInPage(projection, "th_targeted"), [["only", "projection"]]);
    assert.deepEqual(await heardInPage(console_, "th_targeted"), []);
  });

  test("a page's emit reaches native listeners and the other pages; unlisten stops delivery", async () => {
    await host.listen("th_from_page");
    await listenInPage(projection, "th_from_page");
    await console_.evaluate(() => window.__kivoHost.emit("th_from_page", { hello: "core" }));
    assert.deepEqual((await host.waitForEvent("th_from_page")).payload, { hello: "core" });
    assert.deepEqual(await waitForHeard(projection, "th_from_page"), [{ hello: "core" }]);

    const heard = await console_.evaluate(async () => {
      const got = [];
      const id = await window.__kivoHost.listen("th_off", (p) => got.push(p));
      await window.__kivoHost.emit("th_off", 1);
      while (got.length < 1) await new Promise((r) => setTimeout(r, 10));
      await window.__kivoHost.unlisten("th_off", id);
      await window.__kivoHost.emit("th_off", 2);
      await window.__kivoHost.emit("th_off_fence", null);
      await new Promise((r) => setTimeout(r, 50));
      return got;
    });
    assert.deepEqual(heard, [1]);

    // A page may aim an event at another window.
    await listenInPage(console_, "th_page_to_page");
    await listenInPage(projection, "th_page_to_page");
    await console_.evaluate(() => window.__kivoHost.emitTo("projection-main", "th_page_to_page", "hi"));
    await console_.evaluate(() => window.__kivoHost.emit("th_page_to_page", "all"));
    assert.deepEqual(await waitForHeard(console_, "th_page_to_page"), ["all"]);
    assert.deepEqual(await waitForHeard(projection, "th_page_to_page", 2), ["hi", "all"]);
  });

  test("a reloaded page keeps its label and hears each event once", async () => {
    // An output window of the capability (its pages may listen).
    const page = await host.openPage("projection-lowerthird", "#projection?type=stage");
    await listenInPage(page, "th_reload");
    await page.reload();
    await page.waitForFunction(() => !!window.__kivoHost);
    assert.equal(await page.evaluate(() => window.__kivoHost.label), "projection-lowerthird");
    assert.equal(await page.evaluate(() => location.hash), "#projection?type=stage");
    await listenInPage(page, "th_reload");
    await host.emitTo("projection-lowerthird", "th_reload", 1);
    await host.emitTo("projection-lowerthird", "th_reload", 2);
    assert.deepEqual(await waitForHeard(page, "th_reload", 2), [1, 2]);
    await page.close();
  });

  test("the entry page runs under its policy with the host in place before its own scripts", async () => {
    // The rescue logger at the end of the body calls the host as soon as it runs.
    await host.waitForLog("[Index] Rescue logger initialized.");
    await console_.evaluate(() => console.log("[Test] page to core", { n: 1 }));
    await host.waitForLog('[Test] page to core {"n":1}');
    const res = await console_.request.get(host.pageUrl("main"));
    assert.match(res.headers()["content-security-policy"], /script-src 'self'[^;]*'nonce-/);
    const errors = host.console.filter((m) => m.type === "error" || m.type === "pageerror");
    assert.deepEqual(errors, []);
  });

  test("local files inside the asset scope are served, with ranges; others are refused", async () => {
    const fonts = path.join(host.appData, "fonts");
    await mkdir(fonts, { recursive: true });
    const file = path.join(fonts, "sample font.txt");
    await writeFile(file, "0123456789");
    const got = await console_.evaluate(async ([file]) => {
      const url = window.__kivoHost.convertFileSrc(file);
      const whole = await fetch(url);
      const part = await fetch(url, { headers: { Range: "bytes=2-4" } });
      const outside = await fetch(window.__kivoHost.convertFileSrc("/etc/passwd"));
      return [whole.status, await whole.text(), part.status, await part.text(), outside.status];
    }, [file]);
    assert.deepEqual(got, [200, "0123456789", 206, "234", 403]);
  });

  test("invalid event names and file dialogs are refused with a text", async () => {
    const errors = await console_.evaluate(async () => {
      const h = window.__kivoHost;
      return Promise.all([
        h.listen("bad name", () => {}).catch((e) => e),
        h.emit("bad name", null).catch((e) => e),
        h.invoke("plugin:dialog|open", {}).catch((e) => e),
        h.dialog.save({}).catch((e) => e),
      ]);
    });
    assert.equal(errors[0], "invalid event name: bad name");
    assert.equal(errors[1], "invalid event name: bad name");
    assert.match(errors[2], /not available in the test host/);
    assert.match(errors[3], /not available in the test host/);
  });
});

function request(hostname, port, path, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ hostname, port, path, headers, method: "GET" }, (res) => {
      res.resume();
      res.on("end", () => resolve(res.statusCode));
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolve(res.statusCode);
    });
    req.on("error", reject);
    req.setTimeout(5000, () => req.destroy(new Error("timeout")));
    req.end();
  });
}

const upgrade = {
  Connection: "Upgrade",
  Upgrade: "websocket",
  "Sec-WebSocket-Version": "13",
  "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
};

describe("access to the test host", () => {
  test("requests without the token or from a foreign origin are refused", async () => {
    const p = host.port;
    const t = host.token;
    const cases = [
      ["page with the token", `/index.html?token=${t}`, {}, 200],
      ["page without a token", "/index.html", {}, 403],
      ["page with a wrong token", `/index.html?token=${"0".repeat(t.length)}`, {}, 403],
      ["asset with the token cookie", "/assets/", { Cookie: `kivo_token_${p}=${t}` }, 200],
      ["asset with another port's cookie", "/", { Cookie: `kivo_token_${p + 1}=${t}` }, 403],
      ["page from a foreign origin", `/index.html?token=${t}`, { Origin: "http://evil.example" }, 403],
      ["page from another loopback port", `/?token=${t}`, { Origin: `http://127.0.0.1:${p + 1}` }, 403],
      ["page socket", `/__kivo/ws?token=${t}&label=main`, { ...upgrade, Origin: host.origin }, 101],
      ["page socket without a token", "/__kivo/ws?label=main", { ...upgrade, Origin: host.origin }, 403],
      ["page socket from a foreign origin", `/__kivo/ws?token=${t}`, { ...upgrade, Origin: "http://evil.example" }, 403],
      ["page socket without an origin", `/__kivo/ws?token=${t}`, upgrade, 403],
      ["local file outside the scope", `/__kivo/file/${encodeURIComponent("/etc/passwd")}?token=${t}`, {}, 403],
    ];
    for (const [what, path, headers, status] of cases) {
      assert.equal(await request("127.0.0.1", p, path, headers), status, what);
    }
  });

  test("a page served without the token gets no host script", async () => {
    const ctx = await (await host.context()).browser().newContext();
    try {
      const page = await ctx.newPage();
      const res = await page.goto(`${host.origin}/index.html?label=main`);
      assert.equal(res.status(), 403);
      assert.equal(await page.evaluate(() => typeof window.__kivoHost), "undefined");
    } finally {
      await ctx.close();
    }
  });

  test("the server listens on loopback only", async () => {
    const others = ["127.0.0.2", "::1"];
    for (const addrs of Object.values(os.networkInterfaces())) {
      for (const a of addrs ?? []) if (!a.internal) others.push(a.address);
    }
    for (const address of others) {
      const outcome = await new Promise((resolve) => {
        const s = net.connect({ host: address, port: host.port });
        s.setTimeout(3000, () => {
          s.destroy();
          resolve("timeout");
        });
        s.on("connect", () => {
          s.destroy();
          resolve("connected");
        });
        s.on("error", (e) => resolve(e.code));
      });
      assert.notEqual(outcome, "connected", `reachable on ${address}`);
    }
  });
});

describe("windows the core asks for", () => {
  test("are announced, opened by the harness with their label and fragment, and closed again", async () => {
    const auto = await startHost({ autoOpen: true, monitors: 2 });
    try {
      await auto.requestWindow("projection-stage", "index.html#projection?type=stage");
      const announced = await auto.waitForWindow("projection-stage");
      assert.equal(announced.url, "index.html#projection?type=stage");
      const page = await auto.waitForPage("projection-stage");
      assert.equal(await page.evaluate(() => window.__kivoHost.label), "projection-stage");
      assert.equal(await page.evaluate(() => location.hash), "#projection?type=stage");
      await listenInPage(page, "th_to_stage");
      await auto.emitTo("projection-stage", "th_to_stage", 7);
      assert.deepEqual(await waitForHeard(page, "th_to_stage"), [7]);

      await assert.rejects(auto.requestWindow("projection-stage"), /exists already/);
      await auto.requestClose("projection-stage");
      await auto.waitForWindow("projection-stage", "window-close");
      await auto.waitFor(() => (page.isClosed() ? true : undefined), "the page to close");
    } finally {
      await auto.close();
    }
  });
});
