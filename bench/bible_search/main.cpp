// bible_search: p50/p95 of bible_search through the dispatcher on the King
// James text plus nine synthetic versions (~311k verses), and the same for the
// literally written query plan, with their ratio; the load average before and
// after. The first search of each version (which finds the version's rowid
// span) is shown apart, since it sets the p95 of a short run.
//   bible_search [rounds] [literal-queries]
// The literal plan takes seconds per query, so it runs once for the first
// `literal-queries` queries (default 6) on the first and the last version.
// Judges no figure, but fails (status 1) when the search is not alive: a call
// that fails, no verses at all, "jesus wept" without John 11:35 in the King
// James text, or an answer that differs from the literal plan's (its count, and
// its verses where fewer than the 50 a search answers match).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bible_common.hpp"
#include "bible/commands.hpp"
#include "bible/importer.hpp"
#include "core/app.hpp"
#include "core/database_state.hpp"
#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "db/database.hpp"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// The statement as the query would be written without regard to the plan.
constexpr const char* kLiteralSql =
    "SELECT v.id, v.version, v.book, v.chapter, v.verse, v.text, v.translation, v.end_verse FROM bible_verses v "
    "JOIN bible_verses_fts f ON v.rowid = f.rowid WHERE f.text MATCH ? AND v.version = ? LIMIT 50";

// Nine more versions made from the King James rows: each verse's words in a
// seeded shuffle, so the vocabulary and sizes match but phrases differ.
void add_synthetic_versions(db::Db& conn) {
  struct Row {
    std::string book, text;
    std::int64_t chapter, verse;
  };
  std::vector<Row> rows;
  {
    auto st = conn.prepare("SELECT book, chapter, verse, text FROM bible_verses WHERE version = 'KJV' ORDER BY rowid");
    while (st.step()) rows.push_back({st.text(0), st.text(3), st.i64(1), st.i64(2)});
  }
  db::drop_verse_triggers(conn);
  db::Transaction tx(conn, "BEGIN");
  auto ins = conn.prepare(
      "INSERT INTO bible_verses (id, version, book, chapter, verse, text, translation) VALUES (?, ?, ?, ?, ?, ?, ?)");
  std::mt19937 rng(42);
  for (int k = 1; k <= 9; ++k) {
    std::string version = "SYN" + std::to_string(k);
    for (const auto& r : rows) {
      std::vector<std::string> words;
      std::string w;
      for (char c : r.text) {
        if (c == ' ') {
          if (!w.empty()) words.push_back(std::move(w));
          w.clear();
        } else {
          w += c;
        }
      }
      if (!w.empty()) words.push_back(w);
      std::shuffle(words.begin(), words.end(), rng);
      std::string text;
      for (auto& x : words) text += (text.empty() ? "" : " ") + x;
      ins.bind_all(version + "_" + r.book + "_" + std::to_string(r.chapter) + "_" + std::to_string(r.verse), version,
                   r.book, r.chapter, r.verse, text, version);
      ins.exec();
      ins.reset();
    }
  }
  tx.commit();
  db::create_verse_triggers(conn);
  db::rebuild_verse_index(conn);
}

class InlineMain final : public MainThread {
 public:
  void post(std::function<void()> fn) override { fn(); }
  bool is_current() const override { return true; }
};

// The first three fields of /proc/loadavg: the load over 1, 5 and 15 minutes.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a.empty() ? "unknown" : a + " " + b + " " + c;
}

int failures = 0;
// Counts a sign that the search is not alive, and says what it was.
void not_alive(const std::string& why) {
  std::printf("  FAILED: %s\n", why.c_str());
  ++failures;
}

