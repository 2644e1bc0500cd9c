// Bible version names as preachers say them ("read it in the Amplified", "give me NIV", "switch to
// King James version"): the catalogue of names, the mapping of any name to a version id, and the
// version request inside a line of speech. Every pattern is built once, here, from the tables.
import { phraseTrieSource } from "./phraseTrie";

export interface VersionEntry {
  id: string;
  /** Lower-case names: the listed ones first, then those derived from them. */
  names: readonly string[];
  /** The id or short name is an ordinary word and never counts on its own. */
  bareUnsafe: boolean;
}

const CATALOGUE_SOURCE: Array<[string, string[], boolean?]> = [
  ["NKJV", ["new king james version", "new king james"]],
  ["NIV", ["new international version", "new international"]],
  ["NIV-UK", ["new international version uk", "new international uk", "niv uk"]],
  ["TNIV", ["today's new international version", "todays new international version", "today's new international"]],
  ["NASB", ["new american standard bible", "new american standard"]],
  ["ESV", ["english standard version", "english standard"]],
  ["RSV", ["revised standard version", "revised standard"]],
  ["NLT", ["new living translation", "new living"]],
  ["AMP", ["amplified bible", "amplified version", "amplified translation", "amplified"], true],
  ["AMPC", ["amplified bible classic edition", "amplified bible classic", "amplified classic"]],
  ["AFV", ["amplified free version"]],
  ["TPT", ["the passion translation", "passion translation"]],
  ["KJV", ["king james version", "king james"]],
  ["KJ21", ["21st century king james version", "21 century king james version", "21st century king james", "21 century king james", "twenty first century king james"]],
  ["MKJV", ["modern king james version", "modern king james"]],
  ["RNKJV", ["restored name king james version", "restored name king james"]],
  ["MSG", ["message translation", "message version", "message bible", "the message"], true],
  ["ABC", ["african bible commentary"], true],
  ["ACV", ["a conservative version", "conservative version"], true],
  ["BISHOPS", ["bishops' bible", "bishop's bible", "bishops bible"]],
  ["CEV", ["contemporary english version", "contemporary english"]],
  ["DOUAY", ["douay-rheims bible", "douay rheims bible", "douay rheims", "douay"]],
  ["EASY", ["easyenglish bible", "easy english bible", "easy english", "easy english version"], true],
  ["ERV", ["easy-to-read version", "easy to read version", "easy to read", "easy-to-read version english", "easy to read version english", "easy to read english", "erv en", "erv english"]],
  ["GNB", ["good news bible", "good news translation", "good news"]],
  ["GW", ["god's word translation", "gods word translation", "god's word", "gods word"], true],
  ["ICB", ["international children's bible", "international childrens bible"]],
  ["JUB", ["jubilee bible 2000", "jubilee bible", "jubilee"]],
  ["NET", ["new english translation"], true],
  ["NJB", ["new jerusalem bible", "new jerusalem"]],
  ["RV", ["revised version"], true],
  ["RWB", ["revised webster bible", "revised webster"]],
  ["TMB", ["third millennium bible", "third millennium"]],
  ["VW", ["voice in the wilderness"], true],
  ["ISV", ["international standard version", "international standard"]],
  ["PCM", [
    "nigerian pidgin english bible", "nigerian pidgin english", "nigerian pidgin bible", "nigerian pidgin",
    "nigerian pidgen bible", "nigerian pidgen english", "nigerian pidgen", "pidgin english bible", "pidgin english",
    "pidgin bible", "pidgin", "pidgen english bible", "pidgen english", "pidgen bible", "pidgen", "pcm bible",
    "pcm translation", "pcm version", "psian bible", "psian translation", "psian version", "psian",
    "impugent english bible", "impugent english translation", "impugent english version", "impugent english",
    "impugent bible", "impugent", "pigeon english bible", "pigeon english", "pigeon bible", "broken english bible",
    "broken english", "naija pidgin bible", "naija pidgin", "naija bible",
  ]],
];

const KIND_WORDS = ["version", "translation", "bible"] as const;

/**
 * The catalogue with its derived names: a name ending in "version", "translation" or "bible" also
 * stands with each of the other two words, unless another entry (or this one) has that name already.
 * Listed names are claimed first; derived ones in catalogue order.
 */
function buildCatalogue(): VersionEntry[] {
  const claimed = new Set(CATALOGUE_SOURCE.flatMap(([, names]) => names));
  return CATALOGUE_SOURCE.map(([id, names, unsafe]) => {
    const all = [...names];
    for (const name of names) {
      const m = /^(.*) (version|translation|bible)$/.exec(name);
      if (!m) continue;
      for (const word of KIND_WORDS) {
        const derived = `${m[1]} ${word}`;
        if (word === m[2] || claimed.has(derived)) continue;
        claimed.add(derived);
        all.push(derived);
      }
    }
    return Object.freeze({ id, names: Object.freeze(all), bareUnsafe: unsafe === true });
  });
}

export const VERSION_CATALOGUE: readonly VersionEntry[] = Object.freeze(buildCatalogue());

