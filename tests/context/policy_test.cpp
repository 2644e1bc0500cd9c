// The local-file scope, the window permissions and their scopes, as tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "context/acl.hpp"
#include "context/scope.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace kivo::context;

namespace {

// The order is positional: home, app data, resources, library. The first three feed $HOME,
// $APPDATA and $RESOURCE in the glob table below. None of the folders has to exist, because
// allows() judges a path as written.
ScopeRoots roots() {
  return {"/home/ann", "/home/ann/.local/share/com.kivo.kivodex", "/opt/kivodex/resources",
          "/home/ann/Documents/Kivo/Library"};
}

}  // namespace

// The scope has no picks and no model folder, so the built-in rules alone decide. A path must lie
// inside an allowed folder and must also miss the deny list: Media/a.jpg does both, while
// Media/server.pem is in the library and still fails on its name.
TEST(AssetScope, AllowAndDenyTable) {
  AssetScope scope(roots());
  // Dots are resolved in the text before comparing: Library/../../.ssh/id_rsa climbs to
  // /home/ann/Documents/.ssh/id_rsa, outside the library, whereas Media/../Songs/a.txt ends at
  // Songs/a.txt and stays inside. Folder names match by whole component, so fontsX does not count
  // as fonts.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/home/ann/Documents/Kivo/Library/Media/a.jpg", true},
      {"/home/ann/Documents/Kivo/Library/Songs/deep/er/song.txt", true},
      {"/home/ann/Documents/Kivo/Library", false},  // the folder itself is no file
      {"/home/ann/.local/share/com.kivo.kivodex/fonts/Inter.woff2", true},
      {"/home/ann/.local/share/com.kivo.kivodex/MediaPlayer/clip.mp4", true},
      {"/home/ann/.local/share/com.kivo.kivodex/assets/bibles/kjv.json", true},
      {"/home/ann/.local/share/com.kivo.kivodex/models/Xenova/all-MiniLM-L6-v2/onnx/model_quantized.onnx", true},
      {"/opt/kivodex/resources/assets/kivo.db", true},
      // Deny by default: the rest of home and app data, and everything else.
      {"/home/ann/Pictures/a.jpg", false},
      {"/home/ann/Documents/other.pdf", false},
      {"/home/ann/.local/share/com.kivo.kivodex/remote_identity.json", false},
      {"/home/ann/.local/share/com.kivo.kivodex/kivo.db", false},
      {"/home/ann/.local/share/com.kivo.kivodex/fontsX/a.woff2", false},
      {"/media/usb/a.jpg", false},
      {"/etc/passwd", false},
      // The deny list still applies inside allowed folders.
      {"/home/ann/Documents/Kivo/Library/Media/server.pem", false},
      {"/home/ann/Documents/Kivo/Library/Media/id.key", false},
      {"/home/ann/Documents/Kivo/Library/Songs/.env", false},
      // ... whatever the case of the name.
      {"/home/ann/Documents/Kivo/Library/Media/server.PEM", false},
      {"/home/ann/Documents/Kivo/Library/Songs/.ENV", false},
      {"/home/ann/Documents/Kivo/Library/Media/Id.Key", false},
      {"/opt/kivodex/resources/.pem", false},  // wildcards match a leading dot
      {"/home/ann/Documents/Kivo/Library/Media/a.pem.jpg", true},
      // Lexical escapes and relative paths.
      {"/home/ann/Documents/Kivo/Library/../../.ssh/id_rsa", false},
      {"/home/ann/Documents/Kivo/Library/Media/../Songs/a.txt", true},
      {"Documents/Kivo/Library/Media/a.jpg", false},
      {"", false},
  };
  for (const auto& [path, allowed] : cases) EXPECT_EQ(scope.allows(path), allowed) << path;
}

