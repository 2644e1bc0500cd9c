// The library's index files, bookmarks.json and media.json, when what lies at
// their place cannot be read: it is set aside under a name of its own before
// anything is written there, the console hears of it, and the next save loses
// nothing of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <random>

#include "core/event_bus.hpp"
#include "library/index_files.hpp"
#include "library_app.hpp"

using namespace kivo;
using namespace kivo::test;
namespace fs = std::filesystem;

namespace {

// One index file and the two commands that read and write it.
struct IndexCommands {
  const char* file;
  const char* load;
  const char* save;
  const char* key;
};
const IndexCommands kIndexes[] = {
    {"bookmarks.json", "bookmarks_load_backup", "bookmarks_save_backup", "bookmarks"},
    {"media.json", "media_load_backup", "media_save_backup", "mediaItems"},
};

// What is put where the index file belongs, and the reason the console is given.
struct Damage {
  const char* what;
  std::function<void(const fs::path&)> make;
  std::string reason;
};

std::string random_bytes(std::size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

const std::string kWhole = R"([{"id":"songs:1","title":"Amazing Grace"},{"id":"songs:2","title":"How Great Thou Art"}])";

std::vector<Damage> damages() {
  return {
      {"cut short", [](const fs::path& p) { write_file(p, kWhole.substr(0, kWhole.size() / 2)); }, "It is not valid JSON."},
      {"random bytes", [](const fs::path& p) { write_file(p, random_bytes(3000)); }, "It is not UTF-8 text."},
      {"plain words", [](const fs::path& p) { write_file(p, "plain words"); }, "It is not valid JSON."},
      {"JSON followed by more", [](const fs::path& p) { write_file(p, "[1] trailing"); }, "It is not valid JSON."},
      {"empty", [](const fs::path& p) { write_file(p, ""); }, "It is empty."},
      {"only white space", [](const fs::path& p) { write_file(p, " \n\t"); }, "It is empty."},
      {"a folder in its place", [](const fs::path& p) { write_file(p / "inside.txt", "a file in that folder"); },
       "It is a folder, not a file."},
      {"a pipe in its place", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "It is a pipe, not a file."},
      {"a link to nothing", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone.json", p); },
       "It is a link to nothing."},
      {"nested too deep", [](const fs::path& p) { write_file(p, std::string(300, '[') + std::string(300, ']')); },
       "The JSON text is nested more than 256 levels deep."},
  };
}

// The events heard, each as its payload.
struct Heard {
  std::mutex mu;
  std::vector<json> events;
  explicit Heard(App& app) {
    app.events().listen("library_file_set_aside", [this](const json& p) {
      std::lock_guard lk(mu);
      events.push_back(p);
    });
  }
  std::vector<json> take() {
    std::lock_guard lk(mu);
    return std::exchange(events, {});
  }
};

// The index file's copies kept beside it ("bookmarks.damaged-<stamp>.json").
bool is_kept_copy_of(const fs::path& kept, const fs::path& file) {
  const std::string name = kept.filename().string();
  return name.starts_with(file.stem().string() + ".damaged-") && name.ends_with(file.extension().string());
}

std::vector<fs::path> kept_copies(const fs::path& file) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(file.parent_path()))
    if (is_kept_copy_of(e.path(), file)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A file, a folder or a link as the test can compare it: its kind and what it holds.
std::string what_is_at(const fs::path& p) {
  auto st = fs::symlink_status(p);
  if (fs::is_symlink(st)) return "link to " + fs::read_symlink(p).string();
  if (fs::is_directory(st)) return "folder holding " + read_file(p / "inside.txt");
  if (fs::is_fifo(st)) return "pipe";
  if (fs::is_regular_file(st)) return "file holding " + read_file(p);
  return "nothing";
}

TEST(LibraryIndexFiles, ADamagedFileIsSetAsideBeforeAnythingIsWrittenOverIt) {
  const json list = json::parse(R"([{"id":"songs:3","title":"Be Still"}])");
  for (const auto& index : kIndexes) {
    for (const auto& d : damages()) {
      for (bool load_first : {true, false}) {
        SCOPED_TRACE(fmt::format("{}, {}, {} first", index.file, d.what, load_first ? "read" : "written"));
        LibraryApp t;
        Heard heard(t.app());
        const fs::path file = t.paths.library / index.file;
        d.make(file);
        const std::string before = what_is_at(file);

        if (load_first) {
          // The page asks for its copy: there was one, and the reply says it could not be read.
          auto r = t.invoke(index.load);
          ASSERT_FALSE(r);
          EXPECT_TRUE(r.error().starts_with(fmt::format("{} could not be read: {} It was kept as ", index.file, d.reason)))
              << r.error();
          EXPECT_TRUE(r.error().ends_with(", and nothing was taken from it.")) << r.error();
          EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        }
        ASSERT_TRUE(t.invoke(index.save, {{index.key, list}}));

        auto kept = kept_copies(file);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(what_is_at(kept[0]), before) << "the old file is kept as it was";
        EXPECT_TRUE(is_kept_copy_of(kept[0], file)) << kept[0];
        auto events = heard.take();
        ASSERT_EQ(events.size(), 1u) << "the console hears of it once";
        EXPECT_EQ(events[0], (json{{"file", index.file}, {"keptAs", kept[0].string()}, {"reason", d.reason}}));

        // The new list is written, read back, and written again without another copy set aside.
        EXPECT_EQ(*t.invoke(index.load), list);
        ASSERT_TRUE(t.invoke(index.save, {{index.key, json::array()}}));
        EXPECT_EQ(*t.invoke(index.load), json::array());
        EXPECT_EQ(kept_copies(file), kept);
        EXPECT_EQ(what_is_at(kept[0]), before);
        EXPECT_TRUE(heard.take().empty());
      }
    }
  }
}

TEST(LibraryIndexFiles, AnEarlierCopyIsNeverWrittenOverAndAChangeByAnotherProgramIsSeen) {
  LibraryApp t;
  Heard heard(t.app());
  const fs::path file = t.paths.bookmarks_json;
  ASSERT_TRUE(t.invoke("bookmarks_save_backup", {{"bookmarks", json::array({1})}}));
  // Within the same second, twice: the second copy takes the next free name.
  for (const char* text : {"first damage", "second damage"}) {
    write_file(file, text);
    ASSERT_TRUE(t.invoke("bookmarks_save_backup", {{"bookmarks", json::array({2})}}));
  }
  auto kept = kept_copies(file);
  ASSERT_EQ(kept.size(), 2u);
  std::set<std::string> held = {read_file(kept[0]), read_file(kept[1])};
  EXPECT_EQ(held, (std::set<std::string>{"first damage", "second damage"}));
  EXPECT_EQ(heard.take().size(), 2u);

  // A good file another program wrote is taken as it is.
  write_file(file, "[3]");
  ASSERT_TRUE(t.invoke("bookmarks_save_backup", {{"bookmarks", json::array({4})}}));
  EXPECT_EQ(kept_copies(file).size(), 2u);
  EXPECT_EQ(*t.invoke("bookmarks_load_backup"), json::array({4}));
  EXPECT_TRUE(heard.take().empty());
}

TEST(LibraryIndexFiles, AFileThatCannotBeLookedAtIsNeitherSetAsideNorWrittenOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  LibraryApp t;
  const fs::path file = t.paths.media_json;
  write_file(file, "[\"the operator's list\"]");
  fs::permissions(file, fs::perms::none);
  auto saved = t.invoke("media_save_backup", {{"mediaItems", json::array()}});
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Could not read media.json: Permission denied; it was not written over");
  EXPECT_EQ(read_file(file), "[\"the operator's list\"]");
  EXPECT_TRUE(kept_copies(file).empty());
}

}  // namespace
