import { describe, expect, test } from "vitest";
import { BARE_NAMES, VERSION_CATALOGUE, findVersionRequest, normalizeVersion } from "./versionNames";

describe("normalizeVersion", () => {
  test.each([
    ["King James", "KJV"],
    ["new king james", "NKJV"],
    ["new king james version", "NKJV"],
    ["the amplified", "AMP"],
    ["niv uk", "NIV-UK"],
    ["N.I.V.", "NIV"],
    ["niv", "NIV"],
    ["knjv", "NKJV"],
    ["broken english please", "PCM"],
    ["standard", "ESV"],
    ["Today’s New International Version", "TNIV"],
    ["easy-to-read", "ERV"],
    ["easy english", "EASY"],
    ["naija", "PCM"],
    ["blue", undefined],
    ["   ", undefined],
    [undefined, undefined],
  ])("%s → %s", (text, id) => {
    expect(normalizeVersion(text)).toBe(id);
  });
});

describe("the version step", () => {
  test.each([
    ["give me niv", false, "NIV"],
    ["read it in the message", false, "MSG"],
    ["message", false, undefined],
    ["the message", false, undefined],
    ["switch to the passion translation", false, "TPT"],
    ["put it in pidgin", false, "PCM"],
    ["kjv", false, "KJV"],
    ["amp", false, undefined],
    ["switch to new international version uk", false, "NIV-UK"],
    ["let's read from the new living translation", false, "NLT"],
    ["can we use the esv", false, "ESV"],
    ["change it to revised standard", false, "RSV"],
    ["read the pidgin bible", false, "PCM"],
    // A bare name alone counts only without a book or with a change keyword.
    ["john 3 16 esv", true, undefined],
    ["john 3 16 esv version", true, "ESV"],
    ["switch back to nkjv", false, "NKJV"],
    ["we are going to the douay", false, "DOUAY"],
  ])("%s (names a book: %s)", (o, namesBook, id) => {
    expect(findVersionRequest(o, namesBook)?.version).toBe(id);
  });

  test("the request names the words that asked for it", () => {
    expect(findVersionRequest("please switch to king james version now", false)).toEqual({
      version: "KJV", phrase: "switch to king james version", index: 7,
    });
  });
});

describe("the catalogue", () => {
  // The names each entry gains from a name ending in version, translation or bible.
  const DERIVED: Record<string, string[]> = {
    NKJV: ["new king james translation", "new king james bible"],
    NIV: ["new international translation", "new international bible"],
    "NIV-UK": [],
    TNIV: ["today's new international translation", "today's new international bible", "todays new international translation", "todays new international bible"],
    NASB: ["new american standard version", "new american standard translation"],
    ESV: ["english standard translation", "english standard bible"],
    RSV: ["revised standard translation", "revised standard bible"],
    NLT: ["new living version", "new living bible"],
    AMP: [],
    AMPC: [],
    AFV: ["amplified free translation", "amplified free bible"],
    TPT: ["the passion version", "the passion bible", "passion version", "passion bible"],
    KJV: ["king james translation", "king james bible"],
    KJ21: ["21st century king james translation", "21st century king james bible", "21 century king james translation", "21 century king james bible"],
    MKJV: ["modern king james translation", "modern king james bible"],
    RNKJV: ["restored name king james translation", "restored name king james bible"],
    MSG: [],
    ABC: [],
    ACV: ["a conservative translation", "a conservative bible", "conservative translation", "conservative bible"],
    BISHOPS: ["bishops' version", "bishops' translation", "bishop's version", "bishop's translation", "bishops version", "bishops translation"],
    CEV: ["contemporary english translation", "contemporary english bible"],
    DOUAY: ["douay-rheims version", "douay-rheims translation", "douay rheims version", "douay rheims translation"],
    EASY: ["easyenglish version", "easyenglish translation", "easy english translation"],
    ERV: ["easy-to-read translation", "easy-to-read bible", "easy to read translation", "easy to read bible"],
    GNB: ["good news version"],
    GW: ["god's word version", "god's word bible", "gods word version", "gods word bible"],
    ICB: ["international children's version", "international children's translation", "international childrens version", "international childrens translation"],
    JUB: ["jubilee version", "jubilee translation"],
    NET: ["new english version", "new english bible"],
    NJB: ["new jerusalem version", "new jerusalem translation"],
    RV: ["revised translation", "revised bible"],
    RWB: ["revised webster version", "revised webster translation"],
    TMB: ["third millennium version", "third millennium translation"],
    VW: [],
    ISV: ["international standard translation", "international standard bible"],
    PCM: [
      "nigerian pidgin english version", "nigerian pidgin english translation", "nigerian pidgin version", "nigerian pidgin translation",
      "nigerian pidgen version", "nigerian pidgen translation", "pidgin english version", "pidgin english translation", "pidgin version",
      "pidgin translation", "pidgen english version", "pidgen english translation", "pidgen version", "pidgen translation",
      "impugent version", "impugent translation", "pigeon english version", "pigeon english translation", "pigeon version",
      "pigeon translation", "broken english version", "broken english translation", "naija pidgin version", "naija pidgin translation",
      "naija version", "naija translation",
    ],
  };

  test("each entry's derived names are exactly its own table row", () => {
    expect(VERSION_CATALOGUE.map((e) => e.id)).toEqual(Object.keys(DERIVED));
    const listedCount: Record<string, number> = {};
    for (const e of VERSION_CATALOGUE) listedCount[e.id] = e.names.length - DERIVED[e.id].length;
    for (const e of VERSION_CATALOGUE) expect(e.names.slice(listedCount[e.id]), e.id).toEqual(DERIVED[e.id]);
  });

  test("no name belongs to two entries", () => {
    const all = VERSION_CATALOGUE.flatMap((e) => e.names);
    expect(new Set(all).size).toBe(all.length);
  });

  test("bare-unsafe ids and short names never count alone", () => {
    for (const id of ["amp", "msg", "abc", "acv", "easy", "gw", "net", "rv", "vw", "amplified", "the message", "good news", "jubilee", "easy to read", "new king james"]) {
      expect(BARE_NAMES, id).not.toContain(id);
    }
    for (const name of ["kjv", "niv uk", "douay", "pidgin", "king james version"]) expect(BARE_NAMES).toContain(name);
  });
});