std::set<std::string> ids_of(const json& verses) {
  std::set<std::string> out;
  for (const auto& v : verses) out.insert(v.at("id").get<std::string>());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::stoi(argv[1]) : 20;
  std::size_t literal_queries = argc > 2 ? std::stoul(argv[2]) : 6;
  log::set_stderr_level(log::Level::warn);
  std::printf("bible_search: load average (1, 5, 15 min) at the start: %s\n", load_average().c_str());
  fs::path dir = fs::temp_directory_path() / ("kivo-bench-search-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  AppPaths paths;
  paths.app_data = dir;
  {
    auto conn = db::open_database(paths);
    if (!conn) return std::fprintf(stderr, "open: %s\n", conn.error().c_str()), 1;
    auto n = bible::import_bible_file(*conn, {"KJV", "King James Version (KJV)", "KJV.json"},
                                      KIVO_SOURCE_DIR "/resources/bibles/KJV.json");
    if (!n) return std::fprintf(stderr, "import: %s\n", n.error().c_str()), 1;
    add_synthetic_versions(*conn);
  }
  auto state = db::open_database_state(paths);
  if (!state) return std::fprintf(stderr, "open: %s\n", state.error().c_str()), 1;
  InlineMain main_thread;
  App app(paths, main_thread, 2);
  app.manage(*state);
  app.dispatcher().add(bible_commands());
  auto total = (*state)->conn.scalar_i64("SELECT COUNT(*) FROM bible_verses").value_or(0);

  const std::vector<std::string> queries = {
      "god so loved", "the lord", "and it came to pass", "love", "in the beginning", "jesus wept",
      "faith hope charity", "the", "shepherd", "let there be light", "blessed are the", "king of israel",
      "Melchisedec", "holy spirit", "NEAR(god love)", "grace", "\"the word\"", "peace be unto you",
      "thou shalt not", "amen",
  };
  const std::vector<std::string> versions = {"KJV", "SYN1", "SYN5", "SYN9"};

  std::vector<double> fast, first, later;
  std::size_t hits = 0;
  std::map<std::pair<std::string, std::string>, json> answers;  // (query, version) -> the last answer
  for (int r = 0; r < rounds; ++r) {
    for (const auto& v : versions) {
      for (std::size_t i = 0; i < queries.size(); ++i) {
        const auto& q = queries[i];
        auto t0 = std::chrono::steady_clock::now();
        Result<json> reply;
        app.dispatcher().dispatch("bible_search", {{"query", q}, {"version", v}}, "main",
                                  [&](Result<json> res) { reply = std::move(res); });
        fast.push_back(bench::ms_since(t0));
        (r == 0 && i == 0 ? first : later).push_back(fast.back());
        if (std::getenv("KIVO_BENCH_DETAIL") && r == rounds - 1)
          std::printf("    %-22s %-5s %7.3f ms\n", q.c_str(), v.c_str(), fast.back());
        if (!reply) return std::fprintf(stderr, "search %s: %s\n", q.c_str(), reply.error().c_str()), 1;
        hits += reply->size();
        answers[{q, v}] = std::move(*reply);
      }
    }
  }
  if (hits == 0) not_alive("no search answered any verse");
  if (!ids_of(answers[{"jesus wept", "KJV"}]).contains("KJV_John_11_35"))
    not_alive("\"jesus wept\" in KJV did not answer John 11:35");

  // The version's rowid span alone, the fixed part of every search.
  std::vector<double> span;
  {
    auto g = (*state)->lock();
    for (int r = 0; r < rounds; ++r) {
      for (const auto& v : versions) {
        auto t0 = std::chrono::steady_clock::now();
        auto st = g->prepare(bible::kVersionSpanSql);
        st.bind(1, v);
        st.step();
        span.push_back(bench::ms_since(t0));
      }
    }
  }

  // The literal plan, once per query on the first and the last version (it is slow).
  std::vector<double> slow;
  {
    auto g = (*state)->lock();
    for (const auto& v : {versions.front(), versions.back()}) {
      for (std::size_t i = 0; i < std::min(literal_queries, queries.size()); ++i) {
        const auto& q = queries[i];
        auto t0 = std::chrono::steady_clock::now();
        auto st = g->prepare(kLiteralSql);
        st.bind_all(bible::fts_phrase(q), v);
        std::set<std::string> literal;
        while (st.step()) literal.insert(st.text(0));
        slow.push_back(bench::ms_since(t0));
        // Both stop at 50 verses, each in its own order: below that they must hold the same verses.
        const auto got = ids_of(answers[{q, v}]);
        if (got.size() != literal.size() || (literal.size() < 50 && got != literal))
          not_alive("\"" + q + "\" in " + v + ": bible_search answered " + std::to_string(got.size()) +
               " verses, the literal plan " + std::to_string(literal.size()));
      }
    }
  }
  (*state).reset();
  if (std::getenv("KIVO_BENCH_KEEP")) std::printf("  database kept in %s\n", dir.c_str());
  else fs::remove_all(dir);

  double p50 = bench::percentile(fast, 50), p95 = bench::percentile(fast, 95);
  double s50 = bench::percentile(slow, 50), s95 = bench::percentile(slow, 95);
  std::printf("bible_search: %lld verses in 10 versions, %zu queries x %zu versions\n", static_cast<long long>(total),
              queries.size(), versions.size());
  std::printf("  bible_search via dispatcher (%zu calls): p50 %.3f ms, p95 %.3f ms (target: p95 under 5 ms)\n",
              fast.size(), p50, p95);
  std::printf("    the first search of each version (%zu, finding its rowid span): p50 %.3f ms, max %.3f ms\n",
              first.size(), bench::percentile(first, 50), bench::percentile(first, 100));
  std::printf("    every other search (%zu): p50 %.3f ms, p95 %.3f ms\n", later.size(),
              bench::percentile(later, 50), bench::percentile(later, 95));
  std::printf("  uncached rowid span of a version:      p50 %.3f ms\n", bench::percentile(span, 50));
  std::printf("  literal query plan (%zu runs):         p50 %.3f ms, p95 %.3f ms\n", slow.size(), s50, s95);
  std::printf("  ratio literal / bible_search: p50 %.0fx, p95 %.0fx (target: at least 100x)\n", s50 / p50, s95 / p95);
  if (slow.empty()) std::printf("  (literal plan skipped)\n");
  std::printf("  (%zu verses returned in all)\n", hits);
  std::printf("  load average (1, 5, 15 min) at the end: %s\n", load_average().c_str());
  return failures == 0 ? 0 : 1;
}