TEST(AssetScope, PickedAndDroppedPaths) {
  AssetScope scope(roots());
  // A file from outside the allow list, then its folder (direct entries only).
  EXPECT_FALSE(scope.allows("/srv/show/slide1.png"));
  scope.allow_picked_file("/srv/show/slide1.png");
  EXPECT_TRUE(scope.allows("/srv/show/slide1.png"));
  EXPECT_FALSE(scope.allows("/srv/show/slide2.png"));
  scope.allow_picked_folder("/srv/show");
  EXPECT_TRUE(scope.allows("/srv/show/slide2.png"));
  EXPECT_FALSE(scope.allows("/srv/show/sub/slide3.png"));
  EXPECT_FALSE(scope.allows("/srv/show"));
  // The deny list wins over a pick.
  scope.allow_picked_file("/home/ann/.ssh/id_rsa");
  EXPECT_FALSE(scope.allows("/home/ann/.ssh/id_rsa"));
  // tls.key is a direct entry of the picked folder and would be granted by the pick, so the
  // refusal can come only from its .key name.
  scope.allow_picked_folder("/srv/keys");
  EXPECT_FALSE(scope.allows("/srv/keys/tls.key"));
}

TEST(AssetScope, TheModelFolderTheOperatorSet) {
  AssetScope scope(roots());
  const std::string model = "/srv/models/Xenova/all-MiniLM-L6-v2/tokenizer.json";
  EXPECT_FALSE(scope.allows(model));
  // Unlike a picked folder, the model folder grants its whole tree: tokenizer.json sits three
  // levels below /srv/models. The deny list still takes out secret.pem, and the folder's own path
  // stays refused.
  scope.set_model_folder("/srv/models");
  EXPECT_TRUE(scope.allows(model));
  EXPECT_FALSE(scope.allows("/srv/models"));
  EXPECT_FALSE(scope.allows("/srv/models/Xenova/secret.pem"));
  // Another folder replaces it; none removes it. The default folder stays in either case.
  scope.set_model_folder("/opt/models");
  EXPECT_FALSE(scope.allows(model));
  EXPECT_TRUE(scope.allows("/opt/models/a/config.json"));
  scope.set_model_folder("");
  EXPECT_FALSE(scope.allows("/opt/models/a/config.json"));
  EXPECT_TRUE(scope.allows("/home/ann/.local/share/com.kivo.kivodex/models/a/config.json"));
}

// Real files are needed because allows_file() resolves links on disk, while allows() looks at the
// path text alone. link.jpg sits in Media by name but leads to secret/a.jpg, so the two calls must
// give different answers.
TEST(AssetScope, SymlinkOutOfTheLibraryIsRefused) {
  kivo::test::TempDir tmp;
  const fs::path library = tmp / "Documents/Kivo/Library";
  fs::create_directories(library / "Media");
  fs::create_directories(tmp / "secret");
  std::ofstream(tmp / "secret/a.jpg") << "x";
  std::ofstream(library / "Media/b.jpg") << "y";
  fs::create_symlink(tmp / "secret/a.jpg", library / "Media/link.jpg");
  AssetScope scope({tmp.path(), tmp / "data", tmp / "res", library});
  // An ordinary file in the same folder passes, which shows that the link below is refused for its
  // target and not for its place.
  EXPECT_TRUE(scope.allows_file(library / "Media/b.jpg"));
  EXPECT_TRUE(scope.allows(library / "Media/link.jpg"));        // as written
  EXPECT_FALSE(scope.allows_file(library / "Media/link.jpg"));  // as resolved
}

