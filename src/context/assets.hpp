#pragma once
// The embedded web assets: every file of the UI build as a Brotli stream in a
// perfect-hash map keyed by URL path, with the content-security hashes.
// The table itself is generated at build time (build/generated/...).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::context {

struct HashSource {
  enum class Kind { script, style } kind = Kind::script;
  std::string value;  // "'sha256-…'"
};

class AssetTable {
 public:
  virtual ~AssetTable() = default;
  // The file's bytes, freshly decompressed; nullopt when the key is absent.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  virtual bool contains(std::string_view key) const = 0;
  // Every (key, bytes) pair in table order.
  virtual void for_each(const std::function<void(std::string_view key, const std::vector<std::uint8_t>&)>& fn) const = 0;
  virtual std::vector<std::string> keys() const = 0;
  // Global script hashes plus the page's own.
  virtual std::vector<HashSource> page_hashes(std::string_view page_key) const = 0;

  // Request resolution: URL path -> the key to serve, or nullopt (not found).
  std::optional<std::string> resolve(std::string_view url_path) const;
};

// The table compiled into this binary.
const AssetTable& embedded_assets();

// MIME type by extension (and "text/html; charset=utf-8" for .html).
std::string mime_type(std::string_view key);

}  // namespace kivo::context
