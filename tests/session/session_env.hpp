#pragma once
// A test app with the session commands, its own temporary folder, and ZIP
// helpers: a reader of the raw central directory (independent of the writer)
// and a maker of crafted packages.
#include <zip.h>
#include <zlib.h>

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/library_paths.hpp"
#include "platform/picked_paths.hpp"
#include "platform/temp_folders.hpp"
#include "session/commands.hpp"
#include "support/read_file.hpp"
#include "support/test_app.hpp"

namespace kivo::test {

namespace fs = std::filesystem;

inline void put_file(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// A file's content as a tree holds it: short texts as they are, anything longer by size and digest.
inline std::string content_key(const std::string& bytes) {
  if (bytes.size() <= 64) return bytes;
  return fmt::format("<{} bytes, crc {:08x}>", bytes.size(),
                     crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Every file and link below root: relative path to content (a link to "-> target").
using Tree = std::map<std::string, std::string>;
inline Tree snapshot(const fs::path& root) {
  Tree t;
  std::error_code ec;
  if (!fs::exists(root, ec)) return t;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    auto rel = fs::relative(it->path(), root).string();
    if (it->is_symlink()) t[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) t[rel] = content_key(read_file(it->path()));
    else if (it->is_directory()) t[rel + "/"] = "";
  }
  return t;
}

inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class SessionApp : public TestApp {
 public:
  SessionApp() : SessionApp(fs::path{}) {}
  // An installation in `root` (home, data folder and the rest), for a test that starts it twice.
  explicit SessionApp(const fs::path& root) : TestApp(root), scratch_(root.empty() ? dir_.path() : root) {
    dispatcher().add(session_commands());
    fs::create_directories(scratch_ / "tmp");
    app().manage(std::make_shared<platform::IssuedTempFolders>(scratch_ / "tmp"));
  }
  fs::path library() { return platform::library_paths(app()).library; }
  // The path as the operator's choice in an open dialog, or in a save dialog.
  fs::path picked(const fs::path& p) {
    platform::picked_paths(app()).add(p);
    return p;
  }
  fs::path save_picked(const fs::path& p) {
    platform::picked_paths(app()).add_save_target(p);
    return p;
  }
  fs::path tmp() const { return scratch_ / "tmp"; }
  fs::path scratch() const { return scratch_; }

 private:
  TempDir dir_;
  fs::path scratch_;
};

// ---- reading packages byte by byte ----

struct RawEntry {
  std::string name;
  std::uint16_t flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0, compressed = 0, size = 0, local_offset = 0;
  std::vector<std::uint16_t> central_extra, local_extra;
  std::string data;  // the entry's bytes, inflated when deflated
};

struct RawZip {
  std::vector<RawEntry> entries;
  bool zip64_end = false;
};

inline std::uint16_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b.at(at)) | (static_cast<unsigned char>(b.at(at + 1)) << 8));
}
inline std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | (std::uint32_t(u16(b, at + 2)) << 16); }

inline std::vector<std::uint16_t> extra_ids(const std::string& b, std::size_t at, std::size_t len) {
  std::vector<std::uint16_t> ids;
  for (std::size_t p = at; p + 4 <= at + len; p += 4 + u16(b, p + 2)) ids.push_back(u16(b, p));
  return ids;
}

inline std::string inflate_raw(const std::string& in, std::size_t size) {
  std::string out(size, '\0');
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return "<inflate failed>";
  return out;
}

inline RawZip read_raw_zip(const fs::path& p) {
  const std::string b = read_file(p);
  RawZip z;
  std::size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos) return z;
  z.zip64_end = b.find(std::string("PK\x06\x06", 4)) != std::string::npos;
  std::size_t count = u16(b, eocd + 10);
  std::size_t at = u32(b, eocd + 16);
  for (std::size_t i = 0; i < count; ++i) {
    RawEntry e;
    e.flags = u16(b, at + 8);
    e.method = u16(b, at + 10);
    e.time = u16(b, at + 12);
    e.date = u16(b, at + 14);
    e.crc = u32(b, at + 16);
    e.compressed = u32(b, at + 20);
    e.size = u32(b, at + 24);
    std::size_t name_len = u16(b, at + 28), extra_len = u16(b, at + 30), comment_len = u16(b, at + 32);
    e.local_offset = u32(b, at + 42);
    e.name = b.substr(at + 46, name_len);
    e.central_extra = extra_ids(b, at + 46 + name_len, extra_len);
    std::size_t l = e.local_offset;
    std::size_t lname = u16(b, l + 26), lextra = u16(b, l + 28);
    e.local_extra = extra_ids(b, l + 30 + lname, lextra);
    std::string stored = b.substr(l + 30 + lname + lextra, e.compressed);
    e.data = e.method == 8 ? inflate_raw(stored, e.size) : stored;
    z.entries.push_back(std::move(e));
    at += 46 + name_len + extra_len + comment_len;
  }
  return z;
}

// ---- crafting packages ----

struct Crafted {
  std::string name;
  std::string content;
  bool link = false;    // marked as a symbolic link in its Unix attributes
  bool folder = false;  // a folder entry
};

inline void make_zip(const fs::path& path, const std::vector<Crafted>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& e : entries) {
    zip_int64_t idx;
    if (e.folder) {
      idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      auto* copy = static_cast<char*>(std::malloc(e.content.size() + 1));
      std::memcpy(copy, e.content.data(), e.content.size());
      zip_source_t* src = zip_source_buffer(za, copy, e.content.size(), 1);
      idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    }
    if (idx >= 0 && e.link)
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, (0120777u << 16));
  }
  zip_close(za);
}

// The entries of a small valid package, for tests that change one thing.
inline std::vector<Crafted> valid_package(std::string manifest = R"({"schema_version":1})") {
  return {
      {"indexeddb.json", R"({"songs":{"keyed":true,"keys":null,"values":[{"id":"s1","cover":{"__kivoBlob":"idb-blobs/1-0.bin","__mime":"image/png"}}]}})"},
      {"localstorage.json", R"({"kivo_live_bg_color":"x"})"},
      {"idb-blobs/1-0.bin", "PNGBYTES"},
      {"library/Songs/Amazing Grace.txt", "Amazing grace"},
      {"manifest.json", manifest},
  };
}

}  // namespace kivo::test
