// The speech model's download against a loopback asset server that honours Range.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <set>

#include "assets/assets.hpp"
#include "support/http_server.hpp"
#include "whisper/whisper_env.hpp"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Runs the ensure_whisper_model command against a loopback HTTP server and checks its reply, the
// files it leaves in the assets folder and the events it sends. AssetServer builds its manifest
// from its fields at each request, so a test changes them before it calls ensure(), then asks
// model_ranges() which transfers took place. ModelEnv points VITE_ASSET_CDN_URL at that server for
// its own lifetime and gathers the events under a mutex. The variable belongs to the whole
// process, so environments with different addresses must not overlap.
std::string model_bytes(std::size_t n) {
  std::string s = "lmggprint\n";
  // The letters follow from the position with a period of 26 (byte 10 is 'g', byte 11 is 'r'). A
  // piece written 1000 bytes off therefore shows up in a comparison, as 1000 is no multiple of 26.
  for (std::size_t i = s.size(); i < n; ++i) s += static_cast<char>('a' + (i * 11) % 26);
  return s;
}

// The digest is taken with the application's own file hash, which works on a path, hence the
// temporary file.
std::string sha256_of(const std::string& bytes) {
  TempDir d;
  write_text(d / "f", bytes);
  return assets::file_sha256_hex(d / "f").value();
}

// The asset server: the version document and the model file.
struct AssetServer {
  // Must stay declared before sha256 and size, whose initialisers read it. Changing it later
  // leaves both describing the old bytes.
  std::string model = model_bytes(50000);
  std::uint32_t version = 4;
  // When empty, the key is left out of the manifest altogether, which is not the same as an empty
  // string.
  std::optional<std::string> sha256 = sha256_of(model);
  std::optional<std::uint64_t> size = model.size();
  // A 206 reply that starts at byte 0 whatever was asked for.
  bool misplaced_range = false;
  std::chrono::milliseconds model_delay{0};
  // Declared last so that the fields its handler reads exist before the server starts and are
  // still there while it is destroyed.
  HttpServer http{[this](const HttpRequest& req) { return reply(req); }};

  // Answers the manifest and the model by exact target, and 404 for the rest. The delay applies to
  // model requests only, so the manifest comes back at once.
  HttpReply reply(const HttpRequest& req) {
    HttpReply r;
    if (req.target == "/whisper_small_version.json") {
      json doc = {{"version", version}, {"url", http.url("/models/ggml-small.en.bin")}};
      if (sha256) doc["sha256"] = *sha256;
      if (size) doc["size"] = *size;
      r.body = doc.dump();
      return r;
    }
    if (req.target != "/models/ggml-small.en.bin") {
      r.status = 404;
      r.reason = "Not Found";
      return r;
    }
    std::this_thread::sleep_for(model_delay);
    auto range = req.headers.find("range");
    if (range == req.headers.end()) {
      r.body = model;
      return r;
    }
    // Skips the six characters of "bytes=", and stoul stops at the dash: "bytes=1000-" gives 1000.
    // An end position in the range would be ignored.
    std::size_t from = misplaced_range ? 0 : std::stoul(range->second.substr(6));
    r.status = 206;
    r.reason = "Partial Content";
    // The last position is inclusive: a resume at 1000 is announced as bytes 1000-49999/50000, a
    // misplaced one as 0-49999/50000.
    r.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", from, model.size() - 1, model.size()));
    r.body = model.substr(from);
    return r;
  }
  // One entry for each model request, with an empty string where no Range header came, so a full
  // transfer and a resumed one can be told apart and counted.
  std::vector<std::string> model_ranges() {
    std::vector<std::string> out;
    for (auto& req : http.requests())
      if (req.target == "/models/ggml-small.en.bin") out.push_back(req.headers.count("range") ? req.headers.at("range") : "");
    return out;
  }
};

struct ModelEnv : WhisperEnv {
  std::string old_cdn = std::getenv("VITE_ASSET_CDN_URL") ? std::getenv("VITE_ASSET_CDN_URL") : "";
  // Kept beside the old value because an unset variable and an empty one both give an empty
  // old_cdn, and the destructor must restore the right one.
  bool had_cdn = std::getenv("VITE_ASSET_CDN_URL") != nullptr;
  std::mutex mu;
  std::vector<json> complete;
  std::vector<json> progress;

