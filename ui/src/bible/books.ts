// The books of the Bible and the ways people write and say their names.

export interface BibleBook {
  name: string;
  chapters: number;
}

const BOOKS_SOURCE: Array<[string, number]> = [
  ["Genesis", 50], ["Exodus", 40], ["Leviticus", 27], ["Numbers", 36], ["Deuteronomy", 34],
  ["Joshua", 24], ["Judges", 21], ["Ruth", 4], ["1 Samuel", 31], ["2 Samuel", 24],
  ["1 Kings", 22], ["2 Kings", 25], ["1 Chronicles", 29], ["2 Chronicles", 36], ["Ezra", 10],
  ["Nehemiah", 13], ["Esther", 10], ["Job", 42], ["Psalms", 150], ["Proverbs", 31],
  ["Ecclesiastes", 12], ["Song of Solomon", 8], ["Isaiah", 66], ["Jeremiah", 52], ["Lamentations", 5],
  ["Ezekiel", 48], ["Daniel", 12], ["Hosea", 14], ["Joel", 3], ["Amos", 9],
  ["Obadiah", 1], ["Jonah", 4], ["Micah", 7], ["Nahum", 3], ["Habakkuk", 3],
  ["Zephaniah", 3], ["Haggai", 2], ["Zechariah", 14], ["Malachi", 4], ["Matthew", 28],
  ["Mark", 16], ["Luke", 24], ["John", 21], ["Acts", 28], ["Romans", 16],
  ["1 Corinthians", 16], ["2 Corinthians", 13], ["Galatians", 6], ["Ephesians", 6], ["Philippians", 4],
  ["Colossians", 4], ["1 Thessalonians", 5], ["2 Thessalonians", 3], ["1 Timothy", 6], ["2 Timothy", 4],
  ["Titus", 3], ["Philemon", 1], ["Hebrews", 13], ["James", 5], ["1 Peter", 5],
  ["2 Peter", 3], ["1 John", 5], ["2 John", 1], ["3 John", 1], ["Jude", 1],
  ["Revelation", 22],
];

/** The 66 books of the Protestant canon, in canonical order, with their chapter counts. */
export const BIBLE_BOOKS: readonly BibleBook[] = Object.freeze(
  BOOKS_SOURCE.map(([name, chapters]) => Object.freeze({ name, chapters })),
);

