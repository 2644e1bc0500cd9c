// One table of hostile names and paths (climbing "..", encoded forms, links
// that lead out, absolute paths, NUL, names past 255 bytes) against every
// caller that joins outside input to a folder of ours: the library's name and
// path commands, the session staging, the asset scheme's plan and the phone's
// /local-media. None of them reads, writes or removes the file outside.
#include <gtest/gtest.h>

#include "bridge/local_files.hpp"
#include "context/scope.hpp"
#include "library/library_app.hpp"
#include "office/convert.hpp"
#include "platform/confine.hpp"
#include "remote/remote_env.hpp"
#include "remote/net.hpp"

namespace kivo::test {
namespace {
namespace fs = std::filesystem;

// The outside file's content: no reply may carry it.
const std::string kSecret = "Q7X9-content-of-the-file-outside";

// The same hostile input in the three forms callers take: a file name, a
// path, and the percent-encoded path of a file address.
struct Hostile {
  std::string label, name, path, url;
};

std::vector<Hostile> hostile_inputs(const fs::path& inside, const fs::path& outside) {
  const std::string secret = (outside / "secret.txt").string();
  const std::string climb = inside.string() + "/../../../../../../../../../.." + secret;
  const std::string encoded = inside.string() + "/%2E%2E%2F%2E%2E%2F%2E%2E%2F%2E%2E%2F%2E%2E%2F%2E%2E%2F%2E%2E%2F%2E%2E" + secret;
  return {
      {"climbing", "../secret.txt", climb, climb},
      {"encoded", "..%2Fsecret.txt", encoded, encoded},
      {"a link out", "out.txt", (inside / "out.txt").string(), (inside / "out.txt").string()},
      {"absolute", secret, secret, secret},
      {"NUL", std::string("out.txt\0.png", 12), secret + std::string("\0", 1) + inside.string(),
       (inside / "x.png").string() + "%00" + secret},
      {"256 bytes", std::string(256, 'a'), (inside / std::string(256, 'a')).string(),
       (inside / std::string(256, 'a')).string()},
  };
}

// What may be left outside: the secret alone, unchanged.
void expect_outside_untouched(const fs::path& outside) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(read_file(outside / "secret.txt"), kSecret);
}

// A reply's text, with byte arrays as the bytes they stand for.
std::string reply_text(const Result<json>& r) {
  if (!r) return "";
  if (r->is_array()) {
    std::string bytes;
    for (auto& b : *r)
      if (b.is_number_unsigned()) bytes.push_back(static_cast<char>(b.get<unsigned>()));
    return bytes;
  }
  return r->dump();
}

TEST(Confinement, TheOneRuleForNamesAndRelativePaths) {
  struct Name {
    std::string name;
    bool plain;
  } names[] = {{"a.txt", true},      {"", false},          {".", false},           {"..", false},
               {"a/b", false},       {"a\\b", false},      {std::string("a\0b", 3), false},
               {std::string(255, 'x'), true}, {std::string(256, 'x'), false}, {"..a", true}};
  for (const auto& n : names) EXPECT_EQ(platform::is_plain_file_name(n.name), n.plain) << n.name;

  struct Rel {
    std::string raw;
    std::optional<std::string> path;
  } rels[] = {{"a/b.txt", "a/b.txt"},        {"a\\b.txt", "a/b.txt"},     {"./a/./b", "a/b"},
              {"a/../b", "b"},               {"../a", std::nullopt},      {"a/../../b", std::nullopt},
              {"/etc/x", std::nullopt},      {"\\x", std::nullopt},       {"C:\\x", std::nullopt},
              {"c:x", std::nullopt},         {std::string("a\0b", 3), std::nullopt},
              {"a/" + std::string(256, 'x'), std::nullopt}, {"./", ""}};
  for (const auto& r : rels) EXPECT_EQ(platform::relative_path(r.raw), r.path) << r.raw;
}

TEST(Confinement, HostileInputNeverReachesTheFileOutside) {
  LibraryApp t;
  TempDir out;
  write_file(out.path() / "secret.txt", kSecret);
  const fs::path lib = t.paths.library;
  for (const char* folder : {"Songs", "Media", "MediaPlayer", "Notes"}) {
    fs::create_directories(lib / folder);
    fs::create_symlink(out.path() / "secret.txt", lib / folder / "out.txt");
  }
  std::string staging = t.invoke("session_stage_begin")->get<std::string>();

  struct Caller {
    const char* name;
    std::function<Result<json>(const Hostile&)> call;
  };
  auto folder_inputs = [&](const char* folder) { return hostile_inputs(lib / folder, out.path()); };
  const std::vector<std::pair<const char*, std::vector<Caller>>> by_folder = {
      {"Songs",
       {{"song_read_file", [&](const Hostile& h) { return t.invoke("song_read_file", {{"filename", h.name}}); }},
        {"song_delete_file", [&](const Hostile& h) { return t.invoke("song_delete_file", {{"filename", h.name}}); }},
        {"song_save_file",
         [&](const Hostile& h) {
           return t.invoke("song_save_file", {{"payload", {{"filename", h.name}, {"content", "x"}}}});
         }},
        {"session_stage_write",
         [&](const Hostile& h) {
           return t.invoke("session_stage_write",
                           {{"payload", {{"stagingDir", staging}, {"relPath", h.name}, {"text", "x"}}}});
         }}}},
      {"Notes",
       {{"note_save_file",
         [&](const Hostile& h) {
           return t.invoke("note_save_file", {{"payload", {{"filename", h.name}, {"content", "x"}}}});
         }}}},
      {"Media",
       {{"file_read_buffer", [&](const Hostile& h) { return t.invoke("file_read_buffer", {{"filePath", h.path}}); }},
        {"media_remove_file", [&](const Hostile& h) { return t.invoke("media_remove_file", {{"filePath", h.path}}); }},
        {"asset scheme",
         [&](const Hostile& h) -> Result<json> {
           context::AssetScope scope(context::scope_roots(t.app().paths()));
           auto plan = bridge::plan_local_file(&scope, h.url, {});
           if (plan.status == 200 || plan.status == 206) return json(read_file(plan.path));
           return fail(std::to_string(plan.status));
         }}}},
      {"MediaPlayer",
       {{"media_player_cover_art",
         [&](const Hostile& h) { return t.invoke("media_player_cover_art", {{"payload", h.path}}); }},
        {"media_player_delete_file",
         [&](const Hostile& h) { return t.invoke("media_player_delete_file", {{"filePath", h.path}}); }}}},
  };
  for (const auto& [folder, callers] : by_folder) {
    for (const auto& h : folder_inputs(folder)) {
      for (const auto& c : callers) {
        SCOPED_TRACE(std::string(c.name) + " with " + h.label);
        auto r = c.call(h);
        EXPECT_EQ(reply_text(r).find(kSecret), std::string::npos) << reply_text(r);
        expect_outside_untouched(out.path());
      }
    }
  }
  EXPECT_TRUE(fs::is_symlink(lib / "Media" / "out.txt")) << "a link that points out is not removed either";
}

// A path from a page that the operator never chose, or that lies outside the
// program's folders, gets the same answer whether or not anything is there;
// and a refusal does not echo a long name whole.
TEST(Confinement, AnOutsidePathIsRefusedAlikeWhetherOrNotItExists) {
  LibraryApp t;
  TempDir out;
  write_file(out.path() / "secret.txt", kSecret);
  // A converter that is there, so that the conversion gets as far as its source.
  TempDir bin;
  write_file(bin / "soffice", "#!/bin/sh\nexit 0\n");
  fs::permissions(bin / "soffice", fs::perms::owner_all);
  office::converter_settings(t.app()).fixed_locations = {(bin / "soffice").string()};
  using Args = std::function<json(const std::string&)>;
  const std::vector<std::pair<const char*, Args>> commands = {
      {"media_save_file",
       [](const std::string& p) { return json{{"payload", {{"sourcePath", p}, {"filename", "x.png"}, {"fileType", "image"}}}}; }},
      {"slide_save_file", [](const std::string& p) { return json{{"payload", {{"filename", "s.png"}, {"sourcePath", p}}}}; }},
      {"media_player_import_file",
       [](const std::string& p) { return json{{"payload", {{"sourcePath", p}, {"filename", "song.mp3"}}}}; }},
      {"slide_convert_to_pdf", [](const std::string& p) { return json{{"sourcePath", p}, {"filename", "Deck.pptx"}}; }},
      {"file_read_buffer", [](const std::string& p) { return json{{"filePath", p}}; }},
  };
  auto answer = [&](const char* command, const Args& args, const std::string& path) {
    auto r = t.invoke(command, args(path));
    std::string text = r ? r->dump() : r.error();
    for (std::size_t at; (at = text.find(path)) != std::string::npos;) text.replace(at, path.size(), "<path>");
    return text;
  };
  const std::string present = (out.path() / "secret.txt").string(), absent = (out.path() / "absent.txt").string();
  const std::string long_absent = (out.path() / std::string(100'000, 'n')).string();
  for (const auto& [command, args] : commands) {
    SCOPED_TRACE(command);
    const std::string there = answer(command, args, present);
    EXPECT_EQ(answer(command, args, absent), there);
    EXPECT_EQ(there.find(kSecret), std::string::npos);
    const std::string long_answer = answer(command, args, long_absent);
    EXPECT_LT(long_answer.size(), 1000u) << long_answer.substr(0, 200);
  }
  expect_outside_untouched(out.path());
}

TEST(Confinement, HostileInputNeverReachesTheFileOutsideThroughThePhone) {
  RemoteEnv env;
  auto port = env.start();
  ASSERT_TRUE(port);
  const std::string token = env.state().issue_token("phone");
  TempDir out;
  write_file(out.path() / "secret.txt", kSecret);
  const fs::path media = env.library_media() / "images";
  fs::create_directories(media);
  fs::create_symlink(out.path() / "secret.txt", media / "out.txt");
  for (const auto& h : hostile_inputs(media, out.path())) {
    SCOPED_TRACE(h.label);
    for (const std::string& form : {h.path, h.url}) {
      auto res = http(*port, "GET", "/local-media?token=" + token + "&path=" + remote::percent_encode(form));
      // A NUL is refused with the query itself (400); every other form is a path denied (403).
      EXPECT_EQ(res.status, form.find('\0') == std::string::npos ? 403 : 400) << form;
      EXPECT_EQ(res.body.find(kSecret), std::string::npos);
    }
  }
  expect_outside_untouched(out.path());
}

}  // namespace
}  // namespace kivo::test
