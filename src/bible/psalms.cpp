/*
 * Finds where a Psalm's heading ends and the words of verse 1 begin, and applies that cut to
 * stored verses. strip_psalm_superscription tries heading shapes from the most marked
 * (parentheses, markup, brackets) to the least (plain phrases) and returns the first cut that
 * leaves enough text. Plain phrases are searched in a lower-cased copy, whose byte offsets Lowered
 * maps back to the source. The migration stores an original before it overwrites a verse, so
 * changed rules can cut again from the originals; database markers keep finished passes from
 * running twice.
 */
#include "bible/psalms.hpp"

#include <array>
#include <optional>
#include <chrono>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "bible/markers.hpp"
#include "core/log.hpp"

namespace kivo::bible {

namespace {

// Measured in UTF-8 bytes, not characters. A cut that leaves fewer is refused: "Save me, O God"
// has 14 bytes and is turned down, while 15 bytes pass.
constexpr std::size_t kMinLen = 15;

bool is_white_space(UChar32 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one code point at byte i; advances i. Invalid bytes count as U+FFFD.
UChar32 next_cp(std::string_view s, std::size_t& i) {
  // U8_NEXT sets c below zero for ill-formed bytes but still moves pos on, so loops over next_cp
  // end on broken text too. Callers must pass i < s.size(), and the int32_t offsets need a text
  // under 2 GiB.
  UChar32 c;
  auto len = static_cast<int32_t>(s.size());
  auto pos = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, len, c);
  i = static_cast<std::size_t>(pos);
  return c < 0 ? 0xFFFD : c;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The lower form of s plus, for every byte offset of the lower form that
// starts a character, the offset of the same character in s.
struct Lowered {
  std::string text;
  std::vector<std::size_t> to_source;  // size text.size() + 1
  // Positions past the end are clamped to the last entry, which is the length of the source.
  // lower_map pushes that entry even for empty text, so the subtraction cannot wrap.
  std::size_t source_pos(std::size_t lower_pos) const {
    return to_source[std::min(lower_pos, to_source.size() - 1)];
  }
};

void lower_cp(UChar32 c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return;
  }
  // Two UTF-16 units hold any code point, as a surrogate pair if needed. The lower form can be
  // longer, hence the larger dst.
  UChar src[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(src, n, c);
  UChar dst[8];
  UErrorCode err = U_ZERO_ERROR;
  int32_t m = u_strToLower(dst, 8, src, n, "", &err);
  // On failure the character adds no bytes to out, and lower_map then records no offsets for it,
  // so text and to_source stay in step.
  if (U_FAILURE(err)) m = 0, dst[0] = 0;
  for (int32_t k = 0; k < m;) {
    UChar32 d;
    U16_NEXT(dst, k, m, d);
    char buf[4];
    int32_t bl = 0;
    U8_APPEND_UNSAFE(buf, bl, d);
    out.append(buf, static_cast<std::size_t>(bl));
  }
}

Lowered lower_map(std::string_view s) {
  Lowered r;
  r.text.reserve(s.size());
  r.to_source.reserve(s.size() + 1);
  // Final sigma: a capital sigma preceded by a letter and not followed by one.
  std::size_t i = 0;
  UChar32 prev = 0;
  while (i < s.size()) {
    std::size_t start = i;
    UChar32 c = next_cp(s, i);
    // Marks where this character's lower form begins. U+023A takes two bytes in s but three in
    // lower case (U+2C65), so at offset 0 its entries are 0, 2, 2; without the map, offsets found
    // in the lower text would cut s in the wrong place.
    std::size_t before = r.text.size();
    if (c == 0x03A3) {
      // The look-ahead moves j and leaves i alone, so the next character is still handled by the
      // loop. In "ΣΑΣ" the first sigma has no letter before it and becomes U+03C3; the last
      // follows a letter and ends the text, so it becomes U+03C2.
      std::size_t j = i;
      bool next_letter = j < s.size() && u_isalpha(next_cp(s, j));
      bool final = prev != 0 && u_isalpha(prev) && !next_letter;
      lower_cp(final ? 0x03C2 : 0x03C3, r.text);
    } else {
      lower_cp(c, r.text);
    }
    // The first byte of this character's lower form maps to its start; a
    // position inside the lower form maps to the next character.
    for (std::size_t k = before; k < r.text.size(); ++k) r.to_source.push_back(k == before ? start : i);
    prev = c;
  }
  // Gives the offset just past the last byte an entry, so a phrase that ends the text maps to
  // s.size() and leaves an empty remainder.
  r.to_source.push_back(s.size());
  return r;
}

// Compared with the text as written, so small letters do not match. Order has no effect, since one
// matching prefix is enough.
constexpr std::array<std::string_view, 17> kCapitalHeads = {
    "TO THE CHOIRMASTER", "A PSALM OF", "A SONG OF", "A MIKTAM", "A MASKIL", "A PRAYER OF",
    "A SONG AT THE DEDICATION", "A SONG. A PSALM", "A PSALM. A SONG", "OF DAVID", "OF ASAPH",
    "OF THE SONS OF KORAH", "OF SOLOMON", "OF MOSES", "A SONG OF ASCENTS", "A TESTIMONY", "A SONG FOR THE SABBATH"};

// Entries must be lower-case because they are compared with lower-cased text. The first 30, up to
// "[a psalm] of", are also read by index in is_fragment_heading, so adding or moving an entry
// among them shifts which ones count as fragments.
constexpr std::array<std::string_view, 56> kOpening = {
    "to the chief musician", "to the choirmaster", "to the music leader", "to the director",
    "for the chief musician", "for the music leader", "for the director", "for the choir director",
    "for the end", "unto the end", "to the end", "to [the tune of]", "to the tune of", "to the tune",
    "for pipes", "for flutes", "for stringed instruments", "for jeduthun", "concerning the lilies",
    "do not destroy", "to die for the son", "on gittith", "upon gittith", "on the gittith", "a psalm of",
    "a psalm for", "a psalm by", "a psalm.", "a psalm", "[a psalm] of", "a song of ascents",
    "a song of degrees", "a song of david for going up", "a song of", "a song for", "a song by",
    "a song and a psalm", "a psalm and a song", "a song.", "a song", "a michtam of", "a michtam",
    "michtam of", "a prayer of", "a prayer for", "a prayer by", "a prayer when", "a praise of",
    "a praise by", "a contemplation of", "a contemplation by", "a contemplation", "a testimony of",
    "maschil of", "a david psalm", "david song"};

// Phrases that carry on a heading already open. phrase_heading does not consult this list when it
// decides whether a text opens with a heading, so a text beginning "When he fled" is not cut on
// that ground.
constexpr std::array<std::string_view, 59> kFragmentExtra = {
    "[a psalm]", "a song of", "a song for", "a song by", "a song.", "a song", "a song and a psalm",
    "a psalm and a song", "a michtam of", "a michtam", "a prayer of", "a prayer for", "a prayer by",
    "a prayer when", "a prayer", "a praise of", "a praise by", "a contemplation of", "a contemplation by",
    "a contemplation", "a testimony of", "a testimony", "maschil of", "maschil", "a david psalm",
    "david song", "of david", "of solomon", "of asaph", "of moses", "of the sons of korah", "of heman",
    "of ethan", "to jeduthun", "with stringed instruments", "on stringed instruments",
    "on a stringed instrument", "with flutes", "on flutes", "on an eight-stringed harp", "on eight",
    "set an octave below", "on an instrument of gath", "on the instrument of gath", "set to",
    "according to", "to bring to remembrance", "for teaching", "when he fled", "when nathan",
    "when the philistines", "when doeg", "when saul", "when he was in the cave",
    "when he was in the wilderness", "when he fought", "when absalom", "the canticle of",
    "(it is) a psalm of"};

// Heading forms of Bibles whose titles the lists above do not know: attributions
// that start with "By", the modern "A Poem by", "A meditation by", and the old
// "Shiggaion of", "Michtam of", "David's Psalm". They open a heading and count as
// heading fragments alike.
constexpr std::array<std::string_view, 21> kMoreHeadings = {
    "by david", "by solomon", "by the sons of korah", "by asaph", "by moses", "by heman", "by ethan",
    "a poem by", "a meditation by", "a praise psalm", "a contemplative psalm", "a wedding song",
    "shiggaion of", "michtam of", "david's psalm", "david\u2019s psalm", "a psalm, a song", "a song or psalm",
    "a teaching poem by", "for a stringed instrument", "a reminder"};

template <std::size_t N>
bool starts_with_any(std::string_view s, const std::array<std::string_view, N>& list) {
  // N has to equal the number of entries written: a larger N would leave empty views at the end of
  // the array, and an empty prefix matches every text.
  for (auto p : list) {
    if (starts_with(s, p)) return true;
  }
  return false;
}

bool is_fragment_heading(std::string_view lower) {
  // The entries after the first 30 are covered by the two other lists, at times through a shorter
  // prefix: "a song of ascents" is caught by "a song of".
  for (std::size_t k = 0; k < 30; ++k) {
    if (starts_with(lower, kOpening[k])) return true;
  }
  return starts_with_any(lower, kFragmentExtra) || starts_with_any(lower, kMoreHeadings);
}

// len is set only when the result is true. A curly quote takes three bytes, so the caller steps by
// len and not by one. i may equal s.size(), but past that substr would throw.
bool is_closing_quote(std::string_view s, std::size_t i, std::size_t& len) {
  if (i < s.size() && (s[i] == '"' || s[i] == '\'')) return len = 1, true;
  for (std::string_view q : {"\u201D", "\u2019"})
    if (s.substr(i, q.size()) == q) return len = q.size(), true;
  return false;
}

// Where the words a heading quotes end and the verse begins, inside one heading
// fragment: after a question or exclamation mark, or after a sentence that
// closes a quotation, when a space and more text follow ("... hiding himself
// among us?" Save me, God, ..."). npos when the fragment is heading throughout.
std::size_t quoted_end(std::string_view f) {
  for (std::size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c != '?' && c != '!' && c != '.') continue;
    std::size_t j = i + 1, len = 0;
    bool quoted = false;
    while (is_closing_quote(f, j, len)) j += len, quoted = true;
    // A full stop counts here only with a closing quote after it, as in `Son." A Psalm`;
    // sentence_split has already cut at a plain stop and space.
    if (c == '.' && !quoted) continue;
    // The result is the offset of the space after the quotes: for `us?" Save me` the caller gets "
    // Save me" and trims it.
    if (j < f.size() && f[j] == ' ' && !trim_ws(f.substr(j)).empty()) return j;
  }
  return std::string_view::npos;
}

bool long_enough(std::string_view s) { return s.size() >= kMinLen; }

// The remainder of t from byte `from`, trimmed, if long enough.
std::optional<std::string> remainder(std::string_view t, std::size_t from) {
  // substr throws for a start past the end, so that case is answered first.
  if (from > t.size()) return std::nullopt;
  auto r = trim_ws(t.substr(from));
  if (long_enough(r)) return std::string(r);
  return std::nullopt;
}

// Handles headings in capitals before a verse in mixed case, by cutting after the last stop that
// comes before any small letter. In "A PSALM OF DAVID. The LORD is my shepherd" the stop sets cut
// to 17, then "The" sets small, and the text from "The" is returned.
std::optional<std::string> capitalised(std::string_view t) {
  if (!starts_with_any(t, kCapitalHeads)) return std::nullopt;
  bool capital = false, small = false;
  std::optional<std::size_t> cut;
  std::size_t i = 0;
  while (i < t.size()) {
    UChar32 c = next_cp(t, i);
    if (u_hasBinaryProperty(c, UCHAR_UPPERCASE)) capital = true;
    else if (u_hasBinaryProperty(c, UCHAR_LOWERCASE)) small = true;
    if (c == '.' || c == ':' || c == ';') {
      if (small) break;
      // A later stop replaces an earlier cut, so "A PSALM. A SONG. Great is the LORD" loses both
      // heading sentences.
      if (capital) cut = i;
    }
  }
  if (!cut) return std::nullopt;
  return remainder(t, *cut);
}

std::optional<std::string> sentence_split(std::string_view t) {
  // Gives "David.Blessed" the space that the split looks for; this covers ASCII capitals only.
  // frags and verse_in_heading hold views into this string, so it must not change once the loop
  // below is done.
  std::string spaced;
  spaced.reserve(t.size() + 8);
  for (std::size_t i = 0; i < t.size(); ++i) {
    spaced += t[i];
    if (t[i] == '.' && i + 1 < t.size() && t[i + 1] >= 'A' && t[i + 1] <= 'Z') spaced += ' ';
  }
  std::vector<std::string_view> frags;
  std::string_view rest = spaced;
  for (;;) {
    auto k = rest.find(". ");
    if (k == std::string_view::npos) {
      frags.push_back(rest);
      break;
    }
    frags.push_back(rest.substr(0, k));
    rest = rest.substr(k + 2);
  }
  std::size_t heading = 0;
  // The verse's start inside the last heading fragment, when a quotation in
  // the heading is followed by the verse's own words.
  std::optional<std::string_view> verse_in_heading;
  for (std::size_t k = 0; k < frags.size() && !verse_in_heading; ++k) {
    auto f = trim_ws(frags[k]);
    // An empty fragment does not end the run of headings, so a heading after it is still found.
    if (f.empty()) continue;
    if (!is_fragment_heading(to_lower(f))) break;
    heading = k + 1;
    // After a quotation the heading may go on ("Set to "The Death of the
    // Son." A Psalm by David") or the verse may begin.
    for (auto end = quoted_end(f); end != std::string_view::npos; end = quoted_end(f)) {
      auto tail = trim_ws(f.substr(end));
      if (!is_fragment_heading(to_lower(tail))) {
        verse_in_heading = tail;
        break;
      }
      // quoted_end returns at least 1 and promises text after it, so f gets shorter on each turn
      // without becoming empty, and the loop ends.
      f = tail;
    }
  }
  // A text that is heading throughout yields no result, so the caller keeps it whole instead of
  // storing an empty verse.
  if (heading == 0 || (heading == frags.size() && !verse_in_heading)) return std::nullopt;
  std::string joined;
  if (verse_in_heading) joined.assign(*verse_in_heading);
  for (std::size_t k = heading; k < frags.size(); ++k) {
    // Puts back the separator that the split took out between sentences of the verse.
    if (!joined.empty()) joined += ". ";
    joined += frags[k];
  }
  std::size_t lead = 0;
  while (lead < joined.size() && (joined[lead] == ' ' || joined[lead] == '-' || joined[lead] == '.' ||
                                  joined[lead] == ':' || joined[lead] == ';')) {
    ++lead;
  }
  auto r = trim_ws(std::string_view(joined).substr(lead));
  // A heading that ends "... from the hand of Saul. He said," hands over what he said.
  for (std::string_view said : {"He said, ", "He said: "})
    if (starts_with(r, said)) r = trim_ws(r.substr(said.size()));
  if (long_enough(r)) return std::string(r);
  return std::nullopt;
}

// low must be the lower form of this same t: phrases are searched in low.text and source_pos turns
// the end of a match into an offset in t. The text has to open with a known heading; after that,
// fixed phrases that close a heading are tried before the general sentence split.
std::optional<std::string> phrase_heading(std::string_view t, const Lowered& low) {
  std::string_view lower = low.text;
  if (!starts_with_any(lower, kOpening) && !starts_with_any(lower, kMoreHeadings)) return std::nullopt;
  auto after = [&](std::string_view phrase) -> std::optional<std::string> {
    auto k = lower.find(phrase);
    if (k == std::string_view::npos) return std::nullopt;
    return remainder(t, low.source_pos(k + phrase.size()));
  };
  // The comma form is looked for only when the colon form is absent. A match that leaves too
  // little text falls through to the tests below.
  if (lower.find("and he said:") != std::string_view::npos) {
    if (auto r = after("and he said:")) return r;
  } else if (auto r = after("and he said,")) {
    return r;
  }
  if (starts_with(lower, "a prayer of david bow down")) {
    // 18 is the length of "a prayer of david ", so the verse starts at "bow down".
    if (auto r = remainder(t, 18)) return r;
  }
  if (auto r = after("house of ahimelech.\"")) return r;
  if (auto r = after("hiding with us?\"")) return r;
  if (auto r = after("hide himself with us?")) return r;
  return sentence_split(t);
}

}  // namespace

// The result is a view into s and must not outlive it. White space may take several bytes (U+3000
// takes three), so both ends move by whole characters.
std::string_view trim_ws(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t i = b;
    if (!is_white_space(next_cp(s, i))) break;
    b = i;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last character.
    std::size_t k = e - 1;
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    std::size_t i = k;
    if (!is_white_space(next_cp(s, i))) break;
    e = k;
  }
  return s.substr(b, e - b);
}