const collapse = (text: string) => text.toUpperCase().replace(/[.\s-]/g, "");
const withoutApostrophes = (text: string) => text.replace(/['\u2019]/g, "");

/** Ids without dots, white space and hyphens → the id ("NIVUK" → "NIV-UK"). */
export const COLLAPSED_TO_ID: ReadonlyMap<string, string> = new Map(VERSION_CATALOGUE.map((e) => [collapse(e.id), e.id]));

/** Every name without apostrophes with its id, longest first (equal lengths in catalogue order). */
export const NAME_ENTRIES: ReadonlyArray<readonly [string, string]> = VERSION_CATALOGUE.flatMap((e) =>
  e.names.map((n) => [withoutApostrophes(n), e.id] as const),
).sort((a, b) => b[0].length - a[0].length);

/** The names by their first three characters, each with its place in NAME_ENTRIES. */
const NAMES_BY_START: ReadonlyMap<string, ReadonlyArray<readonly [string, number]>> = (() => {
  const map = new Map<string, Array<readonly [string, number]>>();
  NAME_ENTRIES.forEach(([name], i) => {
    const key = name.slice(0, 3);
    const list = map.get(key);
    if (list) list.push([name, i]);
    else map.set(key, [[name, i]]);
  });
  return map;
})();

/** The id of the first NAME_ENTRIES name that occurs anywhere in the text (which has no apostrophes). */
function nameInText(lower: string): string | undefined {
  let best = -1;
  for (let at = 0; at + 3 <= lower.length; at++) {
    const candidates = NAMES_BY_START.get(lower.slice(at, at + 3));
    if (!candidates) continue;
    for (const [name, i] of candidates) if ((best < 0 || i < best) && lower.startsWith(name, at)) best = i;
  }
  return best < 0 ? undefined : NAME_ENTRIES[best][1];
}

const word = (alternatives: string) => new RegExp(`(?<![\\w])(?:${alternatives})(?![\\w])`, "i");

/** Loose tests of a raw name, in order. */
const PARTIAL_CANON: ReadonlyArray<readonly [RegExp, string]> = [
  [word("knjv|nkjb"), "NKJV"],
  [word("jkv|rjkv|kjb|kgv"), "KJV"],
  [word("civ|niff|nib"), "NIV"],
  [word("esb"), "ESV"],
  [/new king/i, "NKJV"],
  [word("king"), "KJV"],
  [/international/i, "NIV"],
  [/amplified/i, "AMP"],
  [/passion/i, "TPT"],
  [/living/i, "NLT"],
  [/american standard/i, "NASB"],
  [/revised standard/i, "RSV"],
  [/standard/i, "ESV"],
  [/easy.?english/i, "EASY"],
  [/easy.?to.?read/i, "ERV"],
  [/jubilee/i, "JUB"],
  [word("message"), "MSG"],
  [/good news/i, "GNB"],
  [/jerusalem/i, "NJB"],
  [/contemporary/i, "CEV"],
  [word("pcm|psm|psian|pician|posian"), "PCM"],
  [word("(?:nigerian\\s+)?(?:pidgin|pidgen|pidgeon|pigeon|pijin|pegin|pedgin)"), "PCM"],
  [word("impugent(?:\\s+english)?"), "PCM"],
  [word("broken\\s+english|naija(?:\\s+pidgin)?"), "PCM"],
  [word("isv"), "ISV"],
];

/** Every word the loose tests look for: without one of them, none of the tests can hold. */
const ANY_PARTIAL = new RegExp(
  "knjv|nkjb|jkv|kjb|kgv|civ|niff|nib|esb|king|international|amplified|passion|living|standard|easy|jubilee|message|" +
    "good news|jerusalem|contemporary|pcm|psm|psian|pician|posian|pidgin|pidgen|pidgeon|pigeon|pijin|pegin|pedgin|" +
    "impugent|broken|naija|isv",
  "i",
);

/** The catalogue id of any spoken or written version name, or undefined. */
export function normalizeVersion(text: string | null | undefined): string | undefined {
  const a = String(text ?? "").trim();
  if (!a) return undefined;
  const byId = COLLAPSED_TO_ID.get(collapse(a));
  if (byId) return byId;
  const lower = withoutApostrophes(a.toLowerCase());
  const named = nameInText(lower);
  if (named) return named;
  if (ANY_PARTIAL.test(a)) for (const [test, id] of PARTIAL_CANON) if (test.test(a)) return id;
  return undefined;
}

// ---------------------------------------------------------------- the version step of the parser

const longestFirst = (names: Iterable<string>) => [...new Set(names)].sort((a, b) => b.length - a.length);

/** Every id and name, lower case, longest first. */
export const PHRASE_NAMES: readonly string[] = longestFirst(VERSION_CATALOGUE.flatMap((e) => [e.id.toLowerCase(), ...e.names]));

const BARE_WORDS = /\b(?:version|translation|bible|commentary)\b|pidgin|pidgen|pigeon|pidgeon|psian|impugent|broken english|naija/;

/** Names that count on their own, anywhere in a sentence. */
export const BARE_NAMES: readonly string[] = longestFirst(
  VERSION_CATALOGUE.flatMap((e) => [
    ...e.names.filter((n) => BARE_WORDS.test(n) || COLLAPSED_TO_ID.has(collapse(n))),
    ...(e.bareUnsafe ? [] : [e.id.toLowerCase()]),
  ]),
);

const S = "\\s+";
/** Every combination of the parts, each part one of its choices ("" for none), spaces between. */
const combos = (...parts: string[][]): string[] =>
  parts.reduce<string[]>((acc, choices) => acc.flatMap((a) => choices.map((c) => [a, c].filter(Boolean).join(" "))), [""]);
// The lead-ins, written out: a verb lead-in is followed by at least one space, a plain one is not.
const VERB_LEAD_INS = combos(["", "try", "try to"], [
  "give me", "give us", "bring me", "bring us", "bring up", "show me", "show us", "put it",
  ...combos(["switch"], ["", "to", "it to", "back to", "version to", "translation to"]),
  ...combos(["change"], ["", "to", "it to", "version to", "translation to"]),
  "turn", "turn to", "read", "read it", "read from", "open", "open up", "use", "using", "set", "set to", "go", "go to", "go back to",
  "let's read", "let's see", "let's look", "let's look at",
  ...combos(["i"], ["want", "need", "prefer"], ["", "it"]),
  ...combos(["another", "different", "new"], ["translation", "version"]),
]);
const PLAIN_LEAD_INS = [
  "please i need it in", "i need it in", "put it in", "read it in", "show it in", "translation", "version", "i'm using", "into", "in", "from", "to",
];
const LEAD_IN_APOSTROPHE = "'?";
const LEAD_IN = `(?:(?:${phraseTrieSource(VERB_LEAD_INS, { apostrophe: LEAD_IN_APOSTROPHE })})\\s+|(?:${phraseTrieSource(PLAIN_LEAD_INS, { apostrophe: LEAD_IN_APOSTROPHE })}))`;
const STAND_ALONE_LEAD_IN = phraseTrieSource(
  [...combos(["", "try", "try to"], ["give me", "give us", "bring me", "bring us", "bring up", "show me", "show us"]), "switch to", "change to", "change it to", "use", "set", "the", "read", "open"],
);
const SEPARATORS = "[\\s,.:\\-]*";
const ARTICLE = `(?:(?:the|an|a|into|in)${SEPARATORS})?`;
const APOSTROPHE = "['\u2019]?";
/** Any id or name, as a pattern source. */
export const PHRASE_ALTERNATION = phraseTrieSource(PHRASE_NAMES, { apostrophe: APOSTROPHE });
/** Some phrase name stands as words of its own: without one, the name patterns are not tried. */
const ANY_PHRASE_NAME = new RegExp(`\\b(?:${PHRASE_ALTERNATION})\\b`);

const PHRASE_PATTERN = new RegExp(
  `${LEAD_IN}${SEPARATORS}${ARTICLE}(${PHRASE_ALTERNATION})\\b`,
);
const STAND_ALONE_PATTERN = new RegExp(
  `\\b(?:${STAND_ALONE_LEAD_IN})${SEPARATORS}${ARTICLE}(${PHRASE_ALTERNATION})\\b`,
);
const BARE_PATTERN = new RegExp(`(?<![\\w])(${phraseTrieSource(BARE_NAMES, { apostrophe: APOSTROPHE })})(?![\\w])`);
const CHANGE_KEYWORDS = /translation|version|give me|give us|pidgin bible|pidgen bible|pcm bible|psian bible|impugent bible/;
const SWITCH_PATTERN = new RegExp(
  `\\b(?:switch|change|read|put|set|show|going|go|give|bring|turn|open|try${S}give|try${S}to${S}give)\\b` +
    `(?:${S}(?:it|the|back|version|translation|me|us)\\b)*` +
    `\\s+(?:(?:to|into|in|from|on)\\s+|\\s*)(?:(?:the|a|an)\\s+)?([a-z0-9](?:[a-z0-9.'\\- ]{0,34}[a-z0-9])?)`,
);

export interface VersionRequest {
  /** The catalogue id. */
  version: string;
  /** The words that named it, and where they start in the utterance. */
  phrase: string;
  index: number;
}

/** The version an utterance in lower case asks for, and the words that asked; undefined when none. */
export function findVersionRequest(o: string, namesBook: boolean): VersionRequest | undefined {
  const m = !ANY_PHRASE_NAME.test(o)
    ? null
    : (PHRASE_PATTERN.exec(o) ?? STAND_ALONE_PATTERN.exec(o) ?? (CHANGE_KEYWORDS.test(o) || !namesBook ? BARE_PATTERN.exec(o) : null));
  if (m) {
    const version = normalizeVersion(m[1]);
    if (version) return { version, phrase: m[0], index: m.index };
  }
  const s = SWITCH_PATTERN.exec(o);
  if (s) {
    const version = normalizeVersion(s[1]);
    if (version) return { version, phrase: s[0], index: s.index };
  }
  return undefined;
}
