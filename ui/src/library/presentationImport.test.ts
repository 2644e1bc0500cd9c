// The office import's error paths against a fake core: the missing-converter notice, removal of
// the converted PDF whatever happens, and progress of other conversions left out.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBridge } from "../bridge";
import { FakeHost } from "../bridge/fakeHost";
import { openKivoDB } from "../content/db";
import { PresentationService } from "./presentationService";

let host: FakeHost;
const deck = () => new File([new Uint8Array([80, 75, 3, 4])], "Sermon.pptx");

beforeEach(() => {
  host = new FakeHost();
  delete (window as { electron?: unknown }).electron;
  delete (window as { ipcRenderer?: unknown }).ipcRenderer;
  installBridge(window, host);
});
afterEach(() => {
  delete (window as { electron?: unknown }).electron;
  delete (window as { ipcRenderer?: unknown }).ipcRenderer;
});

const service = () => {
  const db = openKivoDB({ factory: new IDBFactory(), log: { info() {}, warn() {} } });
  return new PresentationService(() => db);
};

describe("office import", () => {
  it("a missing converter calls onMissingEngine and stores nothing", async () => {
    const s = service();
    let missing = 0;
    s.onMissingEngine = () => missing++;
    host.reply = (cmd) => {
      if (cmd === "slide_convert_to_pdf") throw new Error("LIBREOFFICE_MISSING");
      return null;
    };
    await expect(s.uploadPresentation(deck())).rejects.toThrow("LIBREOFFICE_MISSING");
    expect(missing).toBe(1);
    expect(await s.getAllPresentations()).toEqual([]);
    expect(host.listenerCount("slide_convert_progress")).toBe(0);
    expect(host.calls.some((c) => c.cmd === "slide_cleanup_temp")).toBe(false);
  });

  it("hears only its own job's progress and removes the PDF when rendering fails", async () => {
    const s = service();
    const steps: string[] = [];
    host.reply = (cmd, args) => {
      if (cmd === "slide_convert_to_pdf") {
        const { jobId, sourceBuffer, sourcePath, filename } = args as Record<string, unknown>;
        expect([sourcePath, sourceBuffer, filename]).toEqual([null, { $bytes: btoa("PK\x03\x04") }, "Sermon.pptx"]);
        host.deliver("slide_convert_progress", { stage: "converting", pct: 30, jobId: "someone_else" });
        host.deliver("slide_convert_progress", { stage: "copying", pct: 10, jobId });
        host.deliver("slide_convert_progress", { stage: "converting", pct: 30, jobId });
        return "/tmp/kivo-convert-x/kivo_src_1.pdf";
      }
      if (cmd === "file_read_buffer") throw new Error("File not found");
      return true;
    };
    let missing = 0;
    s.onMissingEngine = () => missing++;
    await expect(s.uploadPresentation(deck(), (stage, pct) => steps.push(`${stage} ${pct}`))).rejects.toThrow("File not found");
    expect(steps).toEqual(["converting 10", "converting 30", "rendering 30"]);
    expect(missing).toBe(0);
    expect(host.calls.filter((c) => c.cmd === "slide_cleanup_temp")).toEqual([
      { cmd: "slide_cleanup_temp", args: { filePath: "/tmp/kivo-convert-x/kivo_src_1.pdf" } },
    ]);
    expect(await s.getAllPresentations()).toEqual([]);
  });

  it("an empty file is refused before the core is asked", async () => {
    await expect(service().uploadPresentation(new File([], "Empty.pptx"))).rejects.toThrow(
      "The selected file could not be read. Please try re-selecting the file.",
    );
    expect(host.calls).toEqual([]);
  });
});