TEST(AssetScope, GlobPatterns) {
  const auto r = roots();
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"$HOME/.ssh/**", "/home/ann/.ssh/id_rsa", true},
      {"$HOME/.ssh/**", "/home/ann/.ssh/a/b/c", true},
      {"$HOME/.ssh/**", "/home/bob/.ssh/id_rsa", false},
      {"$HOME/.npmrc", "/home/ann/.npmrc", true},
      {"$HOME/.npmrc", "/home/ann/x/.npmrc", false},
      {"**/*.pem", "/a.pem", true},
      {"**/*.pem", "/x/y/z.pem", true},
      {"**/*.pem", "/x/y/z.pem/inner", false},
      {"**/.env", "/srv/app/.env", true},
      {"**/.env", "/srv/app/.envrc", false},
      {"**/com.kivo.kivodex/*.json", "/home/ann/.local/share/com.kivo.kivodex/remote_identity.json", true},
      {"**/com.kivo.kivodex/*.json", "/home/ann/.local/share/com.kivo.kivodex/assets/x.json", false},
      {"$APPDATA/**", "/home/ann/.local/share/com.kivo.kivodex/kivo.db", true},
      {"$RESOURCE/**", "/opt/kivodex/resources/a", true},
      {"/media/**", "/media/usb/a.jpg", true},
      {"/media/*/a?.jpg", "/media/usb/ab.jpg", true},
      {"/media/*/a?.jpg", "/media/usb/abc.jpg", false},
  };
  for (const auto& [pattern, path, hit] : cases) EXPECT_EQ(glob_match(pattern, path, r), hit) << pattern << " " << path;
  // A root holding glob characters matches only itself.
  ScopeRoots odd = r;
  // If the star in the root acted as a wildcard, /home/a* would also cover /home/ann, and the
  // pattern would reach another user's files. Text that comes from a root must be taken literally.
  odd.home = "/home/a*";
  EXPECT_TRUE(glob_match("$HOME/.netrc", "/home/a*/.netrc", odd));
  EXPECT_FALSE(glob_match("$HOME/.netrc", "/home/ann/.netrc", odd));
  // Pins the size of the deny list, so adding or dropping a pattern fails here until the number is
  // changed too.
  EXPECT_EQ(asset_deny_patterns().size(), 15u);
}

// Command, window label and page origin decide together. A name of the form plugin:name|command
// needs a grant, a listed window and the app's origin; an application command needs just the
// origin. A malformed plugin name, with no command or an empty plugin, is refused and does not
// fall through to the looser application rule.
TEST(Acl, CallDecisionTable) {
  const std::string set_title = "plugin:window|set_title";
  struct Case {
    std::string command, window;
    PageOrigin origin;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"plugin:window|title", "main", PageOrigin::app, true},
      {set_title, "main", PageOrigin::app, false},
      {"plugin:event|listen", "main", PageOrigin::app, true},
      {"plugin:event|listen", "projection-stage", PageOrigin::app, true},
      {"plugin:event|listen", "projection-main", PageOrigin::app, true},
      {"plugin:event|listen", "projection-lowerthird", PageOrigin::app, true},
      {"plugin:event|listen", "splashscreen", PageOrigin::app, false},
      {"plugin:event|listen", "browser-tab-1", PageOrigin::app, false},
      {"plugin:event|listen", "Main", PageOrigin::app, false},  // labels match exactly
      {"plugin:event|listen", "main", PageOrigin::other, false},
      {"plugin:dialog|open", "main", PageOrigin::app, true},
      {"plugin:fs|stat", "main", PageOrigin::app, true},
      {"plugin:fs|read_text_file", "main", PageOrigin::app, true},
      {"plugin:fs|write_text_file", "main", PageOrigin::app, false},  // no write grant
      {"plugin:fs|remove", "main", PageOrigin::app, false},
      {"plugin:fs|size", "main", PageOrigin::app, false},
      {"plugin:opener|open_url", "main", PageOrigin::app, true},
      {"plugin:opener|open_path", "main", PageOrigin::app, false},
      {"plugin:shell|open", "main", PageOrigin::app, true},
      {"plugin:shell|execute", "main", PageOrigin::app, false},
      {"plugin:updater|check", "main", PageOrigin::app, false},
      {"plugin:window|internal_toggle_maximize", "main", PageOrigin::app, true},
      {"plugin:window|close", "main", PageOrigin::app, false},
      {"plugin:webview|create_webview_window", "main", PageOrigin::app, false},
      {"plugin:window", "main", PageOrigin::app, false},
      {"plugin:|title", "main", PageOrigin::app, false},
      // Application commands: any window of the app origin, no other origin.
      {"kivo_get_app_version", "splashscreen", PageOrigin::app, true},
      {"kivo_get_app_version", "main", PageOrigin::app, true},
      {"kivo_get_app_version", "some-other-window", PageOrigin::app, true},
      {"kivo_get_app_version", "browser-tab-7", PageOrigin::other, false},
      {"logger_log", "main", PageOrigin::other, false},
  };
  for (const auto& c : cases) {
    const auto r = check_call(c.command, c.window, c.origin);
    EXPECT_EQ(r.has_value(), c.allowed) << c.command << " from " << c.window;
    // error() may be read only on a refusal. The text names the command alone, so a wrong window,
    // a wrong origin and a missing grant all read the same to the caller.
    if (!r) {
      EXPECT_EQ(r.error(), "Command " + c.command + " not allowed by ACL");
    }
  }
  // The stage window may call exactly what the console may.
  const auto& cap = app_capability();
  std::size_t total = 0;
  for (const auto& g : cap.grants)
    for (auto cmd : g.commands) {
      // Walking the grants themselves means that a newly granted command is tried from all three
      // windows without a new row above.
      ++total;
      const std::string name = "plugin:" + std::string(g.plugin) + "|" + std::string(cmd);
      EXPECT_TRUE(check_call(name, "main", PageOrigin::app)) << name;
      EXPECT_TRUE(check_call(name, "projection-stage", PageOrigin::app)) << name;
      EXPECT_FALSE(check_call(name, "splashscreen", PageOrigin::app)) << name;
    }
  // That is 117 commands; a grant added or removed has to be reflected in this sum.
  EXPECT_EQ(total, 127u - 10u);  // the file plugin's ten write commands are not granted
}