/** Written abbreviations and common misspellings, by book (keys already in alias-key form). */
export const WRITTEN_BOOK_FORMS: ReadonlyArray<readonly [string, readonly string[]]> = [
  ["Genesis", ["ge", "gn", "gen", "genisis"]],
  ["Exodus", ["ex", "exo"]],
  ["Leviticus", ["le", "lv", "lev"]],
  ["Numbers", ["nu", "nm", "num"]],
  ["Deuteronomy", ["de", "dt", "deut", "deutoronomy", "deuteromy"]],
  ["Joshua", ["josh"]],
  ["Judges", ["judg"]],
  ["Ruth", ["ru", "ruth"]],
  ["1 Samuel", ["1s", "1sa", "1sam", "1stsam", "1samuel", "1samuels"]],
  ["2 Samuel", ["2s", "2sa", "2sam", "2ndsam", "2samuel", "2samuels"]],
  ["1 Kings", ["1k", "1ki", "1kin", "1stkin", "1king", "1kings"]],
  ["2 Kings", ["2k", "2ki", "2kin", "2ndkin", "2king", "2kings"]],
  ["1 Chronicles", ["1ch", "1chr", "1stchr", "1chronicle", "1chronicles"]],
  ["2 Chronicles", ["2ch", "2chr", "2ndchr", "2chronicle", "2chronicles"]],
  ["Ezra", ["ez", "ezra"]],
  ["Nehemiah", ["ne", "neh", "nehemia"]],
  ["Esther", ["es", "est"]],
  ["Job", ["job"]],
  ["Psalms", ["ps", "psa", "psalm", "psalms"]],
  ["Proverbs", ["pr", "prov", "proverb"]],
  ["Ecclesiastes", ["ec", "eccl", "eclesiastes"]],
  ["Song of Solomon", ["so", "ss", "song", "songs", "songofsolomon", "songsofsolomon", "songofsongs", "songsofsongs", "canticles"]],
  ["Isaiah", ["is", "isa", "isiah"]],
  ["Jeremiah", ["je", "jer"]],
  ["Lamentations", ["lam", "la", "lamentation"]],
  ["Ezekiel", ["ezek"]],
  ["Daniel", ["da", "dn", "dan"]],
  ["Hosea", ["ho", "hos"]],
  ["Joel", ["joel"]],
  ["Amos", ["am", "amos"]],
  ["Obadiah", ["ob", "obad", "obadia"]],
  ["Jonah", ["jon", "jona"]],
  ["Micah", ["mi", "mic", "mica", "mika"]],
  ["Nahum", ["na", "nah", "naum"]],
  ["Habakkuk", ["ha", "hab", "habakuk", "habacup", "habacook"]],
  ["Zephaniah", ["zp", "zeph", "zephaniel", "zephania"]],
  ["Haggai", ["hg", "hag", "hagai"]],
  ["Zechariah", ["zc", "zech", "zachariah"]],
  ["Malachi", ["mal", "malachy"]],
  ["Matthew", ["mt", "mat", "matt"]],
  ["Mark", ["mk", "mr", "mark"]],
  ["Luke", ["lu", "lk", "luk", "luke"]],
  ["John", ["john", "jn"]],
  ["Acts", ["actsoftheapostles", "actsoftheapostle", "actoftheapostles", "actoftheapostle", "ac", "acts", "act", "axe"]],
  ["Romans", ["ro", "rm", "rom", "romans"]],
  ["1 Corinthians", ["1co", "1cor", "1stcor", "1corinthian", "1corinthians"]],
  ["2 Corinthians", ["2co", "2cor", "2ndcor", "2corinthian", "2corinthians"]],
  ["Galatians", ["ga", "gal"]],
  ["Ephesians", ["ep", "eph"]],
  ["Philippians", ["phi", "phil", "philippian", "philippians", "philipians", "phillippians"]],
  ["Colossians", ["co", "col", "colossian", "colossians", "colosians", "collosians"]],
  ["1 Thessalonians", ["1th", "1thes", "1stthes", "1thess", "1thessalonian", "1thessalonians", "thesalonians"]],
  ["2 Thessalonians", ["2th", "2thes", "2thess", "2ndthes", "2thessalonian", "2thessalonians"]],
  ["1 Timothy", ["1ti", "1tim", "1sttim", "1timothy"]],
  ["2 Timothy", ["2ti", "2tim", "2ndtim", "2timothy"]],
  ["Titus", ["ti", "tit"]],
  ["Philemon", ["phm"]],
  ["Hebrews", ["he", "hb", "heb"]],
  ["James", ["ja", "jm", "jas", "jame", "james"]],
  ["1 Peter", ["1p", "1pe", "1pet", "1stpet", "1peter"]],
  ["2 Peter", ["2p", "2pe", "2pet", "2ndpet", "2peter"]],
  ["1 John", ["1j", "1john", "1jn", "1stjn"]],
  ["2 John", ["2j", "2john", "2jn", "2ndjn"]],
  ["3 John", ["3j", "3john", "3jn", "3rdjn"]],
  ["Jude", ["ju", "jude"]],
  ["Revelation", ["re", "rv", "rev", "revelation", "revelations"]],
];

function ordinalMisheard(): Array<[string, string]> {
  const books: Array<[string, string]> = [
    ["peter", "Peter"], ["samuel", "Samuel"], ["kings", "Kings"], ["chronicles", "Chronicles"],
    ["corinthians", "Corinthians"], ["thessalonians", "Thessalonians"], ["timothy", "Timothy"], ["john", "John"],
  ];
  const out: Array<[string, string]> = [];
  for (const [word, book] of books) {
    for (const second of ["sequin", "sekken", "sekond", "secon", "second", "2nd"]) out.push([`${second} ${word}`, `2 ${book}`]);
    for (const first of ["first", "1st"]) out.push([`${first} ${word}`, `1 ${book}`]);
  }
  return out;
}

