// The "Semantic Verse Search" card of the Voice Controls category: the folder the core reads the
// sentence model from, which of the model's files it found there and which are missing, and the
// choice of another folder (in the desktop's folder dialog) or the default one. A change of folder
// takes effect at once and counts from the next opening of the voice hub.
import { useEffect, useRef, useState } from "react";
import { ipc, getHost, type IpcRenderer } from "../../bridge";
import { EMBEDDING_MODEL_ID } from "../detection/semantic/embedder";
import type { ModelStatus } from "../detection/semantic/modelLocator";

export const MODEL_CARD_TEXTS = {
  title: "Semantic Verse Search",
  intro:
    "Quotations spoken without a reference are matched to verses on this computer with a sentence model. Its files are read from the folder below; nothing is downloaded.",
  ready: "● Ready",
  notReady: "● Model Missing",
  noDialog: "The folder dialog is not available here.",
} as const;

interface HostDialog {
  open(options: unknown): Promise<unknown>;
}

const hostDialog = (): HostDialog | undefined => (getHost() as unknown as { dialog?: HostDialog } | undefined)?.dialog;
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const muted = { fontSize: 11, color: "var(--muted-foreground)" } as const;
const mono = { ...muted, fontFamily: "monospace", wordBreak: "break-all" } as const;

/** Where the model's files go: the folder, then the model id as sub-folders. */
export const modelFilesFolder = (folder: string, model: string) => `${folder.replace(/[\\/]+$/, "")}/${model}`;

export function SemanticModelCard({ bridge = ipc, dialog = hostDialog }: { bridge?: () => IpcRenderer | undefined; dialog?: () => HostDialog | undefined }) {
  const [status, setStatus] = useState<ModelStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);

  const run = async (work: (b: IpcRenderer) => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      const b = bridge();
      if (!b) throw new Error("Command bridge unavailable");
      await work(b);
      const next = await b.embedding_model_status({ model: EMBEDDING_MODEL_ID });
      if (mounted.current) setStatus(next ?? null);
    } catch (e) {
      if (mounted.current) setError(errorText(e));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  useEffect(() => {
    mounted.current = true;
    void run(async () => {});
    return () => {
      mounted.current = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const choose = () =>
    run(async (b) => {
      const d = dialog();
      if (!d) throw new Error(MODEL_CARD_TEXTS.noDialog);
      const picked = await d.open({ directory: true, multiple: false, title: "Choose the sentence model folder", defaultPath: status?.folder });
      const folder = Array.isArray(picked) ? picked[0] : picked;
      if (typeof folder !== "string" || !folder) return;
      await b.embedding_model_folder_set({ folder });
    });

  const useDefault = () => run(async (b) => void (await b.embedding_model_folder_set({ folder: "" })));

  const files = status ? [...(status.found ?? []).map((f) => [f, true] as const), ...status.missing.map((f) => [f, false] as const)] : [];

  return (
    <section data-semantic-model="" style={{ background: "var(--panel)", border: "1px solid var(--border)", padding: 14, marginBottom: 14 }}>
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", marginBottom: 8, fontWeight: 600 }}>
        <h3 style={{ margin: 0, fontSize: 13 }}>{MODEL_CARD_TEXTS.title}</h3>
        <button type="button" disabled={busy} onClick={() => void run(async () => {})}>{busy ? "Checking Folder…" : "Re-check Folder"}</button>
      </div>
      <p style={muted}>{MODEL_CARD_TEXTS.intro}</p>
      <div style={{ display: "flex", justifyContent: "space-between", padding: "4px 0", fontSize: 12 }}>
        <span>Model</span>
        <span data-model-state={status ? (status.installed ? "ready" : "missing") : "unknown"}
          style={{ color: status?.installed ? "var(--success, #22c55e)" : "var(--destructive, #ef4444)" }}>
          {status ? (status.installed ? MODEL_CARD_TEXTS.ready : MODEL_CARD_TEXTS.notReady) : "…"}
        </span>
      </div>
      <div style={{ fontSize: 12, padding: "4px 0" }}>
        <div>{`Model Folder${status?.isDefault ? " (default)" : ""}`}</div>
        <div data-model-folder="" style={mono}>{status?.folder ?? "…"}</div>
        {status && <div style={muted}>{`The files of ${status.model} go in ${modelFilesFolder(status.folder, status.model)}`}</div>}
      </div>
      {files.length > 0 && (
        <ul data-model-files="" style={{ listStyle: "none", padding: 0, margin: "4px 0" }}>
          {files.map(([file, found]) => (
            <li key={file} data-model-file={file} style={{ display: "flex", justifyContent: "space-between", fontSize: 12, padding: "2px 0" }}>
              <span style={{ fontFamily: "monospace" }}>{file}</span>
              <span style={{ color: found ? "var(--success, #22c55e)" : "var(--destructive, #ef4444)" }}>{found ? "Found" : "Missing"}</span>
            </li>
          ))}
        </ul>
      )}
      <div style={{ display: "flex", gap: 6, marginTop: 8 }}>
        <button type="button" disabled={busy} onClick={() => void choose()}>Choose Folder…</button>
        {status && !status.isDefault && (
          <button type="button" disabled={busy} onClick={() => void useDefault()}>Use Default Folder</button>
        )}
      </div>
      {error && <div role="alert" data-model-error="" style={{ ...muted, color: "var(--destructive, #ef4444)", marginTop: 6 }}>{error}</div>}
    </section>
  );
}