  // The old value is already saved by the member initialisers when this body overwrites the
  // variable. The listeners hold this, so the object must stay where it was built.
  explicit ModelEnv(const std::string& cdn) {
    ::setenv("VITE_ASSET_CDN_URL", cdn.c_str(), 1);
    t.app().events().listen("whisper_download_complete", [this](const json& p) {
      std::lock_guard lk(mu);
      complete.push_back(p);
    });
    t.app().events().listen("whisper_download_progress", [this](const json& p) {
      std::lock_guard lk(mu);
      progress.push_back(p);
    });
  }
  ~ModelEnv() {
    if (had_cdn) ::setenv("VITE_ASSET_CDN_URL", old_cdn.c_str(), 1);
    else ::unsetenv("VITE_ASSET_CDN_URL");
  }
  Result<json> ensure() { return t.invoke("ensure_whisper_model"); }
  std::vector<json> completions() {
    std::lock_guard lk(mu);
    return complete;
  }
  // No file gives nullopt, so a version never written differs from an empty file. The text is
  // returned as it stands, and a trailing newline would fail the comparison with "4".
  std::optional<std::string> version_file() {
    fs::path p = assets / "whisper_small_version.txt";
    if (!fs::exists(p)) return std::nullopt;
    return slurp(p);
  }
  std::uint64_t last_downloaded() {
    std::lock_guard lk(mu);
    return progress.empty() ? 0 : progress.back()["downloaded"].get<std::uint64_t>();
  }
};

// A port nothing listens on.
std::string unreachable() {
  // Starting a server yields a free port, and leaving the inner scope closes it, so the address is
  // well formed but has no listener.
  std::string url;
  {
    HttpServer gone([](const HttpRequest&) { return HttpReply{}; });
    url = gone.url();
  }
  return url;
}

}  // namespace

TEST(WhisperModel, OfflineAcceptsAnInstalledModelOnly) {
  const std::string cdn = unreachable();
  {
    ModelEnv e(cdn);
    auto r = e.ensure();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Could not reach the asset server and the voice model is not installed. "))
        << r.error();
    // The cause after the fixed sentence varies, so the test asks only that some text follows it.
    EXPECT_GT(r.error().size(), std::string("Could not reach the asset server and the voice model is not installed. ").size());
    EXPECT_TRUE(e.completions().empty());
    EXPECT_EQ(e.version_file(), std::nullopt);
  }
  {
    ModelEnv e(cdn);
    e.model("print", "", e.model_in_resources());
    EXPECT_EQ(e.ensure().value(), "Voice model already installed (offline)");
    EXPECT_EQ(e.completions(), (std::vector<json>{{{"updated", false}, {"offline", true}}}));
    // Offline the served version is unknown, so none may be recorded for the copy that was
    // accepted.
    EXPECT_EQ(e.version_file(), std::nullopt);
  }
}