TEST(Acl, PluginScopes) {
  const fs::path data = "/home/ann/.local/share/com.kivo.kivodex";
  // The data folder itself passes, with or without a trailing slash. kivodexEVIL begins with the
  // same text but is another folder, so a plain text prefix test would wrongly let it in.
  const std::vector<std::pair<std::string, bool>> fs_cases = {
      {"/home/ann/.local/share/com.kivo.kivodex", true},
      {"/home/ann/.local/share/com.kivo.kivodex/", true},
      {"/home/ann/.local/share/com.kivo.kivodex/fonts/a.woff2", true},
      {"/home/ann/.local/share/com.kivo.kivodex/../x", false},
      {"/home/ann/.local/share/com.kivo.kivodexEVIL/a", false},
      {"/home/ann/Documents/Kivo/Library/Songs/a.txt", false},
      {"relative/a.txt", false},
  };
  for (const auto& [p, ok] : fs_cases) EXPECT_EQ(fs_path_allowed(p, data), ok) << p;

  const std::vector<std::pair<std::string, bool>> opener_cases = {
      {"mailto:a@b.c", true}, {"tel:+123", true},     {"http://x", true},        {"https://kivodex.app/a", true},
      {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"ftp://x", false}, {"HTTPS://x", false},
      {"", false},
  };
  for (const auto& [u, ok] : opener_cases) EXPECT_EQ(opener_url_allowed(u), ok) << u;

  const std::vector<std::pair<std::string, bool>> shell_cases = {
      {"https://ab", true},       {"https://a", false},      {"http://example.org/x", true},
      {"https://-bad.org", false}, {"mailto:ann@x.org", true}, {"tel:12", true},
      {"tel:1", false},           {"file:///etc/passwd", false}, {"xhttps://ab", false},
  };
  for (const auto& [t, ok] : shell_cases) EXPECT_EQ(shell_open_allowed(t), ok) << t;

  EXPECT_FALSE(http_fetch_allowed("https://example.org/"));
  EXPECT_FALSE(http_fetch_allowed("http://127.0.0.1:8080/"));
}