/** Spoken phrases that speech recognition tends to produce for book names, in table order. */
export const MISHEARD_BOOK_NAMES: ReadonlyArray<readonly [string, string]> = [
  ...["abercoc", "abacoke", "abacock", "abakuk", "aba cook", "havakuk", "habacuc", "habbakuk", "hab a cook",
    "harbor cook", "habakuk", "habacup", "habacook"].map((p): [string, string] => [p, "Habakkuk"]),
  ...["george's", "georges", "georgia's"].map((p): [string, string] => [p, "Judges"]),
  ...["hug guy", "haggi", "hagai", "haggie"].map((p): [string, string] => [p, "Haggai"]),
  ...["sephaniah", "zepheniah", "stephanie a"].map((p): [string, string] => [p, "Zephaniah"]),
  ...["zakaria", "zackaria"].map((p): [string, string] => [p, "Zechariah"]),
  ...["malakai", "malaki", "mallocky"].map((p): [string, string] => [p, "Malachi"]),
  ...["file lemon", "fillimon", "phil eamon"].map((p): [string, string] => [p, "Philemon"]),
  ...["nayhum", "nahoom", "na home"].map((p): [string, string] => [p, "Nahum"]),
  ...["obadaya", "obediah", "oba dire"].map((p): [string, string] => [p, "Obadiah"]),
  ...["hoseah", "o say a"].map((p): [string, string] => [p, "Hosea"]),
  ...["aymos", "ammos"].map((p): [string, string] => [p, "Amos"]),
  ...["myca", "mikah", "maika"].map((p): [string, string] => [p, "Micah"]),
  ...["jole", "joe el"].map((p): [string, string] => [p, "Joel"]),
  ...["ecclesiastic", "ecclesiasties", "a clean asties", "ecclesiastic ees"].map((p): [string, string] => [p, "Ecclesiastes"]),
  ...["due to run to me", "do to ronomy"].map((p): [string, string] => [p, "Deuteronomy"]),
  ...["tightus", "tidus"].map((p): [string, string] => [p, "Titus"]),
  ["ezrah", "Ezra"],
  ["izaiah", "Isaiah"],
  ["jerimiah", "Jeremiah"],
  ...["ezekial", "izekiel"].map((p): [string, string] => [p, "Ezekiel"]),
  ...["levicticus", "la viticus"].map((p): [string, string] => [p, "Leviticus"]),
  ["salms", "Psalms"],
  ["galations", "Galatians"],
  ...["efesians", "ephesius"].map((p): [string, string] => [p, "Ephesians"]),
  ...ordinalMisheard(),
  ["third john", "3 John"],
  ["3rd john", "3 John"],
];

/** Lower case with every character outside a-z and 0-9 removed. */
export function aliasKey(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9]/g, "");
}

/** Puts a backslash before every character that is special in a regular expression. */
export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

function buildAliases(): Record<string, string> {
  const aliases: Record<string, string> = Object.create(null);
  for (const [book, forms] of WRITTEN_BOOK_FORMS) {
    for (const form of forms) aliases[aliasKey(form)] = book;
  }
  for (const [phrase, book] of MISHEARD_BOOK_NAMES) {
    const key = aliasKey(phrase);
    if (!(key in aliases)) aliases[key] = book;
  }
  return aliases;
}

/** Alias key → canonical book name: the written forms, then the misheard names that add a key. */
export const BOOK_ALIASES: Readonly<Record<string, string>> = Object.freeze(buildAliases());

/** Builds the pattern source that matches any of the given phrases, longest first. */
export function buildMisheardPattern(phrases: readonly string[]): string {
  if (phrases.length === 0) return "(?!)";
  const sorted = [...phrases].sort((a, b) => b.length - a.length);
  return sorted.map((p) => escapeRegExp(p).replace(/\s+/g, "\\s+")).join("|");
}

/** A regular-expression source that matches any misheard book phrase. */
export const MISHEARD_NAMES_PATTERN: string = buildMisheardPattern(MISHEARD_BOOK_NAMES.map(([p]) => p));

const BOOK_BY_LOWER_NAME = new Map(BIBLE_BOOKS.map((b) => [b.name.toLowerCase(), b]));

/** The book record whose name equals the text ignoring case. */
export function findBook(name: string): BibleBook | undefined {
  return BOOK_BY_LOWER_NAME.get(name.trim().toLowerCase());
}

/** Position of a canonical book name in the canon, or -1. */
export function bookIndex(name: string): number {
  const book = findBook(name);
  return book ? BIBLE_BOOKS.indexOf(book) : -1;
}

/** The order in which books starting with "jo" are offered. */
export const JO_ORDER: readonly string[] = ["John", "Jonah", "Joshua", "Joel", "Job"];

/** Puts John, Jonah, Joshua, Joel and Job first, keeping the others in their given order. */
export function orderJoFirst(names: readonly string[]): string[] {
  const first = JO_ORDER.filter((n) => names.includes(n));
  return [...first, ...names.filter((n) => !JO_ORDER.includes(n))];
}