TEST(WhisperModel, VersionsDecideWhetherToDownload) {
  struct Case {
    const char* name;
    // Compared with the server's version 4. No value means that no version file is written at all.
    std::optional<std::string> local;  // the version file's text
    bool model_in_assets;
    bool downloads;
  };
  const Case cases[] = {
      {"same version", "4", true, false},
      {"newer version", "3", true, true},
      {"no model yet", std::nullopt, false, true},
      {"a version file that holds no number", "four", true, true},
      {"the same number but no model", "4", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AssetServer server;
    ModelEnv e(server.http.url());
    if (c.local) write_text(e.assets / "whisper_small_version.txt", *c.local);
    if (c.model_in_assets) e.model("print", "old model");
    auto r = e.ensure();
    ASSERT_TRUE(r) << r.error();
    if (c.downloads) {
      EXPECT_EQ(*r, "Voice model downloaded");
      EXPECT_EQ(slurp(e.model_in_assets()), server.model);
      EXPECT_FALSE(fs::exists(e.model_in_assets().string() + ".part"));
      EXPECT_EQ(e.version_file(), "4");
      EXPECT_EQ(e.completions(), (std::vector<json>{{{"updated", true}}}));
      EXPECT_EQ(e.last_downloaded(), server.model.size());
      // A single empty entry means one request for the whole file, without a Range header.
      EXPECT_EQ(server.model_ranges(), std::vector<std::string>{""});
    } else {
      EXPECT_EQ(*r, "Voice model up to date");
      EXPECT_EQ(slurp(e.model_in_assets()), "lmggprint\nold model");
      EXPECT_EQ(e.completions(), (std::vector<json>{{{"updated", false}}}));
      EXPECT_TRUE(server.model_ranges().empty());
    }
  }
}

TEST(WhisperModel, UnverifiableOrCorruptDownloadsLeaveTheInstalledModel) {
  struct Case {
    const char* name;
    std::function<void(AssetServer&)> setup;
    std::string error;
    // A wrong checksum can only be noticed after the bytes have come, while an unusable manifest
    // is refused before the model is requested.
    bool transfers;
  };
  const Case cases[] = {
      {"checksum mismatch", [](AssetServer& s) { s.sha256 = std::string(64, 'a'); },
       "download checksum mismatch \u2014 the file is corrupt, retry", true},
      {"a manifest without sha256", [](AssetServer& s) { s.sha256.reset(); },
       "The voice model manifest carries no SHA-256 checksum; the download was refused.", false},
      {"a manifest whose sha256 is no digest", [](AssetServer& s) { s.sha256 = "not-a-digest"; },
       "The voice model manifest carries no SHA-256 checksum; the download was refused.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AssetServer server;
    c.setup(server);
    ModelEnv e(server.http.url());
    write_text(e.assets / "whisper_small_version.txt", "3");
    e.model("print", "old model");
    auto r = e.ensure();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // The version file must still say 3: with 4 beside the old model, the next call would take it
    // for up to date.
    EXPECT_EQ(e.version_file(), "3");
    EXPECT_EQ(slurp(e.model_in_assets()), "lmggprint\nold model");
    EXPECT_FALSE(fs::exists(e.model_in_assets().string() + ".part"));
    EXPECT_TRUE(e.completions().empty());
    EXPECT_EQ(server.model_ranges().size(), c.transfers ? 1u : 0u);
  }
}

TEST(WhisperModel, ResumesFromThePartialFileOnlyWhereItEnds) {
  struct Case {
    const char* name;
    bool misplaced;
    std::vector<std::string> ranges;  // the model requests, by their Range header
  };
  const Case cases[] = {
      {"the reply continues the partial file", false, {"bytes=1000-"}},
      // Appending would splice the file's start onto the partial file; it starts again instead.
      {"the reply starts elsewhere", true, {"bytes=1000-", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AssetServer server;
    server.misplaced_range = c.misplaced;
    ModelEnv e(server.http.url());
    // A true prefix of the served model, so a correct resume needs only the remaining 49000 bytes.
    // Appending the misplaced reply instead would give 51000.
    write_text(e.model_in_assets().string() + ".part", server.model.substr(0, 1000));
    EXPECT_EQ(e.ensure().value(), "Voice model downloaded");
    EXPECT_EQ(slurp(e.model_in_assets()), server.model);
    EXPECT_EQ(server.model_ranges(), c.ranges);
    EXPECT_EQ(e.version_file(), "4");
  }
}

TEST(WhisperModel, ASecondCallWaitsForTheDownloadInProgress) {
  AssetServer server;
  server.model_delay = 300ms;  // long enough for the second call to arrive meanwhile
  ModelEnv e(server.http.url());
  auto first = std::async(std::launch::async, [&] { return e.ensure(); });
  auto second = std::async(std::launch::async, [&] { return e.ensure(); });
  // Either thread may get in first, so the replies are compared without regard to order.
  std::multiset<std::string> replies{first.get().value().get<std::string>(), second.get().value().get<std::string>()};
  EXPECT_EQ(replies, (std::multiset<std::string>{"Voice model downloaded", "Voice model up to date"}));
  EXPECT_EQ(server.model_ranges(), std::vector<std::string>{""});  // one transfer, never resumed by the other
  EXPECT_EQ(slurp(e.model_in_assets()), server.model);
  EXPECT_EQ(e.version_file(), "4");
  auto done = e.completions();
  EXPECT_EQ(std::multiset<json>(done.begin(), done.end()),
            (std::multiset<json>{{{"updated", true}}, {{"updated", false}}}));
}
