// The font tools of the style dialog: adding files, the installed-font list and the web-font browser.
import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useRef, useState } from "react";
import { ipc } from "../bridge";
import { useConfirm } from "../core/ConfirmProvider";
import { toast } from "../core/Toaster";
import { DEFAULT_FONT } from "./defaults";
import { skipSummary, type CustomFont, type FontIngestResult } from "./fontIngest";
import { FALLBACK_GOOGLE_FONTS, fontService } from "./FontService";

export const FONT_ACCEPT =
  ".ttf,.otf,.woff,.woff2,.zip,font/ttf,font/otf,font/woff,font/woff2,application/zip,application/x-zip-compressed,application/octet-stream";

const message = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : "");

/** The font an ingest makes the chosen one: the first "regular" or "normal", else the first. */
export function chosenFont(fonts: CustomFont[]): CustomFont | undefined {
  return fonts.find((f) => /regular|normal/i.test(f.name)) ?? fonts[0];
}

export interface IngestTexts {
  failed: string;
  noneFound: string | null;
  one: (name: string) => string;
  many: (n: number) => string;
  exception: string;
  logTag: string;
}

export const PICK_TEXTS: IngestTexts = {
  failed: "Font upload failed",
  noneFound: "No valid font files (.ttf, .otf, .woff, .woff2) found in selection.",
  one: (name) => `Font "${name}" added successfully!`,
  many: (n) => `Unwrapped and added ${n} fonts from archive!`,
  exception: "Font upload failed",
  logTag: "Font upload failed:",
};

export const DROP_TEXTS: IngestTexts = {
  failed: "Font install failed",
  noneFound: null,
  one: (name) => `Font "${name}" installed!`,
  many: (n) => `Added ${n} fonts!`,
  exception: "Font install failed",
  logTag: "Drag drop font install failed:",
};

/** Ingests files and reports the outcome in one toast; gives the font to choose, if any. */
export async function installFonts(files: File[], texts: IngestTexts): Promise<CustomFont | undefined> {
  let result: FontIngestResult;
  try {
    result = await fontService.uploadAndRegisterFonts(files);
  } catch (e) {
    console.error(texts.logTag, e);
    toast.error(message(e) || texts.exception);
    return undefined;
  }
  if (result.fonts.length === 0) {
    if (result.failed.length) toast.error(`${texts.failed}: ${result.failed[0].message}`);
    else if (result.skipped.length) toast.error(`Nothing added — ${skipSummary(result.skipped)}`);
    else if (texts.noneFound) toast.error(texts.noneFound);
    return undefined;
  }
  const chosen = chosenFont(result.fonts)!;
  const title = result.fonts.length === 1 ? texts.one(result.fonts[0].name) : texts.many(result.fonts.length);
  toast.success(title, result.skipped.length ? { description: `Skipped: ${skipSummary(result.skipped)}` } : undefined);
  return chosen;
}

export const isFontDrop = (name: string) => /\.(ttf|otf|woff2?|zip)$/i.test(name);

export function AddFontButton({ onAdded }: { onAdded: (font: CustomFont) => void }) {
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <input
        ref={input}
        type="file"
        multiple
        accept={FONT_ACCEPT}
        data-testid="font-file-input"
        style={{ display: "none" }}
        onChange={async (e) => {
          const files = [...(e.target.files ?? [])];
          e.target.value = "";
          if (!files.length) return;
          setBusy(true);
          try {
            const font = await installFonts(files, PICK_TEXTS);
            if (font) onAdded(font);
          } finally {
            setBusy(false);
          }
        }}
      />
      <button disabled={busy} onClick={() => input.current?.click()}>{busy ? "Uploading..." : "Add Font"}</button>
    </>
  );
}

const dialogStyle = {
  position: "fixed", top: "50%", left: "50%", transform: "translate(-50%, -50%)", width: 420, maxHeight: "80vh",
  display: "flex", flexDirection: "column", background: "var(--panel)", color: "var(--foreground)",
  border: "1px solid var(--border)", zIndex: 120, padding: 14,
} as const;

