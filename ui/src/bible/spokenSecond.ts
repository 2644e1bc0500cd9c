// The ordinal "second" as speech recognition writes it: book names ("Second Kings") and spoken
// references lean on it, so every transcript has its misheard forms put right first.

/** What speech recognition writes for the spoken word "second". */
export const MISHEARD_SECOND: readonly string[] = [
  "sequin", "sekken", "sekond", "secon", "secken", "seckon", "seckond", "seccon", "seccond", "seccom",
  "sekom", "secont", "sekont", "sequon",
];

const SECOND_WORD = new RegExp(`\\b(?:${MISHEARD_SECOND.join("|")})\\b`, "gi");

/** Every misheard "second" becomes "second", keeping the word's capitals ("Second", "SECOND"). */
export function fixSecondMishearing(text: string): string {
  if (!text) return text;
  return text.replace(SECOND_WORD, (word) =>
    word === word.toUpperCase() ? "SECOND" : word[0] === word[0].toUpperCase() ? "Second" : "second",
  );
}
