/*
 * Holds the table of seed versions and answers which of them are missing and where their files
 * are. missing_seed_bibles compares the table with the rows of bible_versions, and find_bible_file
 * turns a table entry's file name into a path, trying the assets folder before the resource
 * folders. Each candidate passes through accept_bible_file, which keeps the mislabelled KJV text
 * from being imported. Database errors are logged and answered as "not there" instead of being
 * thrown.
 */
#include "bible_seed/services.hpp"

#include <system_error>

#include "assets/assets.hpp"
#include "bible/bible_file.hpp"
#include "core/log.hpp"
#include "platform/confine.hpp"

namespace kivo::bible_seed {
namespace fs = std::filesystem;

// File name and id are separate because one cannot be derived from the other: "NET_x.json" holds
// NET, and "Bishops.json" holds BISHOPS. Change the array size along with the rows, here and in
// the header; too few rows would leave entries with empty names that still count as missing
// versions.
const std::array<SeedBibleEntry, 36> kSeedBibles = {{
    {"NKJV.json", "NKJV", "New King James Version (NKJV)"},
    {"NIV.json", "NIV", "New International Version"},
    {"NASB.json", "NASB", "New American Standard Bible"},
    {"ESV.json", "ESV", "English Standard Version"},
    {"NLT.json", "NLT", "New Living Translation"},
    {"AMP.json", "AMP", "Amplified Bible"},
    {"TPT.json", "TPT", "The Passion Translation"},
    {"KJV.json", "KJV", "King James Version (KJV)"},
    {"MSG.json", "MSG", "The Message"},
    {"ABC.json", "ABC", "African Bible Commentary"},
    {"ACV.json", "ACV", "A Conservative Version"},
    {"Bishops.json", "BISHOPS", "Bishops' Bible"},
    {"CEV.json", "CEV", "Contemporary English Version"},
    {"Douay-Rheims.json", "DOUAY", "Douay-Rheims Bible"},
    {"EASY.json", "EASY", "EasyEnglish Bible"},
    {"ERV.json", "ERV", "Easy-to-Read Version"},
    {"GNB.json", "GNB", "Good News Bible"},
    {"GW.json", "GW", "GOD'S WORD Translation"},
    {"ICB.json", "ICB", "International Children's Bible"},
    {"JUB.json", "JUB", "Jubilee Bible 2000"},
    {"KJ21.json", "KJ21", "21st Century King James Version"},
    {"MKJV.json", "MKJV", "Modern King James Version"},
    {"NET_x.json", "NET", "New English Translation"},
    {"NIV_UK.json", "NIV-UK", "New International Version (UK)"},
    {"NJB.json", "NJB", "New Jerusalem Bible"},
    {"RNKJV.json", "RNKJV", "Restored Name King James Version"},
    {"RSV.json", "RSV", "Revised Standard Version"},
    {"RV.json", "RV", "Revised Version"},
    {"RWB.json", "RWB", "Revised Webster Bible"},
    {"TMB.json", "TMB", "Third Millennium Bible"},
    {"TNIV.json", "TNIV", "Today's New International Version"},
    {"VW.json", "VW", "Voice in the Wilderness"},
    {"AFV.json", "AFV", "Amplified Free Version"},
    {"AMPC.json", "AMPC", "Amplified Bible, Classic Edition"},
    {"ISV.json", "ISV", "International Standard Version"},
    {"PCM.json", "PCM", "Nigerian Pidgin English Bible"},
}};

// One mark is enough. step_kjv_repair looks for the same two phrases in the stored verses, so keep
// them alike; this search is case-sensitive, while LIKE ignores the case of ASCII letters.
bool is_corrupt_kjv_text(std::string_view text) {
  return text.find("Bible_English_ACV") != std::string_view::npos ||
         text.find("dwell in it are found guilty") != std::string_view::npos;
}

bool accept_bible_file(std::string_view name, const fs::path& path) {
  if (name != "KJV.json") return true;
  auto text = bible::read_utf8_file(path);
  if (!text) return true;
  if (!is_corrupt_kjv_text(*text)) return true;
  log::warn(kLog, "[bible_seed] Rejecting corrupt KJV file candidate at {}", path.string());
  return false;
}

namespace {
// The file's metadata can be read.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}
}  // namespace

std::optional<fs::path> find_bible_file(App& app, const std::string& name) {
  // A plain file name only: the lookup never leaves its folders.
  if (!platform::is_plain_file_name(name)) return std::nullopt;
  // The name must have been checked before it is joined, since joining an absolute path would
  // replace the folder altogether.
  fs::path in_assets = assets::assets_dir(app) / "bibles" / name;
  if (present(in_assets)) {
    if (accept_bible_file(name, in_assets)) return in_assets;
    std::error_code ec;
    // Deleting the refused copy stops it from being examined at each lookup. If the deletion
    // fails, the search still goes on to the resource folders.
    fs::remove(in_assets, ec);
  }
  const fs::path& res = app.paths().resources;
  if (res.empty()) return std::nullopt;
  // A refused file does not end the search; the next folder may hold a usable one.
  for (fs::path p : {res / "_up_" / "resources" / "bibles" / name, res / "resources" / "bibles" / name,
                     res / "bibles" / name}) {
    if (present(p) && accept_bible_file(name, p)) return p;
  }
  return std::nullopt;
}

// A failed query also gives false, so callers treat that version as missing.
bool version_row_exists(db::Db& conn, std::string_view id) {
  try {
    auto st = conn.prepare("SELECT COUNT(*) FROM bible_versions WHERE id = ?");
    st.bind(1, id);
    return st.step() && st.i64(0) > 0;
  } catch (const std::exception&) {
    log::dropped("bible_seed", fmt::format("[bible_seed] Looking up the version {}", id), log::Level::debug);
    return false;
  }
}

std::vector<SeedBibleEntry> missing_seed_bibles(db::Db& conn) {
  std::vector<SeedBibleEntry> out;
  for (const auto& e : kSeedBibles)
    if (!version_row_exists(conn, e.id)) out.push_back(e);
  return out;
}

// Ids are quoted but not escaped, which works because none in the table contains a single quote; a
// new id must keep to that. Two entries would give 'NKJV', 'NIV'.
std::string seed_id_list() {
  std::string out;
  for (const auto& e : kSeedBibles) {
    if (!out.empty()) out += ", ";
    out += '\'';
    out += e.id;
    out += '\'';
  }
  return out;
}

}  // namespace kivo::bible_seed