std::string to_lower(std::string_view s) { return lower_map(s).text; }

std::string strip_psalm_superscription(std::string_view text) {
  std::string fallback(text);
  std::string t(trim_ws(text));
  if (!long_enough(t)) return fallback;

  // Double parentheses.
  while (starts_with(t, "((")) {
    // A closed pair is tried once and the loop is left if the remainder is too short. An unclosed
    // "((" is dropped and the rest tried again; t loses at least two bytes each time, so the loop
    // ends.
    auto close = t.find("))");
    if (close != std::string::npos) {
      if (auto r = remainder(t, close + 2)) return *r;
      break;
    }
    std::string r(trim_ws(std::string_view(t).substr(2)));
    if (!long_enough(r)) break;
    t = r;
    // From here on the dropped "((" stays away even when no heading is found later.
    fallback = r;
  }

  // Markup form: "i1 [heading] i0 par verse".
  if (starts_with(t, "i1 [")) {
    auto close = t.find(']');
    if (close != std::string::npos) {
      std::string_view r = trim_ws(std::string_view(t).substr(close + 1));
      if (r.size() >= 6 && starts_with(r, "i0 par")) r = trim_ws(r.substr(6));
      if (long_enough(r)) return std::string(r);
    }
  }

  // Built after t has reached its final value, because the offsets in low hold for this exact
  // string.
  Lowered low = lower_map(t);

  // Bracketed heading.
  if (starts_with(t, "(") || (starts_with(t, "[") && !starts_with(low.text, "[a psalm] of"))) {
    // Counts only the kind of bracket that opens the text: "(A Psalm (of David)) Hear my cry, O
    // God" runs through depths 1, 2, 1, 0 and is cut at the outer close. "[a psalm] of" stays out
    // of this branch because its bracket holds just the start of a longer heading, which
    // phrase_heading deals with.
    char open = t[0];
    char close = open == '(' ? ')' : ']';
    int depth = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == open) {
        ++depth;
      } else if (t[i] == close && --depth == 0) {
        if (auto r = remainder(t, i + 1)) return *r;
        break;
      }
    }
  }

  // The first letter of the alphabet psalm, written as its heading.
  if (starts_with(t, "ALEPH ")) {
    if (auto r = remainder(t, 6)) return *r;
  }

  // Goes before phrase_heading, which would match capitals too but whose sentence split does not
  // cut at ':' or ';'.
  if (auto r = capitalised(t)) return *r;
  if (auto r = phrase_heading(t, low)) return *r;
  return fallback;
}

