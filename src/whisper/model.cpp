/*
 * Brings the installed voice model to the version named by the remote manifest. Under one lock it
 * compares the model on disk, the local version file and the manifest, then either returns early
 * or downloads the file and records its version. Failures return an error without emitting the
 * completion event.
 */
#include "whisper/model.hpp"

#include <algorithm>
#include <system_error>

#include "assets/assets.hpp"
#include "assets/download.hpp"
#include "whisper/locate.hpp"

namespace kivo::whisper {
namespace fs = std::filesystem;

namespace {

// A SHA-256 digest has 32 bytes, written as two hex digits each, hence 64 characters; either
// letter case passes.
bool is_sha256_hex(const std::string& s) {
  return s.size() == 64 && std::ranges::all_of(s, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

Result<std::string> ensure_whisper_model(App& app) {
  std::lock_guard one_at_a_time(app.ensure_state<ModelDownloads>()->mu);
  const fs::path assets = assets::assets_dir(app);
  const fs::path folder = assets / "bin";
  const fs::path model = folder / kModelName;
  const std::string manifest_url = assets::asset_cdn_base_url() + kVersionDocument;

  // A model in the resource folder counts too. A download goes to the assets folder, which is
  // searched first, so the new file takes precedence.
  const bool installed = whisper_model_installed(app);
  const auto local = assets::read_asset_version(assets, kVersionFile);
  auto remote = assets::fetch_remote_version(manifest_url);
  if (!remote) {
    if (!installed)
      return fail(assets::manifest_failure(remote.error(), "the voice model is not installed"));
    app.events().emit("whisper_download_complete", json{{"updated", false}, {"offline", true}});
    return std::string("Voice model already installed (offline)");
  }
  // The versions are compared for equality, not order, so a local version newer than the
  // manifest's also leads to a download. A matching version file without a model does not stop
  // here.
  if (installed && local && *local == remote->version) {
    app.events().emit("whisper_download_complete", json{{"updated", false}});
    return std::string("Voice model up to date");
  }
  // Nothing unverified becomes the model: the manifest must name its digest.
  if (!remote->sha256 || !is_sha256_hex(*remote->sha256))
    return fail("The voice model manifest carries no SHA-256 checksum; the download was refused.");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  auto downloaded = assets::download_asset_file(app, remote->url, model, "whisper_download_progress", remote->sha256,
                                                remote->size);
  if (!downloaded) return fail(downloaded.error());
  // Only now, after the checks: an interrupted download keeps the old number.
  assets::write_asset_version(assets, kVersionFile, remote->version);
  app.events().emit("whisper_download_complete", json{{"updated", true}});
  return std::string("Voice model downloaded");
}

}  // namespace kivo::whisper
