// The Psalm heading rule on real superscriptions and on verses that must stay whole.
#include <gtest/gtest.h>

#include "bible/bible_file.hpp"
#include "bible/psalms.hpp"

#include <nlohmann/json.hpp>

using namespace kivo::bible;

namespace {

// One input for the heading rule and the text it must give back.
struct Case {
  const char* text;
  const char* expected;  // nullptr: unchanged
};

// Verse 1 as World English Bible files carry it, superscription first.
const Case kWebHeadings[] = {
    {"A Psalm by David, when he fled from Absalom his son. Yahweh, how my adversaries have increased! Many are "
     "those who rise up against me.",
     "Yahweh, how my adversaries have increased! Many are those who rise up against me."},
    {"For the Chief Musician; on stringed instruments. A Psalm by David. Answer me when I call, God of my "
     "righteousness. Give me relief from my distress. Have mercy on me, and hear my prayer.",
     "Answer me when I call, God of my righteousness. Give me relief from my distress. Have mercy on me, and hear "
     "my prayer."},
    {"For the Chief Musician, with the flutes. A Psalm by David. Give ear to my words, Yahweh. Consider my "
     "meditation.",
     "Give ear to my words, Yahweh. Consider my meditation."},
    {"For the Chief Musician; on stringed instruments, upon the eight-stringed lyre. A Psalm by David. Yahweh, "
     "don\u2019t rebuke me in your anger, neither discipline me in your wrath.",
     "Yahweh, don\u2019t rebuke me in your anger, neither discipline me in your wrath."},
    {"For the Chief Musician; on an instrument of Gath. A Psalm by David. Yahweh, our Lord, how majestic is your "
     "name in all the earth! You have set your glory above the heavens!",
     "Yahweh, our Lord, how majestic is your name in all the earth! You have set your glory above the heavens!"},
    {"A Psalm by David. Yahweh is my shepherd; I shall lack nothing.", "Yahweh is my shepherd; I shall lack nothing."},
    {"For the Chief Musician. A Psalm by David, when Nathan the prophet came to him, after he had gone in to "
     "Bathsheba. Have mercy on me, God, according to your loving kindness. According to the multitude of your "
     "tender mercies, blot out my transgressions.",
     "Have mercy on me, God, according to your loving kindness. According to the multitude of your tender "
     "mercies, blot out my transgressions."},
    {"A Prayer by Moses, the man of God. Lord, you have been our dwelling place for all generations.",
     "Lord, you have been our dwelling place for all generations."},
    {"A Song of Ascents. In my distress, I cried to Yahweh. He answered me.",
     "In my distress, I cried to Yahweh. He answered me."},
    // Headings the rule does not know stay whole rather than lose words of the verse.
    {"An unknown superscription of David. Yahweh, my God, I take refuge in you.", nullptr},
};

// Each row aims at one branch of the rule. Brackets and markup words such as i1, i0 and par go
// along with the heading, and leading brackets go even without one. A verse can start after "he
// said,", after a closing quote, or in lower case with no full stop before it. Where the cut would
// leave nothing, or only a scrap like "Selah, amen.", the input comes back untouched.
const Case kRules[] = {
    // Too short: back exactly as given, spaces included.
    {"  A Psalm. Amen.  ", nullptr},
    {"A Psalm of David. The LORD is my shepherd; I shall not want.", "The LORD is my shepherd; I shall not want."},
    {"A PSALM OF DAVID. The LORD is my shepherd; I shall not want.", "The LORD is my shepherd; I shall not want."},
    {"(A Psalm of David.) The LORD is my shepherd; I shall not want.", "The LORD is my shepherd; I shall not want."},
    {"(A Psalm of David.) Selah, amen.", nullptr},
    {"[A Psalm] of David. The LORD is my shepherd; I shall not want.", "The LORD is my shepherd; I shall not want."},
    {"To the chief Musician upon Shoshannim, and he said, Hear my voice, O God, in my prayer.",
     "Hear my voice, O God, in my prayer."},
    {"To the chief Musician, and he said, and he said: Hear my voice, O God, in my prayer.",
     "Hear my voice, O God, in my prayer."},
    {"To the chief Musician. A Psalm of David.", nullptr},
    {"(( The LORD is my shepherd; I shall not want.", "The LORD is my shepherd; I shall not want."},
    {"((A Psalm of David.)) The LORD is my shepherd; I shall not want.", "The LORD is my shepherd; I shall not want."},
    {"i1 [A Psalm of David.] i0 par The LORD is my shepherd; I shall not want.",
     "The LORD is my shepherd; I shall not want."},
    {"A prayer of David bow down thine ear, O LORD, hear me.", "bow down thine ear, O LORD, hear me."},
    {"To the chief Musician, Maschil, A Psalm of David, when Doeg the Edomite came and told Saul, and said unto "
     "him, David is come to the house of Ahimelech.\" Why boastest thou thyself in mischief, O mighty man?",
     "Why boastest thou thyself in mischief, O mighty man?"},
    {"The LORD is my shepherd; I shall not want.", nullptr},
};

// A null `expected` means the output must equal the input byte for byte, so the outer spaces of "
// A Psalm. Amen.  " count too. The input is printed on failure, because the rows have no names.
void check(const Case& c) {
  std::string out = strip_psalm_superscription(c.text);
  EXPECT_EQ(out, c.expected ? std::string(c.expected) : std::string(c.text)) << c.text;
}

}  // namespace