void keep_psalm_original(db::Db& conn, std::string_view id, std::string_view original) {
  conn.exec("CREATE TABLE IF NOT EXISTS bible_psalm_originals (id TEXT PRIMARY KEY, text TEXT)");
  // The first original wins: a second call for the same id changes nothing, so text that was
  // already cut cannot replace the full one.
  auto st = conn.prepare("INSERT OR IGNORE INTO bible_psalm_originals (id, text) VALUES (?, ?)");
  st.bind_all(id, original);
  st.exec();
}

namespace {

// Cuts made by an earlier, narrower rule are made again from the kept
// originals, so a cut that took verse words is undone (once per database).
void recut_from_originals(db::Db& conn) {
  constexpr std::string_view kMarker = kMarkerPsalmsRecut;
  if (marker_is_set(conn, kMarker)) return;
  try {
    // Without the table there are no originals to cut again, so the marker is set at once.
    if (conn.scalar_i64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'bible_psalm_originals'").value_or(0) == 0) {
      set_marker(conn, kMarker);
      return;
    }
    // Changes are gathered first, and the reading statement goes out of scope before the updates,
    // so bible_verses is not rewritten under an open query.
    std::vector<std::pair<std::string, std::string>> changes;
    {
      auto st = conn.prepare(
          "SELECT o.id, o.text, v.text FROM bible_psalm_originals o JOIN bible_verses v ON v.id = o.id");
      while (st.step()) {
        if (st.is_null(1) || st.is_null(2)) continue;
        // When the current rule finds no heading, cut is the original itself, and writing it back
        // undoes the earlier cut.
        std::string cut = strip_psalm_superscription(st.text(1));
        if (cut != st.text(2)) changes.emplace_back(st.text(0), std::move(cut));
      }
    }
    if (!changes.empty()) {
      db::Transaction tx(conn, "BEGIN DEFERRED");
      auto update = conn.prepare("UPDATE bible_verses SET text = ? WHERE id = ?");
      for (const auto& [id, text] : changes) {
        update.bind_all(text, id);
        update.exec();
        update.reset();
      }
      tx.commit();
      log::info("bible_seed", "[bible_seed] recut {} Psalm headings from their originals", changes.size());
    }
    // Reached only after the commit. An exception skips it, so the next call starts again from the
    // same originals.
    set_marker(conn, kMarker);
  } catch (const std::exception& e) {
    log::warn("bible_seed", "[bible_seed] Psalm heading recut failed: {}", e.what());
  }
}

}  // namespace

