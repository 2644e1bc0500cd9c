// kivo-packer: turns a built web UI folder into the embedded asset table.
//
//   kivo-packer --dist DIR --out DIR --symbol NAME
//
// Writes OUT/NAME.bin (every distinct file content as one Brotli stream,
// back to back) and OUT/NAME.cpp (the perfect-hash maps, the script hashes and
// a table record named NAME that points into the blob, which the .cpp pulls
// into read-only data with .incbin). Both files are rewritten only when their
// content changes, so an unchanged UI does not recompile anything.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "context/packed_table.hpp"

namespace fs = std::filesystem;
using kivo::context::PackedDisplacement;
using kivo::context::PhfHashes;

namespace {

using Bytes = std::vector<unsigned char>;
using Digest = std::array<unsigned char, 32>;

[[noreturn]] void die(const std::string& message) {
  std::cerr << "kivo-packer: " << message << std::endl;
  std::_Exit(1);  // also from a compression thread: no unwinding, no static teardown
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) die("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_if_changed(const fs::path& p, const std::string& content) {
  std::error_code ec;
  if (fs::exists(p, ec) && read_file(p) == content) return;
  const fs::path tmp = p.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) die("cannot write " + tmp.string());
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) die("cannot write " + tmp.string());
  }
  fs::rename(tmp, p, ec);
  if (ec) die("cannot rename " + tmp.string() + ": " + ec.message());
}

Digest sha256(std::string_view data) {
  Digest d{};
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_sha256(), nullptr) || len != d.size())
    die("SHA-256 failed");
  return d;
}

std::string base64(const Digest& d) {
  std::string out(4 * ((d.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), d.data(), static_cast<int>(d.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string hash_source(std::string_view data) { return "'sha256-" + base64(sha256(data)) + "'"; }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Bytes brotli_compress(const std::string& data, const std::string& key) {
  // The empty stream: one byte, window bits 16, last and empty meta-block.
  if (data.empty()) return {0x3B};
  const bool text = ends_with(key, ".html") || ends_with(key, ".js") || ends_with(key, ".css") ||
                    ends_with(key, ".json") || ends_with(key, ".svg") || ends_with(key, ".txt");
  const int quality = data.size() > (8u << 20) ? 9 : BROTLI_MAX_QUALITY;
  std::size_t out_size = BrotliEncoderMaxCompressedSize(data.size());
  Bytes out(out_size);
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const uint8_t*>(data.data()), &out_size, out.data()))
    die("Brotli compression failed for " + key);
  out.resize(out_size);
  return out;
}

std::string brotli_decompress(const Bytes& in) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  std::size_t avail_in = in.size();
  const uint8_t* next_in = in.data();
  BrotliDecoderResult r;
  do {
    std::array<uint8_t, 65536> buf;
    std::size_t avail_out = buf.size();
    uint8_t* next_out = buf.data();
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) die("Brotli round trip failed");
  return out;
}

// The contents of the inline scripts of an HTML page, in document order.
// Scripts with a src attribute and data blocks (a type that is not script)
// are skipped; the content is taken byte for byte, as the browser hashes it.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  const std::string lc = lower(html);
  std::size_t pos = 0;
  while ((pos = lc.find("<script", pos)) != std::string::npos) {
    const std::size_t after = pos + 7;
    if (after < lc.size() && !std::isspace(static_cast<unsigned char>(lc[after])) && lc[after] != '>') {
      pos = after;
      continue;
    }
    const std::size_t tag_end = lc.find('>', after);
    if (tag_end == std::string::npos) break;
    const std::string attrs = lc.substr(after, tag_end - after);
    const std::size_t close = lc.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    bool has_src = false;
    std::string type;
    // A small attribute scanner: name[=value] with optional quotes.
    std::size_t i = 0;
    while (i < attrs.size()) {
      while (i < attrs.size() && (std::isspace(static_cast<unsigned char>(attrs[i])) || attrs[i] == '/')) ++i;
      std::size_t ns = i;
      while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i])) && attrs[i] != '=' &&
             attrs[i] != '/')
        ++i;
      const std::string name = attrs.substr(ns, i - ns);
      std::string value;
      while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
      if (i < attrs.size() && attrs[i] == '=') {
        ++i;
        while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
        if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
          const char q = attrs[i++];
          const std::size_t vs = i;
          while (i < attrs.size() && attrs[i] != q) ++i;
          value = attrs.substr(vs, i - vs);
          if (i < attrs.size()) ++i;
        } else {
          const std::size_t vs = i;
          while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
          value = attrs.substr(vs, i - vs);
        }
      }
      if (name == "src") has_src = true;
      if (name == "type") type = value;
      if (name.empty() && i < attrs.size()) ++i;
    }
    const bool executable = type.empty() || type == "module" || type == "text/javascript" ||
                            type == "application/javascript" || type == "text/ecmascript";
    if (!has_src && executable) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close + 8;
  }
  return scripts;
}

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

