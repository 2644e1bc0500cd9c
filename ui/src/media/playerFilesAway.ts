// Media Player files live in this computer's application data, never in a session package: an
// export names the ones that stay here, and after an import the package's names that this computer
// lacks are kept, so the Media Player tab can show them as missing instead of dropping them.

/** The page's key for the Media Player files a package named that this computer lacks (JSON list). */
export const MISSING_PLAYER_FILES_KEY = "kivo_media_player_missing";

export interface PlayerFileName {
  name: string;
  type: string;
}

/** The names and kinds of a file list (a core listing or a package's manifest value); anything else is dropped. */
export function playerFileNames(list: unknown): PlayerFileName[] {
  if (!Array.isArray(list)) return [];
  const out: PlayerFileName[] = [];
  const seen = new Set<string>();
  for (const f of list) {
    const name = typeof f?.name === "string" ? f.name.trim() : "";
    if (!name || seen.has(name)) continue;
    seen.add(name);
    out.push({ name, type: typeof f.type === "string" ? f.type : "" });
  }
  return out;
}

/** What an export says of the files that stay behind; empty when there are none. */
export function staysHereText(files: readonly PlayerFileName[], shown = 5): string {
  if (files.length === 0) return "";
  const names = files.slice(0, shown).map((f) => f.name).join(", ");
  const more = files.length > shown ? ` and ${files.length - shown} more` : "";
  const count = files.length === 1 ? "1 Media Player file stays" : `${files.length} Media Player files stay`;
  return `${count} on this computer, not in the package: ${names}${more}`;
}

/** The named files that are not among the files present. */
export function missingPlayerFiles(named: readonly PlayerFileName[], present: readonly { name: string }[]): PlayerFileName[] {
  const here = new Set(present.map((f) => f.name));
  return named.filter((f) => !here.has(f.name));
}

type KeyStore = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export function readMissingPlayerFiles(storage: KeyStore | undefined): PlayerFileName[] {
  try {
    return playerFileNames(JSON.parse(storage?.getItem(MISSING_PLAYER_FILES_KEY) ?? "[]"));
  } catch {
    return [];
  }
}

export function writeMissingPlayerFiles(storage: KeyStore | undefined, files: readonly PlayerFileName[]): void {
  try {
    if (files.length === 0) storage?.removeItem(MISSING_PLAYER_FILES_KEY);
    else storage?.setItem(MISSING_PLAYER_FILES_KEY, JSON.stringify(files));
  } catch {
    // an unwritable store keeps its last list
  }
}
