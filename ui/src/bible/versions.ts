// Version tables and the parsing of a version name out of a search query.

export interface BuiltInVersion {
  url: string;
  id: string;
  name: string;
}

// The resource versions in import order, except that ISV and PCM follow MSG.
const BUILT_IN_SOURCE: Array<[string, string, string]> = [
  ["NKJV.json", "NKJV", "New King James Version (NKJV)"],
  ["NIV.json", "NIV", "New International Version"],
  ["NASB.json", "NASB", "New American Standard Bible"],
  ["ESV.json", "ESV", "English Standard Version"],
  ["NLT.json", "NLT", "New Living Translation"],
  ["AMP.json", "AMP", "Amplified Bible"],
  ["TPT.json", "TPT", "The Passion Translation"],
  ["KJV.json", "KJV", "King James Version (KJV)"],
  ["MSG.json", "MSG", "The Message"],
  ["ISV.json", "ISV", "International Standard Version"],
  ["PCM.json", "PCM", "Nigerian Pidgin English Bible"],
  ["ABC.json", "ABC", "African Bible Commentary"],
  ["ACV.json", "ACV", "A Conservative Version"],
  ["Bishops.json", "BISHOPS", "Bishops' Bible"],
  ["CEV.json", "CEV", "Contemporary English Version"],
  ["Douay-Rheims.json", "DOUAY", "Douay-Rheims Bible"],
  ["EASY.json", "EASY", "EasyEnglish Bible"],
  ["ERV.json", "ERV", "Easy-to-Read Version"],
  ["GNB.json", "GNB", "Good News Bible"],
  ["GW.json", "GW", "GOD'S WORD Translation"],
  ["ICB.json", "ICB", "International Children's Bible"],
  ["JUB.json", "JUB", "Jubilee Bible 2000"],
  ["KJ21.json", "KJ21", "21st Century King James Version"],
  ["MKJV.json", "MKJV", "Modern King James Version"],
  ["NET_x.json", "NET", "New English Translation"],
  ["NIV_UK.json", "NIV-UK", "New International Version (UK)"],
  ["NJB.json", "NJB", "New Jerusalem Bible"],
  ["RNKJV.json", "RNKJV", "Restored Name King James Version"],
  ["RSV.json", "RSV", "Revised Standard Version"],
  ["RV.json", "RV", "Revised Version"],
  ["RWB.json", "RWB", "Revised Webster Bible"],
  ["TMB.json", "TMB", "Third Millennium Bible"],
  ["TNIV.json", "TNIV", "Today's New International Version"],
  ["VW.json", "VW", "Voice in the Wilderness"],
  ["AFV.json", "AFV", "Amplified Free Version"],
  ["AMPC.json", "AMPC", "Amplified Bible, Classic Edition"],
];

export const BUILT_IN_VERSIONS: readonly BuiltInVersion[] = Object.freeze(
  BUILT_IN_SOURCE.map(([file, id, name]) => Object.freeze({ url: `bibles/${file}`, id, name })),
);

export const FULL_NAMES: Readonly<Record<string, string>> = Object.freeze(
  Object.fromEntries(BUILT_IN_VERSIONS.map((v) => [v.id, v.name])),
);

const ALIAS_SOURCE: Array<[string, string[]]> = [
  ["ISV", ["isv", "international standard version", "international standard"]],
  ["PCM", ["pcm", "pidgin", "nigerian pidgin", "nigerian pidgin english", "pidgin bible"]],
  ["KJV", ["kjv", "king james", "king james version"]],
  ["NKJV", ["nkjv", "new king james", "new king james version"]],
  ["ESV", ["esv", "english standard version"]],
  ["NIV", ["niv", "new international version"]],
  ["NASB", ["nasb"]],
  ["NLT", ["nlt", "new living translation"]],
  ["AMP", ["amp", "amplified", "amplified bible"]],
  ["TPT", ["tpt", "the passion translation"]],
  ["MSG", ["msg", "message", "messages", "the message", "message bible", "the message bible"]],
];

/** Lower-case version names and codes → version id. */
export const VERSION_ALIASES: Readonly<Record<string, string>> = Object.freeze(
  Object.fromEntries(ALIAS_SOURCE.flatMap(([id, keys]) => keys.map((k) => [k, id]))),
);

/** The version id a name or code stands for, or undefined. */
export function resolveVersionAlias(text: string): string | undefined {
  const key = (text ?? "").trim().toLowerCase();
  if (!key) return undefined;
  if (Object.prototype.hasOwnProperty.call(VERSION_ALIASES, key)) return VERSION_ALIASES[key];
  return BUILT_IN_VERSIONS.find((v) => v.id.toLowerCase() === key)?.id;
}

export interface QueryTarget {
  cleanQuery: string;
  targetVersion: string;
  isBareVersion: boolean;
}

const FIRST_WORD = /^([A-Za-z0-9_-]+)\s+(\S.*)$/s;
const TRAILING_PAREN = /^(.*?)\s*(?:\s+in\s+|\s*)\(\s*([A-Za-z0-9_-]+)\s*\)$/is;
const TRAILING_WORD = /^(.*?)\s+(?:in\s+)?([A-Za-z0-9_-]+)$/is;

/** Separates a version named at the start or end of a query from the rest of it. */
export function splitVersionFromQuery(query: string, defaultVersion: string): QueryTarget {
  const q = (query ?? "").trim();
  if (!q) return { cleanQuery: "", targetVersion: defaultVersion, isBareVersion: false };

  const whole = resolveVersionAlias(q);
  if (whole) return { cleanQuery: "", targetVersion: whole, isBareVersion: true };

  const first = FIRST_WORD.exec(q);
  if (first) {
    const id = resolveVersionAlias(first[1]);
    if (id) return { cleanQuery: first[2].trim(), targetVersion: id, isBareVersion: false };
  }

  for (const pattern of [TRAILING_PAREN, TRAILING_WORD]) {
    const m = pattern.exec(q);
    if (!m) continue;
    const before = m[1].trim();
    const id = resolveVersionAlias(m[2]);
    if (id && before) return { cleanQuery: before, targetVersion: id, isBareVersion: false };
  }
  return { cleanQuery: q, targetVersion: defaultVersion, isBareVersion: false };
}