struct Phf {
  std::uint64_t hash_key = 0;
  std::vector<PackedDisplacement> displacements;
  std::vector<std::size_t> order;  // order[slot] = index of the key placed there
};

// Hash-and-displace: buckets of about five keys, largest first, each given
// the first (d1, d2) that puts all its keys on free slots. A fresh hash key
// is drawn when some bucket finds none.
std::optional<Phf> try_phf(const std::vector<std::string>& keys, std::uint64_t hash_key) {
  const std::size_t n = keys.size();
  Phf phf;
  phf.hash_key = hash_key;
  if (n == 0) return phf;
  const std::size_t bucket_count = (n + 4) / 5;
  std::vector<PhfHashes> hashes;
  for (const auto& k : keys) hashes.push_back(kivo::context::phf_hashes(hash_key, k));
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> bucket_order(bucket_count);
  for (std::size_t i = 0; i < bucket_count; ++i) bucket_order[i] = i;
  std::stable_sort(bucket_order.begin(), bucket_order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });
  std::vector<std::optional<std::size_t>> slots(n);
  std::vector<std::uint64_t> generation(n, 0);  // slot -> attempt that tentatively took it
  std::uint64_t attempt = 0;
  phf.displacements.assign(bucket_count, PackedDisplacement{0, 0});
  for (std::size_t b : bucket_order) {
    bool placed = buckets[b].empty();
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++attempt;
        std::vector<std::uint32_t> taken;
        bool ok = true;
        for (std::size_t key : buckets[b]) {
          const std::uint32_t idx = kivo::context::phf_index(hashes[key], {d1, d2}, static_cast<std::uint32_t>(n));
          if (slots[idx] || generation[idx] == attempt) {
            ok = false;
            break;
          }
          generation[idx] = attempt;
          taken.push_back(idx);
        }
        if (!ok) continue;
        for (std::size_t j = 0; j < taken.size(); ++j) slots[taken[j]] = buckets[b][j];
        phf.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  for (const auto& s : slots) phf.order.push_back(*s);
  return phf;
}

Phf build_phf(const std::vector<std::string>& keys) {
  std::uint64_t seed = 0x4b49564f44455831ULL;  // fixed, so builds are reproducible
  for (int tries = 0; tries < 10000; ++tries) {
    if (auto phf = try_phf(keys, splitmix64(seed))) return *phf;
  }
  die("no perfect hash found");
}

// A C++ string literal for arbitrary bytes (octal escapes, never ambiguous).
std::string literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string hex_digest(const Digest& d) {
  std::string s;
  char buf[3];
  for (unsigned char c : d) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    s += buf;
  }
  return s;
}

struct Page {
  std::string key;
  std::vector<std::string> hashes;
};

}  // namespace

