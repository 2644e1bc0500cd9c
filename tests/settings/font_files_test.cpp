/*
 * Exercises font_upload, font_get_custom and font_delete through the command dispatcher, then
 * compares the reply text with what is really on disk in the fonts folder under app_data. The
 * fixture loads two real fonts as known good bytes, and its two helpers view the folder from
 * different sides: one reads the directory, the other asks the listing command. Error texts are
 * compared word for word, so rewording a message in the commands fails these tests. Uploads by
 * source path depend on order, because a path must be added to picked_paths before the call that
 * uses it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "platform/picked_paths.hpp"
#include "settings/test_db.hpp"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty vector, not
// an error.
std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Wraps the bytes as a JSON binary value, the form font_upload takes for its buffer. A plain array
// of numbers is refused, as the bytes.ttf case below shows.
json buffer_of(const std::vector<std::uint8_t>& bytes) { return json::binary(bytes); }

class FontFiles : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine without
    // these fonts reports a skip and not a failure.
    if (!fs::exists(kDejaVu / "DejaVuSans.ttf")) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    sans = read_bytes(kDejaVu / "DejaVuSans.ttf");
    serif = read_bytes(kDejaVu / "DejaVuSerif.ttf");
  }
  fs::path fonts() { return t.app().paths().app_data / "fonts"; }
  std::vector<std::string> names_in_fonts() {
    std::vector<std::string> out;
    // directory_iterator throws on a missing folder, and the folder does not exist until a font is
    // stored, so its absence reads as an empty list.
    if (!fs::exists(fonts())) return out;
    for (auto& e : fs::directory_iterator(fonts())) out.push_back(e.path().filename().string());
    // Directory order is unspecified. Sorting is by byte value, so capitals come first: Font.TTF
    // stands before font.WoFf2 in the expected lists.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Returns (name, path) pairs as a set, so the tests do not depend on the order in which the
  // command lists the fonts.
  std::set<std::pair<std::string, std::string>> listed() {
    auto r = t.invoke("font_get_custom");
    EXPECT_TRUE(r) << r.error();
    std::set<std::pair<std::string, std::string>> out;
    for (auto& f : *r) out.emplace(f.at("name").get<std::string>(), f.at("path").get<std::string>());
    return out;
  }

  test::CommandApp t;
  std::vector<std::uint8_t> sans, serif;
};

TEST_F(FontFiles, UploadNameAndContentRules) {
  struct Case {
    std::string filename;
    const char* error;  // nullptr: accepted
  };
  // The cases share one folder, and the accepted names are checked together after the loop. A
  // slash, a backslash or two dots in a row make a name invalid even when its extension is fine.
  // The extension is matched without regard to case and the last one counts, so x.tar.woff is
  // accepted as woff.
  const Case cases[] = {
      {"a..b.ttf", "Invalid font filename: a..b.ttf"},
      {"..ttf", "Invalid font filename: ..ttf"},
      {"fonts/evil.ttf", "Invalid font filename: fonts/evil.ttf"},
      {"..\\evil.ttf", "Invalid font filename: ..\\evil.ttf"},
      {"a\\b.ttf", "Invalid font filename: a\\b.ttf"},
      {std::string("nul\0.ttf", 8), nullptr},  // checked below: refused as invalid
      {"Font.TTF", nullptr},
      {"font.WoFf2", nullptr},
      {"x.tar.woff", nullptr},
      {"font.ttc", "Unsupported font format: font.ttc"},
      {"noextension", "Unsupported font format: noextension"},
      {"trailing.", "Unsupported font format: trailing."},
      {"", "Unsupported font format: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    auto r = t.invoke("font_upload", {{"filename", c.filename}, {"buffer", buffer_of(sans)}});
    // The name with an embedded NUL also has a null error, so it must be caught here before the
    // null is taken to mean accepted. Its explicit length of 8 keeps the text after the NUL, which
    // a plain literal would lose.
    if (c.filename.find('\0') != std::string::npos) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with("Invalid font filename: nul")) << r.error();
    } else if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(read_bytes(fonts() / c.filename), sans);
    }
  }
  EXPECT_EQ(names_in_fonts(), (std::vector<std::string>{"Font.TTF", "font.WoFf2", "x.tar.woff"}));
  // The refused name with a parent step must not have left a file beside the fonts folder.
  EXPECT_FALSE(fs::exists(t.app().paths().app_data / "evil.ttf"));
}

TEST_F(FontFiles, BadContentIsRefusedAndWritesNothing) {
  // A PNG signature and the start of its first chunk. At 12 bytes it is longer than the short.ttf
  // case, so it is the content that gets it refused, despite the .ttf name.
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
  struct Case {
    json args;
    const char* error;
  };
  // The short.ttf buffer is one byte less than the four-byte tag 0, 1, 0, 0 that opens a TrueType
  // file. Explicit nulls for buffer and sourcePath give the same message as leaving both out.
  const Case cases[] = {
      {{{"filename", "short.ttf"}, {"buffer", json::binary({0, 1, 0})}}, "Not a valid font file: short.ttf"},
      {{{"filename", "picture.ttf"}, {"buffer", buffer_of(png)}}, "Not a valid font file: picture.ttf"},
      {{{"filename", "empty.ttf"}, {"buffer", json::binary({})}}, "Not a valid font file: empty.ttf"},
      {{{"filename", "nothing.ttf"}}, "Neither source_path nor buffer provided"},
      {{{"filename", "nothing.ttf"}, {"buffer", nullptr}, {"sourcePath", nullptr}},
       "Neither source_path nor buffer provided"},
      {{{"filename", "bytes.ttf"}, {"buffer", {0, 1, 0, 255}}},
       "invalid args `buffer` for command `font_upload`: invalid type: sequence, expected bytes"},
      {{{"buffer", json::binary({0, 1, 0, 0})}},
       "invalid args `filename` for command `font_upload`: command font_upload missing required key filename"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump().substr(0, 120));
    auto r = t.invoke("font_upload", c.args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(names_in_fonts(), std::vector<std::string>{});  // no partial or temporary files
}

TEST_F(FontFiles, SourcePathOnlyWhenPickedInADialog) {
  test::TempDir picked_dir;
  fs::path source = picked_dir / "DejaVuSerif.ttf";
  fs::copy_file(kDejaVu / "DejaVuSerif.ttf", source);
  fs::path tiny = picked_dir / "tiny.ttf";
  // Two bytes cannot hold a four-byte font tag, so this picked file ends in the "empty or
  // unreadable" message. The longer text file below gets as far as the "not a valid font" one.
  write_bytes(tiny, "OT");
  fs::path text = picked_dir / "notes.ttf";
  write_bytes(text, "hello, not a font");

  // Not chosen in a dialog: refused, even though the file is a font.
  auto r = t.invoke("font_upload", {{"filename", "serif.ttf"}, {"sourcePath", source.string()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The font source was not chosen in a file dialog: serif.ttf");
  r = t.invoke("font_upload", {{"filename", "system.ttf"}, {"sourcePath", (kDejaVu / "DejaVuSans.ttf").string()}});
  ASSERT_FALSE(r);

  // A pick is not used up by an upload: source serves two uploads below.
  picked_paths(t.app()).add(source);
  picked_paths(t.app()).add(tiny);
  picked_paths(t.app()).add(text);
  // The source file wins over a buffer given too.
  r = t.invoke("font_upload",
               {{"filename", "1712345678901_Deja_Serif.ttf"}, {"sourcePath", source.string()}, {"buffer", buffer_of(sans)}});
  ASSERT_TRUE(r) << r.error();
  // The reply's name drops the 13-digit stamp with its underscore and the extension, but keeps
  // later underscores, while the path keeps the full file name.
  EXPECT_EQ(*r, (json{{"name", "Deja_Serif"}, {"path", (fonts() / "1712345678901_Deja_Serif.ttf").string()}}));
  EXPECT_EQ(read_bytes(fonts() / "1712345678901_Deja_Serif.ttf"), serif);

  // A path that reaches the picked file through ".." is the same file.
  r = t.invoke("font_upload", {{"filename", "again.ttf"},
                               {"sourcePath", (picked_dir.path() / ".." / picked_dir.path().filename() /
                                               "DejaVuSerif.ttf").string()}});
  ASSERT_TRUE(r) << r.error();

  r = t.invoke("font_upload", {{"filename", "tiny.ttf"}, {"sourcePath", tiny.string()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Font file is empty or unreadable: tiny.ttf");
  r = t.invoke("font_upload", {{"filename", "notes.ttf"}, {"sourcePath", text.string()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not a valid font file: notes.ttf");

  // A picked folder covers the files inside it.
  test::TempDir folder;
  fs::copy_file(kDejaVu / "DejaVuSans-Bold.ttf", folder / "bold.ttf");
  picked_paths(t.app()).add(folder.path());
  r = t.invoke("font_upload", {{"filename", "bold.ttf"}, {"sourcePath", (folder / "bold.ttf").string()}});
  ASSERT_TRUE(r) << r.error();
  // The refused uploads, serif.ttf, system.ttf, tiny.ttf and notes.ttf, must have left nothing
  // behind.
  EXPECT_EQ(names_in_fonts(), (std::vector<std::string>{"1712345678901_Deja_Serif.ttf", "again.ttf", "bold.ttf"}));
}

TEST_F(FontFiles, ListingAndReplacing) {
  // No fonts folder yet: an empty list, and nothing is created.
  EXPECT_TRUE(listed().empty());
  EXPECT_FALSE(fs::exists(fonts()));

  ASSERT_TRUE(t.invoke("font_upload", {{"filename", "1712345678901_Open_Sans.ttf"}, {"buffer", buffer_of(sans)}}));
  ASSERT_TRUE(t.invoke("font_upload", {{"filename", "Lato.Bold.otf"}, {"buffer", buffer_of(serif)}}));
  // A dot file can be uploaded, yet the expected listing below leaves it out.
  ASSERT_TRUE(t.invoke("font_upload", {{"filename", ".hidden.ttf"}, {"buffer", buffer_of(sans)}}));
  // Same name again: one file with the second content.
  ASSERT_TRUE(t.invoke("font_upload", {{"filename", "1712345678901_Open_Sans.ttf"}, {"buffer", buffer_of(serif)}}));
  EXPECT_EQ(read_bytes(fonts() / "1712345678901_Open_Sans.ttf"), serif);

  // These entries bypass the upload command. The directory must stay unlisted despite its .ttf
  // name, and so must the text file, while the symlink to a real font is listed.
  fs::create_directory(fonts() / "folder.ttf");
  write_bytes(fonts() / "readme.txt", "not listed");
  fs::create_symlink(kDejaVu / "DejaVuSansMono.ttf", fonts() / "mono.woff");

  auto f = fonts().string();
  EXPECT_EQ(listed(), (std::set<std::pair<std::string, std::string>>{
                          {"Open_Sans", f + "/1712345678901_Open_Sans.ttf"},
                          {"Lato.Bold", f + "/Lato.Bold.otf"},
                          {"mono", f + "/mono.woff"},
                      }));
}

TEST_F(FontFiles, DeleteStaysInsideTheFontsFolder) {
  // With no fonts folder yet, the error concerns the folder and not the file asked for.
  auto r = t.invoke("font_delete", {{"path", (fonts() / "x.ttf").string()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Fonts directory unavailable: No such file or directory");

  for (auto* name : {"keep.ttf", "gone.ttf", "dotdot.ttf"})
    ASSERT_TRUE(t.invoke("font_upload", {{"filename", name}, {"buffer", buffer_of(sans)}}));
  fs::create_directories(fonts() / "sub");
  write_bytes(fonts() / "sub" / "nested.ttf", "OTTO....");
  fs::path outside = t.app().paths().app_data / "outside.ttf";
  write_bytes(outside, "OTTO....");
  fs::create_symlink(outside, fonts() / "link.ttf");

  struct Case {
    fs::path path;
    const char* error;  // nullptr: deleted
  };
  const auto fonts_dir = fonts();
  // A font must sit directly in the fonts folder to be deleted: sub/nested.ttf is refused although
  // it lies below it, and link.ttf is refused because its target is outside. The path
  // sub/../dotdot.ttf is accepted, since it resolves to a file directly inside.
  const Case cases[] = {
      {fonts_dir / "sub" / "nested.ttf", "Refusing to delete a file outside the fonts directory"},
      {fonts_dir / ".." / "outside.ttf", "Refusing to delete a file outside the fonts directory"},
      {fonts_dir / "link.ttf", "Refusing to delete a file outside the fonts directory"},
      {fonts_dir, "Refusing to delete a file outside the fonts directory"},
      {fonts_dir / "." / "", "Refusing to delete a file outside the fonts directory"},
      {"/", "Refusing to delete a file outside the fonts directory"},
      {fonts_dir / "sub", "Font path is not a file"},
      {fonts_dir / "missing.ttf", "Font not found: No such file or directory"},
      {fonts_dir / "gone.ttf", nullptr},
      {fonts_dir / "sub" / ".." / "dotdot.ttf", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto r = t.invoke("font_delete", {{"path", c.path.string()}});
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(r->is_null());
      EXPECT_FALSE(fs::exists(c.path));
    }
  }
  // Whatever was refused must still be there, including the link itself and the directory, which
  // this helper lists by name like a file.
  EXPECT_EQ(names_in_fonts(), (std::vector<std::string>{"keep.ttf", "link.ttf", "sub"}));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(fonts() / "sub" / "nested.ttf"));
}

}  // namespace