void strip_psalm_headings_migration(db::Db& conn) {
  // Comes before this migration's own marker test, so a database whose headings were stripped
  // earlier still gets its recut.
  recut_from_originals(conn);
  constexpr std::string_view kMarker = kMarkerPsalmsStripped;
  if (marker_is_set(conn, kMarker)) return;
  log::info("bible_seed", "[bible_seed] checking Psalm superscriptions for startup migration...");
  auto started = std::chrono::steady_clock::now();

  db::Stmt select;
  try {
    select = conn.prepare("SELECT id, text FROM bible_verses WHERE book = 'Psalms' AND verse = 1");
  } catch (const std::exception& e) {
    log::warn("bible_seed", "[bible_seed] failed to prepare Psalm superscription query: {}", e.what());
    return;
  }
  struct Row {
    std::string id, text, stripped;
  };
  std::vector<Row> changed;
  try {
    bool first = true;
    for (;;) {
      bool row;
      try {
        row = select.step();
      } catch (const std::exception& e) {
        // A failure on the very first step means nothing was read; the run stops with the marker
        // unset and can be tried again.
        if (first) {
          log::warn("bible_seed", "[bible_seed] failed to query Psalm verses for superscriptions: {}", e.what());
          return;
        }
        break;  // a failing step ends the list
      }
      first = false;
      if (!row) break;
      // Rows whose id or text is null or of another type are left as they are.
      if (select.type(0) != db::Stmt::Type::text || select.type(1) != db::Stmt::Type::text) {
        continue;
      }
      Row r{select.text(0), select.text(1), {}};
      r.stripped = strip_psalm_superscription(r.text);
      if (r.stripped != r.text) changed.push_back(std::move(r));
    }
  } catch (const std::exception& e) {
    log::warn("bible_seed", "[bible_seed] failed to query Psalm verses for superscriptions: {}", e.what());
    return;
  }
  // Lets go of the query before the write transaction begins.
  select = db::Stmt();

  if (changed.empty()) {
    set_marker(conn, kMarker);
    log::info("bible_seed", "[bible_seed] no Psalm superscriptions needed stripping; marker set.");
    return;
  }
  long long total = 0;
  try {
    db::Transaction tx(conn, "BEGIN DEFERRED");
    auto update = conn.prepare("UPDATE bible_verses SET text = ? WHERE id = ?");
    for (const auto& r : changed) {
      // Saved before the update and in the same transaction, so a cut verse is not committed
      // without its original.
      keep_psalm_original(conn, r.id, r.text);
      update.bind_all(r.stripped, r.id);
      total += update.exec();
      update.reset();
    }
    // Has its own catch so that a failed rebuild of the index does not stop the commit of the
    // verses.
    try {
      conn.exec("INSERT INTO bible_verses_fts(bible_verses_fts) VALUES('rebuild')");
    } catch (const std::exception&) {
      log::dropped("bible_seed", "[bible_seed] Rebuilding the search index after the Psalm superscriptions");
    }
    tx.commit();
  } catch (const std::exception& e) {
    log::warn("bible_seed", "[bible_seed] Psalm superscription migration failed: {}", e.what());
    return;
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  log::info("bible_seed", "[bible_seed] stripped Psalm superscriptions for {} verses in {}ms", total, ms);
  // Set after the commit. If the program ends in between, the next run checks the verses again,
  // and INSERT OR IGNORE protects the originals already kept.
  set_marker(conn, kMarker);
}

}  // namespace kivo::bible