export function InstalledFontsDialog(p: {
  open: boolean; onClose: () => void; fonts: CustomFont[]; onChanged: () => void; onRemoved: (font: CustomFont) => void;
}) {
  const confirm = useConfirm();
  const [removing, setRemoving] = useState<string | null>(null);
  const remove = async (font: CustomFont) => {
    const ok = await confirm({
      title: "Remove Font",
      message: `Remove "${font.name}" from your custom fonts? The file is deleted from this computer.`,
      confirmText: "Remove",
      cancelText: "Cancel",
      destructive: true,
    });
    if (!ok) return;
    setRemoving(font.path);
    try {
      await fontService.deleteFont(font);
      p.onChanged();
      p.onRemoved(font);
      toast.success(`Font "${font.name}" removed`);
    } catch (e) {
      console.error("Font deletion failed:", e);
      toast.error(message(e) || "Could not remove font");
    } finally {
      setRemoving(null);
    }
  };
  const n = p.fonts.length;
  return (
    <Dialog.Root open={p.open} onOpenChange={(o) => !o && p.onClose()}>
      <Dialog.Portal>
        <Dialog.Content aria-describedby={undefined} style={dialogStyle}>
          <Dialog.Title style={{ margin: "0 0 10px", fontSize: 14 }}>Installed Fonts</Dialog.Title>
          <div style={{ overflow: "auto", flex: 1 }}>
            {p.fonts.map((f) => (
              <div key={f.path} style={{ display: "flex", alignItems: "center", gap: 8, padding: "6px 0", borderBottom: "1px solid var(--border)" }}>
                <div style={{ flex: 1 }}>
                  <div style={{ fontFamily: `"${f.name}"` }}>{f.name}</div>
                  <div style={{ fontFamily: `"${f.name}"`, fontSize: 11, color: "var(--muted-foreground)" }}>The quick brown fox</div>
                </div>
                <button disabled={removing === f.path} onClick={() => remove(f)}>{removing === f.path ? "..." : "Remove"}</button>
              </div>
            ))}
          </div>
          <div style={{ fontSize: 11, marginTop: 8, color: "var(--muted-foreground)" }}>
            {n === 0 ? "No custom fonts installed" : `${n} custom font${n === 1 ? "" : "s"} installed`}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function GoogleFontBrowser(p: { open: boolean; onClose: () => void; fonts: CustomFont[]; onDownloaded: () => void }) {
  const [names, setNames] = useState<string[]>([]);
  const [search, setSearch] = useState("");
  const [busy, setBusy] = useState<string | null>(null);
  const [last, setLast] = useState<{ family: string; ok: boolean } | null>(null);
  useEffect(() => {
    if (!p.open) return;
    setLast(null);
    setSearch("");
    (async () => {
      try {
        const list = await ipc()!.font_get_popular_google_fonts();
        setNames(list.map((f) => f.name));
      } catch {
        setNames([...FALLBACK_GOOGLE_FONTS]);
      }
    })();
  }, [p.open]);
  const get = async (family: string) => {
    setBusy(family);
    try {
      const r = await ipc()!.font_download_google_font({ payload: family });
      if (r?.success) {
        setLast({ family, ok: true });
        await fontService.registerAllCustomFonts();
        p.onDownloaded();
      } else setLast({ family, ok: false });
    } catch {
      setLast({ family, ok: false });
    } finally {
      setBusy(null);
    }
  };
  const shown = names.filter((n) => n.toLowerCase().includes(search.toLowerCase()));
  const installed = new Set(p.fonts.map((f) => f.name.toLowerCase()));
  return (
    <Dialog.Root open={p.open} onOpenChange={(o) => !o && p.onClose()}>
      <Dialog.Portal>
        <Dialog.Content aria-describedby={undefined} style={dialogStyle} onEscapeKeyDown={(e) => e.preventDefault()}>
          <Dialog.Title style={{ margin: "0 0 10px", fontSize: 14 }}>Browse Google Fonts</Dialog.Title>
          <input
            autoFocus
            placeholder="Search fonts..."
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            onKeyDown={(e) => {
              if (e.key !== "Escape") return;
              e.stopPropagation();
              if (search) setSearch("");
              else p.onClose();
            }}
          />
          <div style={{ overflow: "auto", flex: 1, marginTop: 8 }}>
            {shown.length === 0 && <div>No fonts found</div>}
            {shown.map((name) => (
              <div key={name} style={{ display: "flex", justifyContent: "space-between", padding: "4px 0" }}>
                <span>{name}</span>
                {installed.has(name.toLowerCase()) ? (
                  <span style={{ fontSize: 11 }}>Installed</span>
                ) : (
                  <button disabled={busy === name} onClick={() => get(name)}>{busy === name ? "..." : "Get"}</button>
                )}
              </div>
            ))}
          </div>
          <div style={{ fontSize: 11, marginTop: 8, color: "var(--muted-foreground)" }}>
            {last ? (last.ok ? `${last.family} downloaded successfully` : `Failed to download ${last.family}`) : `${names.length} popular Google fonts available`}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export { DEFAULT_FONT };
