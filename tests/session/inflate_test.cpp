// Packages whose dumps unpack to far more than they hold: each is refused
// with its true reason, and what the import takes stays near the size of the
// dump's text, whatever shape of tiny values fills it (measured as the peak
// resident size of a kivo-invoke run, beside that of a small valid package).
#include <gtest/gtest.h>

#include <cstdio>

#include "core/json_limits.hpp"
#include "invoke_env.hpp"
#include "session/import.hpp"
#include "session_env.hpp"

using namespace kivo;
using namespace kivo::test;

namespace {

// "[0,0,…,0]" of about `bytes` bytes, inside `before` and `after`.
std::string zeros(std::size_t bytes, std::string_view before = "", std::string_view after = "") {
  std::string s;
  s.reserve(bytes + before.size() + after.size() + 4);
  s += before;
  s += '[';
  while (s.size() < bytes) s += "0,";
  s += "0]";
  s += after;
  return s;
}

std::vector<Crafted> package_with(std::string_view dump, std::string text) {
  auto entries = valid_package();
  for (auto& e : entries)
    if (e.name == dump) e.content = std::move(text);
  return entries;
}

struct Invoked {
  int exit = 0;
  std::string output;
  long peak_kib = 0;
};

Invoked import_in_a_program(const Installation& inst, const fs::path& package) {
  const fs::path out = inst.root / "output.txt";
  rusage usage{};
  Invoked r;
  r.exit = wait_exit(start_invoke(inst, "session_import", {{"payload", {{"path", package.string()}}}}, {}, out, Start::fork), &usage);
  r.output = read_file(out);
  r.peak_kib = usage.ru_maxrss;
  return r;
}

TEST(SessionInflation, EachShapeIsRefusedWithItsReasonInBoundedMemory) {
  TempDir dir;
  Installation inst{dir.path()};
  for (const auto& d : {inst.home(), inst.data(), inst.tmp()}) fs::create_directories(d);
  put_file(inst.library() / "Songs/old.txt", "old song");

  // The reference: a small package that imports.
  const fs::path small = dir.path() / "small.kivo";
  make_zip(small, valid_package());
  const Invoked reference = import_in_a_program(inst, small);
  ASSERT_EQ(reference.exit, 0) << reference.output;
  const Tree library = snapshot(inst.library());

  constexpr std::size_t MiB = std::size_t(1) << 20;
  const std::string bad = "error: Not a valid Kivo session (";
  // Each text is made when its turn comes and gone before the import starts.
  struct Shape {
    const char* what;
    std::string_view dump;
    std::function<std::string()> text;
  };
  const std::vector<Shape> shapes = {
      {"60 MiB of [0,0,…]", "indexeddb.json", [] { return zeros(60 * MiB); }},
      {"a songs store of 60 MiB of zeros", "indexeddb.json", [] { return zeros(60 * MiB, R"({"songs":{"values":)", "}}"); }},
      {"120 MiB of [0,0,…]", "indexeddb.json", [] { return zeros(120 * MiB); }},
      {"60 MiB of empty lists", "indexeddb.json",
       [] {
         std::string s = "[";
         while (s.size() < 60 * MiB) s += "[],";
         return s + "[]]";
       }},
      {"a localstorage.json of 60 MiB of zeros", "localstorage.json", [] { return zeros(60 * MiB, R"({"k":)", "}"); }},
  };

  for (const auto& s : shapes) {
    SCOPED_TRACE(s.what);
    const fs::path package = dir.path() / "inflating.kivo";
    std::size_t text_bytes = 0, values = 0;
    {
      std::string text = s.text();
      text_bytes = text.size();
      values = json_count(text).values;
      make_zip(package, package_with(s.dump, std::move(text)));
    }
    EXPECT_LT(fs::file_size(package), text_bytes / 100) << "the package itself is small";

    const Invoked r = import_in_a_program(inst, package);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.output, fmt::format("{}{} holds {} values, more than the 4000000 a session may carry)\n", bad, s.dump, values));
    // The dump's text is read; nothing is built from it.
    const long over = r.peak_kib - reference.peak_kib;
    std::printf("%s: peak %ld MiB, %ld MiB over the small package's %ld MiB, for %zu MiB of text\n", s.what,
                r.peak_kib / 1024, over / 1024, reference.peak_kib / 1024, text_bytes / MiB);
    EXPECT_LT(over, static_cast<long>(text_bytes / 1024 + 64 * 1024)) << "KiB over the reference";
    EXPECT_EQ(snapshot(inst.library()), library);
  }
}

// The caps on a dump, each named in its refusal (small caps stand in for the real ones).
TEST(SessionInflation, EachCapOnADumpNamesItself) {
  SessionApp t;
  auto& temp = platform::issued_temp_folders(t.app());
  struct Cap {
    const char* what;
    std::function<void(session::ImportLimits&)> set;
    std::string text;
    std::string error;
  };
  const std::string bad = "Not a valid Kivo session (";
  const std::vector<Cap> caps = {
      {"its size", [](auto& l) { l.max_dump_bytes = 1000; }, zeros(2000, R"({"songs":{"values":)", "}}"),
       bad + "indexeddb.json is larger than 1000 bytes)"},
      {"its values", [](auto& l) { l.max_dump_values = 100; }, zeros(300, R"({"songs":{"values":)", "}}"),
       bad + "indexeddb.json holds 144 values, more than the 100 a session may carry)"},
      {"its memory once read", [](auto& l) { l.max_dump_built = 32 << 10; }, zeros(3000, "", ""),
       bad + "indexeddb.json would take 48112 bytes in memory, more than the 32 KiB a session may take)"},
      {"its depth", [](auto&) {}, std::string(300, '[') + std::string(300, ']'),
       bad + "indexeddb.json is nested more than 256 levels deep)"},
  };
  for (const auto& c : caps) {
    SCOPED_TRACE(c.what);
    session::ImportLimits limits;
    c.set(limits);
    make_zip(t.scratch() / "p.kivo", package_with("indexeddb.json", c.text));
    auto r = session::import_package(temp, t.library(), t.scratch() / "p.kivo", limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
