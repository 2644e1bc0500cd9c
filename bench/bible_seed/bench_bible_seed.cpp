// Wall time of a seed run from an empty data folder with the shipped King
// James text plus nine synthetic versions (the KJV's verses with their words
// rotated, under the next nine ids of the seed table). No seed database, so
// every version is imported and the index is built once.
//   bench_bible_seed [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include "bible/bible_file.hpp"
#include "bible_seed/seed_run.hpp"
#include "bible_seed/services.hpp"
#include "core/log.hpp"
#include "db/database.hpp"

namespace fs = std::filesystem;
using namespace kivo;

namespace {

// Moves the first `by` words to the end, wrapping at the word count: "a b c d" gives "b c d a" for
// 1 and also for 5. The words are views into `text`, joined again with single spaces.
std::string rotate_words(std::string_view text, std::size_t by) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    auto j = text.find(' ', i);
    // The last word has no space after it, so it runs to the end of the text.
    if (j == std::string_view::npos) j = text.size();
    // Leading or doubled spaces give empty pieces, which are skipped.
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  // Text without words is returned as it is; the modulo below would otherwise divide by zero.
  if (words.empty()) return std::string(text);
  std::rotate(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(by % words.size()), words.end());
  std::string out;
  for (auto w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Nests the verses as book, chapter and verse under "books", with the ordered JSON type keeping
// the order they are visited in. The temporary stream closes at the end of its statement, so the
// file is written out before the function returns.
void write_synthetic(const bible::BibleFile& kjv, std::size_t seed, const fs::path& file) {
  nlohmann::ordered_json books = nlohmann::ordered_json::object();
  for (const auto& [book, chapters] : kjv.books)
    for (const auto& [chapter, verses] : chapters)
      for (const auto& [verse, text] : verses) books[book][chapter][verse] = rotate_words(text.text(), seed);
  std::ofstream(file) << nlohmann::ordered_json{{"books", books}}.dump();
}

}  // namespace

int main(int argc, char** argv) {
  // At least one run, even for an argument that isn't a number, so the figures at the end have a
  // first and last element.
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  log::set_stderr_level(log::Level::warn);
  std::random_device rd;
  fs::path root = fs::temp_directory_path() / ("kivo-bench-seed-" + std::to_string(rd()));
  fs::path bibles = root / "resources" / "bibles";
  fs::create_directories(bibles);
  fs::path kjv_file = fs::path(KIVO_SOURCE_DIR) / "resources" / "bibles" / "KJV.json";
  fs::copy_file(kjv_file, bibles / "KJV.json");
  auto text = bible::read_utf8_file(kjv_file);
  // A failed read becomes a parse error here, so the single check below covers both.
  auto kjv = text ? bible::parse_bible_file_text(*text) : std::unexpected(bible::ReadError{});
  if (!kjv) {
    std::fprintf(stderr, "cannot read %s\n", kjv_file.c_str());
    return 1;
  }
  std::size_t made = 0;
  for (const auto& e : bible_seed::kSeedBibles) {
    // KJV is already copied; the others get rotations 1 to 9, so no two share a shift.
    if (e.id == "KJV" || made == 9) continue;
    write_synthetic(*kjv, ++made, bibles / std::string(e.file));
  }

  std::vector<double> seconds;
  for (int r = 0; r < runs; ++r) {
    AppPaths paths;
    // A data folder per run keeps each seed starting empty, while the resources are shared.
    paths.app_data = root / ("data" + std::to_string(r));
    paths.home = paths.documents = root;
    paths.resources = root / "resources";
    QueueMainThread main;
    App app(paths, main, 1);
    // Opened before the clock starts and closed with the end of the if, so this opening isn't
    // counted.
    if (auto db = db::open_database(paths); !db) {
      std::fprintf(stderr, "open failed: %s\n", db.error().c_str());
      return 1;
    }
    auto t0 = std::chrono::steady_clock::now();
    bible_seed::run_bible_seed(app);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    // The counts use their own connection after the time is taken.
    db::Db check(db::database_path(paths));
    std::printf("run %d: %.3f s, %lld verses in %lld versions\n", r + 1, seconds.back(),
                static_cast<long long>(check.scalar_i64("SELECT COUNT(*) FROM bible_verses").value_or(0)),
                static_cast<long long>(check.scalar_i64("SELECT COUNT(*) FROM bible_versions").value_or(0)));
  }
  std::sort(seconds.begin(), seconds.end());
  // With an even number of runs this is the upper middle one: the third smallest of four.
  double median = seconds[seconds.size() / 2];
  std::printf("seed run, KJV + 9 versions, empty data folder: median %.3f s (min %.3f, max %.3f) = %.0f%% of the 5 s target\n",
              median, seconds.front(), seconds.back(), median / 5.0 * 100.0);
  std::error_code ec;
  // The error code overload keeps a failed clean-up from throwing after the results are printed.
  fs::remove_all(root, ec);
  return 0;
}