// Covers the wording of World English Bible headings, including one unknown heading that must be
// left in place.
TEST(PsalmHeadings, StripsRealSuperscriptions) {
  for (const auto& c : kWebHeadings) check(c);
}

// Covers the single steps of the rule, mostly with King James wording.
TEST(PsalmHeadings, FollowsEachStepOfTheRule) {
  for (const auto& c : kRules) check(c);
}

// Guards against false cuts: the bundled King James text has no headings, so the rule has nothing
// to remove in any of its 150 Psalms.
TEST(PsalmHeadings, LeavesEveryKingJamesPsalmWhole) {
  // The path is built from the source folder at compile time, so the test does not depend on the
  // directory it is started from.
  auto text = read_utf8_file(KIVO_SOURCE_DIR "/resources/bibles/KJV.json");
  // ASSERT stops the test here; going on would dereference a result that holds an error.
  ASSERT_TRUE(text) << text.error();
  auto file = parse_bible_file_text(*text);
  ASSERT_TRUE(file);
  const auto& psalms = file->books.at("Psalms");
  // The loop below checks only the chapters it finds, so a file that lost some would pass
  // unnoticed without this count.
  ASSERT_EQ(psalms.size(), 150u);
  // Only verse 1 passes through the rule (verse 12 of Psalm 30 begins "To the end that ...").
  for (const auto& [chapter, verses] : psalms) {
    // `at` throws when a Psalm has no verse 1, which fails the test instead of skipping that
    // Psalm.
    auto first = verses.at("1").text();
    EXPECT_EQ(strip_psalm_superscription(first), first) << "Psalm " << chapter << ":1";
  }
}

TEST(PsalmHeadings, LowerFormAndTrim) {
  // Lowering can change the length. U+0130 takes two bytes in UTF-8 and becomes "i" plus U+0307,
  // three bytes, so an offset found in the lowered text need not fit the original. A capital sigma
  // at the end of a word becomes the final form U+03C2, elsewhere U+03C3.
  EXPECT_EQ(to_lower("A PSALM \u0130 \u03A3\u039F\u03A6\u039F\u03A3"), "a psalm i\u0307 \u03C3\u03BF\u03C6\u03BF\u03C2");
  // Unicode white space is trimmed as well as ASCII: the no-break space, the ideographic space and
  // the paragraph separator.
  EXPECT_EQ(trim_ws("\u00A0\u3000 text\u2029\n"), "text");
}

// Every Psalm's verse 1 as two public-domain Bibles carry it (heading in front
// of the verse, as JSON Bible files join them): the heading goes and every word
// of the verse stays. Without a heading the verse comes back as it is.
TEST(PsalmHeadings, BothHeadingStylesOfEveryPsalm) {
  auto text = read_utf8_file(KIVO_SOURCE_DIR "/tests/bible/fixtures/psalm_headings.json");
  ASSERT_TRUE(text) << text.error();
  auto fixture = nlohmann::json::parse(*text);
  // The fixture maps a style name to its rows; each row holds a Psalm number, a heading that may
  // be empty, and the bare verse.
  for (const auto& [style, rows] : fixture["styles"].items()) {
    std::size_t headings = 0;
    for (const auto& row : rows) {
      std::string heading = row["heading"], verse = row["verse"];
      // The space is added only when there is a heading. Otherwise the input would start with a
      // blank that the expected verse does not have.
      std::string joined = heading.empty() ? verse : heading + " " + verse;
      // The bool adds 1 for each row that has a heading.
      headings += !heading.empty();
      EXPECT_EQ(strip_psalm_superscription(joined), verse) << style << " Psalm " << row["psalm"];
    }
    // Rows without a heading pass even if the rule does nothing. Asking for more than 100 headings
    // in each style makes sure that real cutting was tested.
    EXPECT_GT(headings, 100u) << style;
  }
}
