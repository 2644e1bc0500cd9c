// The trivia top ten, kept in the page's local storage under one key. Only this game writes it; a
// stored value that is not a list of well-formed entries reads as empty, and the next save replaces
// it with a clean list.
export const LEADERBOARD_KEY = "bible_trivia_lb";
export const LEADERBOARD_SIZE = 10;
export const NAME_MAX = 12;

export interface LeaderboardEntry {
  name: string;
  score: number;
  /** Milliseconds since the epoch. */
  date: number;
}

/** The part of the Web Storage API the leaderboard uses. */
export type LeaderboardStorage = Pick<Storage, "getItem" | "setItem">;

function validEntry(e: unknown): e is LeaderboardEntry {
  if (!e || typeof e !== "object" || Array.isArray(e)) return false;
  const { name, score, date } = e as Record<string, unknown>;
  return typeof name === "string" && Number.isInteger(score) && typeof date === "number" && Number.isFinite(date);
}

/** The stored list, or an empty one when nothing valid is stored or storage cannot be read. */
export function readLeaderboard(storage: LeaderboardStorage | null): LeaderboardEntry[] {
  let text: string | null = null;
  try {
    text = storage?.getItem(LEADERBOARD_KEY) ?? null;
  } catch {
    return [];
  }
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed) || !parsed.every(validEntry)) return [];
  return parsed.map(({ name, score, date }) => ({ name, score, date }));
}

/**
 * Adds a score under a name that is not blank after trimming: the list is read afresh, the entry
 * appended, sorted by score (highest first, equal scores in their order), cut to ten and written
 * back. Returns the new list, or null for a blank name. A storage that refuses the write still
 * gets the list shown.
 */
export function saveScore(storage: LeaderboardStorage | null, name: string, score: number, date: number): LeaderboardEntry[] | null {
  const typed = name.slice(0, NAME_MAX);
  if (typed.trim() === "") return null;
  const list = [...readLeaderboard(storage), { name: typed, score, date }]
    .map((e, i) => ({ e, i }))
    .sort((a, b) => b.e.score - a.e.score || a.i - b.i)
    .slice(0, LEADERBOARD_SIZE)
    .map(({ e }) => e);
  try {
    storage?.setItem(LEADERBOARD_KEY, JSON.stringify(list));
  } catch {
    // a full or refused storage: the list is shown, not kept
  }
  return list;
}

/** The page's local storage, or null where the page has none. */
export function pageStorage(): LeaderboardStorage | null {
  try {
    return typeof window !== "undefined" && window.localStorage ? window.localStorage : null;
  } catch {
    return null;
  }
}
