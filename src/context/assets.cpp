/*
 * Serves the packed web files: a request path becomes a key, the key is looked up through the
 * perfect hash, and the Brotli stream found there is decompressed anew for each request. resolve
 * tries its candidates through contains, so it works for any AssetTable. PackedAssetTable reads
 * the generated arrays in place and hands out decompressed copies. The hash lists for the content
 * security policy come from the same table.
 */
#include "context/assets.hpp"

#include <brotli/decode.h>

#include <array>

#include "context/packed_assets.hpp"
#include "core/percent.hpp"

namespace kivo::context {

namespace {

std::string_view key_of(const PackedAsset& a) { return {a.key, a.key_size}; }
std::string_view key_of(const PackedPage& p) { return {p.key, p.key_size}; }

// Kind 1 is a style hash; any other value counts as a script hash.
HashSource to_source(const PackedHash& h) {
  return {h.kind == 1 ? HashSource::Kind::style : HashSource::Kind::script, h.text};
}

}  // namespace

// The whole stream is given at the start, so a decoder that asks for more input has met a
// truncated stream, and the result is nullopt rather than partial data.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const unsigned char> stream) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::size_t avail_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  BrotliDecoderResult r;
  do {
    std::array<std::uint8_t, 65536> buf;
    std::size_t avail_out = buf.size();
    std::uint8_t* next_out = buf.data();
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // avail_out is what the decoder left unused, so the difference is what it wrote. A file of
    // 150000 bytes arrives as 65536, 65536 and 18928.
    out.insert(out.end(), buf.data(), buf.data() + (buf.size() - avail_out));
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // Released before the result is judged, so that the failure return frees the decoder too.
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

const PackedAsset* PackedAssetTable::find(std::string_view key) const {
  const auto idx = phf_candidate(data_.asset_map, data_.asset_count, key);
  if (!idx) return nullptr;
  const PackedAsset& a = data_.assets[*idx];
  // The perfect hash can name a slot for a key that is not in the table, so the stored key must be
  // compared before the slot is trusted.
  return key_of(a) == key ? &a : nullptr;
}

// Returns a view of the still compressed bytes inside the blob; nothing is copied.
std::optional<std::span<const unsigned char>> PackedAssetTable::stream(std::string_view key) const {
  const PackedAsset* a = find(key);
  if (!a) return std::nullopt;
  return std::span<const unsigned char>(data_.blob + a->offset, a->size);
}

// nullopt means either an absent key or a stream that did not decompress; contains tells the two
// apart.
std::optional<std::vector<std::uint8_t>> PackedAssetTable::get(std::string_view key) const {
  const auto s = stream(key);
  if (!s) return std::nullopt;
  return brotli_decompress(*s);
}

bool PackedAssetTable::contains(std::string_view key) const { return find(key) != nullptr; }

void PackedAssetTable::for_each(
    const std::function<void(std::string_view, const std::vector<std::uint8_t>&)>& fn) const {
  for (std::size_t i = 0; i < data_.asset_count; ++i) {
    const PackedAsset& a = data_.assets[i];
    const auto bytes = brotli_decompress({data_.blob + a.offset, a.size});
    // A stream that fails to decompress is passed on as an empty file, so the callback still runs
    // once for each asset. The bytes live only until the callback returns.
    fn(key_of(a), bytes ? *bytes : std::vector<std::uint8_t>{});
  }
}

std::vector<std::string> PackedAssetTable::keys() const {
  std::vector<std::string> out;
  out.reserve(data_.asset_count);
  for (std::size_t i = 0; i < data_.asset_count; ++i) out.emplace_back(key_of(data_.assets[i]));
  return out;
}

std::vector<HashSource> PackedAssetTable::global_hashes() const {
  std::vector<HashSource> out;
  for (std::size_t i = 0; i < data_.global_hash_count; ++i) out.push_back(to_source(data_.global_hashes[i]));
  return out;
}

// The hashes of the pages share one array, and each page owns a run of it: first 4 and count 2
// mean entries 4 and 5. An unknown page gets the global hashes alone.
std::vector<HashSource> PackedAssetTable::page_hashes(std::string_view page_key) const {
  std::vector<HashSource> out = global_hashes();
  const auto idx = phf_candidate(data_.page_map, data_.page_count, page_key);
  if (idx && key_of(data_.pages[*idx]) == page_key) {
    const PackedPage& p = data_.pages[*idx];
    for (std::uint32_t i = 0; i < p.count; ++i) out.push_back(to_source(data_.page_hashes[p.first + i]));
  }
  return out;
}

// For "/docs/a%20b/?x=1" the query goes first, then the trailing slash, then the escapes are
// decoded, giving the key "/docs/a b". Cutting before decoding keeps an escaped "?" as part of the
// name.
std::optional<std::string> AssetTable::resolve(std::string_view url_path) const {
  // Only the path counts; a query or fragment that reached us is dropped.
  if (const auto cut = url_path.find_first_of("?#"); cut != std::string_view::npos) url_path = url_path.substr(0, cut);
  if (!url_path.empty() && url_path.back() == '/') url_path.remove_suffix(1);
  std::string path = kivo::percent_decode(url_path);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // Names split at "/" and "\"; "." and ".." are kept as literal names.
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    // Empty pieces are skipped, so "a//b" gives "/a/b".
    if (end > start) key += "/" + path.substr(start, end - start);
    start = end + 1;
  }
  if (key.empty()) key = "/index.html";

  // The order sets the preference: the exact file, the page without its extension, the folder's
  // index, then the start page. Unknown paths therefore get "/index.html", and nullopt comes back
  // only when the table lacks that file.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (contains(candidate)) return candidate;
  }
  return std::nullopt;
}

const AssetTable& embedded_assets() {
  static const PackedAssetTable table(kivo_embedded_table);
  return table;
}

// Only the part after the last slash is searched for a dot, so "/v1.2/readme" has no extension and
// falls to the generic type at the end.
std::string mime_type(std::string_view key) {
  const auto slash = key.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  std::string ext;
  if (dot != std::string_view::npos)
    for (char c : name.substr(dot + 1)) ext.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  struct Entry {
    const char* ext;
    const char* type;
  };
  static constexpr Entry types[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},
      {"flac", "audio/flac"},
      {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},
      {"webm", "video/webm"},
      {"ogv", "video/ogg"},
      {"mov", "video/quicktime"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
      {"onnx", "application/octet-stream"},
  };
  for (const auto& e : types)
    if (ext == e.ext) return e.type;
  return "application/octet-stream";
}

}  // namespace kivo::context
