/*
 * Checks the commands that hand out a temporary staging folder, write files into it and remove it,
 * along with the start-up sweep, the backup path and base64 decoding. Most tests build their own
 * SessionApp, call session_stage_begin for a folder and pass the returned path back to the later
 * commands. What links these calls is the app's record of issued folders: a write or a cleanup is
 * accepted for a folder begun in the same app, and refused once that folder is cleaned up.
 * Refusals are compared by their error text, so rewording a message breaks tests here.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/base64.hpp"
#include "platform/temp_folders.hpp"
#include "session_env.hpp"

using namespace kivo;
using namespace kivo::test;

namespace {

// Keys in `extra` are merged last, so they add the content fields and would replace stagingDir or
// relPath if they carried the same key.
json write_args(const std::string& dir, const std::string& rel, json extra) {
  json p = {{"stagingDir", dir}, {"relPath", rel}};
  p.update(extra);
  return {{"payload", p}};
}

TEST(SessionStaging, BeginGivesFreshPrivateFoldersWithBlobFolder) {
  SessionApp t;
  auto a = t.invoke("session_stage_begin");
  auto b = t.invoke("session_stage_begin");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  for (const auto& r : {*a, *b}) {
    fs::path dir = r.get<std::string>();
    EXPECT_EQ(dir.parent_path(), t.tmp());
    // The pattern is that of a random (version 4) UUID: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(dir.filename().string(),
                                 std::regex("kivo-session-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"idb-blobs"});
    EXPECT_TRUE(names_in(dir / "idb-blobs").empty());
    // The mask drops the file type, leaving mode bits that must be exactly 0700, with nothing for
    // group or others.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  }
}

TEST(SessionStaging, TheStartUpSweepRemovesOnlyAbandonedIssuedFolders) {
  test::TempDir root;
  platform::IssuedTempFolders running(root.path());
  auto held = running.issue("kivo-session-");
  ASSERT_TRUE(held);
  const fs::path left = root.path() / "kivo-session-0f8e2c1a-5b7d-4e3f-9a10-2b3c4d5e6f70";
  // This name also begins with the prefix given to the sweep below, so one call has to cover both
  // kinds of folder.
  const fs::path import = root.path() / "kivo-session-import-1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d";
  // The first two carry the prefix but no UUID after it; the third lacks the dash that ends the
  // prefix. A sweep going by prefix alone would delete the first two.
  const fs::path lookalikes[] = {root.path() / "kivo-session-tmp-Ab12Cd", root.path() / "kivo-session-page-x", root.path() / "kivo-sessions"};
  for (const auto& d : {left, import}) fs::create_directories(d / "idb-blobs");
  for (const auto& d : lookalikes) fs::create_directories(d);

  // A second owner of the same root plays the next start while `running` is still alive, so the
  // held folder must survive although this object never issued it.
  platform::IssuedTempFolders next_start(root.path());
  // Two are counted: `left` and `import`.
  EXPECT_EQ(next_start.remove_abandoned("kivo-session-"), 2u);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(import));
  EXPECT_TRUE(fs::exists(*held)) << "a running instance's folder stays";
  for (const auto& d : lookalikes) EXPECT_TRUE(fs::exists(d)) << d;
}

TEST(SessionStaging, WriteResolvesPathsInsideTheFolderOnly) {
  SessionApp t;
  std::string dir = t.invoke("session_stage_begin")->get<std::string>();
  // A backslash counts as a separator, and `..` is allowed as long as the result stays inside:
  // sub/../inside.txt lands at inside.txt though nothing has made sub.
  struct Case {
    const char* rel;
    const char* lands;  // relative to the folder; null when refused
  } cases[] = {
      {"idb-blobs/1-0.bin", "idb-blobs/1-0.bin"},
      {"new/deeper/file.txt", "new/deeper/file.txt"},
      {"sub/../inside.txt", "inside.txt"},
      {"win\\style.txt", "win/style.txt"},
      {"../outside.txt", nullptr},
      {"sub/../../outside.txt", nullptr},
      {"/etc/kivo-outside.txt", nullptr},
      {"C:\\outside.txt", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto r = t.invoke("session_stage_write", write_args(dir, c.rel, {{"text", "x"}}));
    if (c.lands) {
      ASSERT_TRUE(r) << c.rel << ": " << r.error();
      // Path equality compares the text, not the file on disk, so the command has to return the
      // path already resolved, without any `..` left in it.
      EXPECT_EQ(fs::path(r->get<std::string>()), fs::path(dir) / c.lands) << c.rel;
      EXPECT_EQ(read_file(fs::path(dir) / c.lands), "x") << c.rel;
    } else {
      ASSERT_FALSE(r) << c.rel;
      EXPECT_EQ(r.error(), "rel_path escapes staging directory") << c.rel;
    }
  }
  // Both climbing cases would have landed here, as the staging folder sits directly in tmp.
  EXPECT_FALSE(fs::exists(t.tmp() / "outside.txt"));
  EXPECT_FALSE(fs::exists("/etc/kivo-outside.txt"));
}

TEST(SessionStaging, WriteContentRules) {
  SessionApp t;
  std::string dir = t.invoke("session_stage_begin")->get<std::string>();
  auto content = [&](const char* rel) { return read_file(fs::path(dir) / rel); };

  // An empty buffer still counts as content and gives an empty file; it is not the same as giving
  // none.
  ASSERT_TRUE(t.invoke("session_stage_write", write_args(dir, "empty.bin", {{"buffer", json::binary({})}})));
  EXPECT_EQ(content("empty.bin"), "");
  // With both fields present the buffer wins: 65 and 66 are "AB".
  ASSERT_TRUE(t.invoke("session_stage_write", write_args(dir, "both.bin", {{"buffer", json::binary({65, 66})}, {"text", "text"}})));
  EXPECT_EQ(content("both.bin"), "AB");
  // The wire form (base64 in the message), sent in pieces and appended.
  ASSERT_TRUE(t.invoke("session_stage_write", write_args(dir, "big.bin", {{"buffer", {{"$bytes", "AAEC"}}}})));
  // The first piece decodes to 00 01 02 and this one to ff, so each piece is base64 complete with
  // its own padding.
  ASSERT_TRUE(t.invoke("session_stage_write", write_args(dir, "big.bin", {{"buffer", {{"$bytes", "/w=="}}}, {"append", true}})));
  // The length is given because the text starts with a zero byte, where a plain C string would
  // end.
  EXPECT_EQ(content("big.bin"), std::string("\x00\x01\x02\xff", 4));
  // Replacing, not appending, is the default.
  ASSERT_TRUE(t.invoke("session_stage_write", write_args(dir, "big.bin", {{"text", "new"}})));
  EXPECT_EQ(content("big.bin"), "new");
  ASSERT_TRUE(t.invoke("session_stage_write", write_args(dir, "snake.txt", {{"text", "s"}})));

  // A null text counts as absent. The parents are made before the content is checked, which is why
  // the folder exists after the refusal.
  auto none = t.invoke("session_stage_write", write_args(dir, "folder/none.txt", {{"text", nullptr}}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Either buffer or text must be provided");
  EXPECT_TRUE(fs::is_directory(fs::path(dir) / "folder"));  // the parents stay
  EXPECT_FALSE(fs::exists(fs::path(dir) / "folder/none.txt"));

  // The two missing-field cases also show that staging_dir is accepted for stagingDir: with it
  // given, the complaint moves on to relPath.
  struct Bad {
    json args;
    const char* error;
  } bad[] = {
      {write_args(dir, "x", {{"buffer", {1, 3}}}),
       "invalid args `payload` for command `session_stage_write`: invalid type: sequence, expected bytes"},
      {write_args(dir, "x", {{"buffer", "AAEC"}}),
       "invalid args `payload` for command `session_stage_write`: invalid type: string \"AAEC\", expected bytes"},
      {write_args(dir, "x", {{"buffer", {{"$bytes", "A@=="}}}}),
       "invalid args `payload` for command `session_stage_write`: invalid value: the bytes are not base64 text, expected bytes"},
      {{{"payload", {{"relPath", "x"}, {"text", "t"}}}},
       "invalid args `payload` for command `session_stage_write`: missing field `stagingDir`"},
      {{{"payload", {{"staging_dir", dir}, {"text", "t"}}}},
       "invalid args `payload` for command `session_stage_write`: missing field `relPath`"},
      // Only folders this process issued take files.
      {write_args((t.tmp() / "kivo-session-made-up").string(), "x", {{"text", "t"}}), "Staging directory not found"},
      {write_args(t.scratch().string(), "x", {{"text", "t"}}), "Staging directory not found"},
  };
  for (const auto& b : bad) {
    auto r = t.invoke("session_stage_write", b.args);
    ASSERT_FALSE(r) << b.args.dump();
    EXPECT_EQ(r.error(), b.error);
  }
  EXPECT_FALSE(fs::exists(fs::path(dir) / "x"));
  EXPECT_FALSE(fs::exists(t.scratch() / "x"));
}

TEST(SessionStaging, CleanupRemovesOnlyIssuedFolders) {
  SessionApp t;
  std::string dir = t.invoke("session_stage_begin")->get<std::string>();
  put_file(fs::path(dir) / "idb-blobs/a.bin", "a");
  fs::path docs = t.app().paths().documents / "keep";
  put_file(docs / "file.txt", "keep");
  // A well-formed name in the right place, but never issued: the name alone must not be enough for
  // removal.
  fs::path lookalike = t.tmp() / "kivo-session-00000000-0000-4000-8000-000000000000";
  put_file(lookalike / "file.txt", "keep");

  // A folder this run never gave out is refused, not answered as removed; a long name is not echoed whole.
  const std::string long_name = (t.tmp() / std::string(100'000, 'x')).string();
  // The path through `..` starts with the issued folder's own text yet leads to the lookalike, so
  // comparing prefixes would not do.
  for (const auto& other : {docs.string(), lookalike.string(), t.tmp().string(), (t.tmp() / "missing").string(),
                            dir + "/../" + lookalike.filename().string(), long_name}) {
    auto r = t.invoke("session_cleanup", {{"stagingDir", other}});
    ASSERT_FALSE(r) << other;
    EXPECT_TRUE(r.error().starts_with("Not a session folder of this run: ")) << r.error();
    EXPECT_LT(r.error().size(), 400u);
  }
  EXPECT_TRUE(fs::exists(docs / "file.txt"));
  EXPECT_TRUE(fs::exists(lookalike / "file.txt"));

  // A trailing slash still names the same folder.
  auto r = t.invoke("session_cleanup", {{"stagingDir", dir + "/"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(fs::exists(dir));
  // Once removed, the folder is no longer one of ours.
  fs::create_directories(dir);
  // The folder is on disk again, so this refusal comes from the record of issued folders and not
  // from a missing directory.
  EXPECT_FALSE(t.invoke("session_stage_write", write_args(dir, "a.txt", {{"text", "t"}})));
}

TEST(SessionStaging, BackupPathNamesAFileInBackupsWithoutMakingIt) {
  SessionApp t;
  auto r = t.invoke("session_backup_path");
  ASSERT_TRUE(r) << r.error();
  fs::path p = r->get<std::string>();
  EXPECT_EQ(p.parent_path(), t.library() / "Backups");
  EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex(R"(session-\d{8}-\d{6}\.kivo)")));
  // The command makes the Backups folder itself, but leaves the file to whoever writes the backup.
  EXPECT_TRUE(fs::is_directory(p.parent_path()));
  EXPECT_FALSE(fs::exists(p));
}

TEST(SessionStaging, Base64RoundTripsAndRefusesMalformedText) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // Lengths 0 to 5 meet each remainder of three, and so each padding: one byte over needs two
  // signs, two bytes need one, whole groups none.
  for (std::size_t n = 0; n <= 5; ++n) {
    std::vector<std::uint8_t> part(all.begin(), all.begin() + n);
    auto back = base64_decode(base64_encode(part));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, part);
  }
  // 256 bytes are 85 groups of three and one byte over, so 86 groups of four characters: 344.
  EXPECT_EQ(base64_encode(all).size(), 344u);
  EXPECT_EQ(*base64_decode(base64_encode(all)), all);
  // Covers lengths that are no multiple of four, too much padding, padding before the end, and a
  // space within the text.
  for (const char* bad : {"A", "AAA", "A===", "=AAA", "AA=A", "AAAA====", "AA AA", "AAA=AAAA"})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

}  // namespace