int main(int argc, char** argv) {
  fs::path dist, out_dir;
  std::string symbol;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--dist") dist = argv[i + 1];
    else if (a == "--out") out_dir = argv[i + 1];
    else if (a == "--symbol") symbol = argv[i + 1];
    else die("unknown option " + a);
  }
  if (dist.empty() || out_dir.empty() || symbol.empty())
    die("usage: kivo-packer --dist DIR --out DIR --symbol NAME");
  for (char c : symbol)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') die("symbol must be a C identifier");
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) die("no such folder: " + dist.string());
  fs::create_directories(out_dir, ec);

  // Every regular file, keyed by its URL path, in byte order of the keys.
  std::map<std::string, fs::path> files;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    files["/" + fs::relative(it->path(), dist).generic_string()] = it->path();
  }
  if (ec) die("cannot list " + dist.string() + ": " + ec.message());

  std::vector<std::string> keys;
  std::vector<std::size_t> stream_of;  // per key
  std::vector<std::pair<std::uint64_t, std::uint64_t>> streams;  // offset, size
  std::map<Digest, std::size_t> by_content;
  std::string blob;
  std::vector<std::string> global_hashes;
  std::vector<Page> pages;
  // First pass: keys, hashes and the distinct contents, in key order.
  struct Distinct {
    std::string key;  // the first key with this content (picks the Brotli mode)
    std::string data;
    Bytes packed;
  };
  std::vector<Distinct> distinct;
  for (const auto& [key, path] : files) {
    std::string data = read_file(path);
    const Digest digest = sha256(data);
    auto found = by_content.find(digest);
    if (found == by_content.end()) found = by_content.emplace(digest, distinct.size()).first;
    keys.push_back(key);
    stream_of.push_back(found->second);
    if (ends_with(key, ".js")) global_hashes.push_back(hash_source(data));
    if (ends_with(key, ".html")) {
      Page page{key, {}};
      for (const auto& script : inline_scripts(data)) page.hashes.push_back(hash_source(script));
      pages.push_back(std::move(page));
    }
    if (found->second == distinct.size()) distinct.push_back({key, std::move(data), {}});
  }
  // Second pass: compress the distinct contents on every core, each checked
  // by decompressing it again.
  {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
      for (std::size_t i; (i = next++) < distinct.size();) {
        distinct[i].packed = brotli_compress(distinct[i].data, distinct[i].key);
        if (brotli_decompress(distinct[i].packed) != distinct[i].data) failed = true;
      }
    };
    std::vector<std::thread> workers;
    const unsigned n = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
    for (unsigned t = 0; t < n; ++t) workers.emplace_back(work);
    for (auto& w : workers) w.join();
    if (failed) die("Brotli round trip differs");
  }
  for (const auto& d : distinct) {
    while (blob.size() % 8) blob.push_back('\0');
    streams.emplace_back(blob.size(), d.packed.size());
    blob.append(reinterpret_cast<const char*>(d.packed.data()), d.packed.size());
  }

  const Phf asset_phf = build_phf(keys);
  std::vector<std::string> page_keys;
  for (const auto& p : pages) page_keys.push_back(p.key);
  const Phf page_phf = build_phf(page_keys);

  const fs::path bin_path = fs::absolute(out_dir / (symbol + ".bin"));
  write_if_changed(bin_path, blob);

  std::ostringstream cpp;
  std::string asm_path;
  for (char c : bin_path.string()) {
    if (c == '"' || c == '\\') asm_path += '\\';
    asm_path += c;
  }
  const std::string blob_sym = "kivo_blob_" + symbol;
  cpp << "// Generated by kivo-packer from " << dist.generic_string() << "; do not edit.\n"
      << "// blob sha256 " << hex_digest(sha256(blob)) << ", " << keys.size() << " files, " << streams.size()
      << " streams\n"
      << "#include \"context/packed_table.hpp\"\n\n"
      << "__asm__(" << literal(".section .rodata\n.balign 16\n.globl " + blob_sym + "\n.hidden " + blob_sym +
                               "\n.type " + blob_sym + ", @object\n" + blob_sym + ":\n.incbin \"" + asm_path +
                               "\"\n.byte 0\n.size " + blob_sym + ", .-" + blob_sym + "\n.previous\n")
      << ");\n"
      << "extern \"C\" const unsigned char " << blob_sym << "[];\n\n"
      << "namespace {\nusing namespace kivo::context;\n";

  auto emit_disps = [&](const char* name, const Phf& phf) {
    if (phf.displacements.empty()) return std::string("nullptr, 0");
    cpp << "constexpr PackedDisplacement " << name << "[] = {";
    for (const auto& d : phf.displacements) cpp << "{" << d.d1 << "u, " << d.d2 << "u}, ";
    cpp << "};\n";
    return std::string(name) + ", " + std::to_string(phf.displacements.size());
  };
  const std::string asset_disps = emit_disps("asset_displacements", asset_phf);
  const std::string page_disps = emit_disps("page_displacements", page_phf);

  std::string assets_ref = "nullptr, 0";
  if (!keys.empty()) {
    cpp << "constexpr PackedAsset assets[] = {\n";
    for (std::size_t slot : asset_phf.order) {
      const auto& [off, size] = streams[stream_of[slot]];
      cpp << "  {" << literal(keys[slot]) << ", " << keys[slot].size() << "u, " << off << "u, " << size << "u},\n";
    }
    cpp << "};\n";
    assets_ref = "assets, " + std::to_string(keys.size());
  }
  auto emit_hashes = [&](const char* name, const std::vector<std::string>& hs) {
    if (hs.empty()) return std::string("nullptr, 0");
    cpp << "constexpr PackedHash " << name << "[] = {\n";
    for (const auto& h : hs) cpp << "  {0, " << literal(h) << "},\n";
    cpp << "};\n";
    return std::string(name) + ", " + std::to_string(hs.size());
  };
  const std::string globals_ref = emit_hashes("global_hashes", global_hashes);
  std::vector<std::string> page_sources;
  std::string pages_ref = "nullptr, 0";
  if (!pages.empty()) {
    std::ostringstream rows;
    for (std::size_t slot : page_phf.order) {
      const Page& p = pages[slot];
      rows << "  {" << literal(p.key) << ", " << p.key.size() << "u, " << page_sources.size() << "u, "
           << p.hashes.size() << "u},\n";
      page_sources.insert(page_sources.end(), p.hashes.begin(), p.hashes.end());
    }
    cpp << "constexpr PackedPage pages[] = {\n" << rows.str() << "};\n";
    pages_ref = "pages, " + std::to_string(pages.size());
  }
  const std::string page_sources_ref = emit_hashes("page_sources", page_sources);

  char key_hex[32];
  std::snprintf(key_hex, sizeof key_hex, "0x%016llxULL", static_cast<unsigned long long>(asset_phf.hash_key));
  char page_key_hex[32];
  std::snprintf(page_key_hex, sizeof page_key_hex, "0x%016llxULL",
                static_cast<unsigned long long>(page_phf.hash_key));
  cpp << "}  // namespace\n\n"
      << "extern const kivo::context::PackedTableData " << symbol << ";\n"
      << "const kivo::context::PackedTableData " << symbol << " = {\n"
      << "  " << blob_sym << ", " << blob.size() << "u,\n"
      << "  {" << key_hex << ", " << asset_disps << "}, " << assets_ref << ",\n"
      << "  " << globals_ref << ",\n"
      << "  {" << page_key_hex << ", " << page_disps << "}, " << pages_ref << ",\n"
      << "  " << page_sources_ref << ",\n"
      << "};\n";
  write_if_changed(out_dir / (symbol + ".cpp"), cpp.str());
  std::cout << "kivo-packer: " << keys.size() << " files, " << streams.size() << " streams, " << blob.size()
            << " bytes packed from " << dist.string() << "\n";
  return 0;
}
