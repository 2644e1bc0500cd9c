/*
 * Finds the NDI shared library, checks it and keeps it for the life of the process. The first call
 * of runtime() turns the environment into an ordered list of paths, and the loader tries them
 * until one opens, has every needed symbol and initialises. The outcome, found or not, stays in
 * one static, so a library installed later is seen only after a restart.
 */
#include "ndi/runtime.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/log.hpp"

namespace kivo::ndi {
namespace {

constexpr const char* kRuntimeModule = "ndi_send";
constexpr const char* kFolderVars[] = {"NDI_RUNTIME_DIR_V6", "NDI_RUNTIME_DIR_V5", "NDI_RUNTIME_DIR_V4"};
constexpr const char* kSonames[] = {"libndi.so.6", "libndi.so.5", "libndi.so"};

bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    // n is the count of continuation bytes the lead byte calls for; 4 marks a byte that cannot
    // lead. For C3 A9, n is 1 and i moves on by 2, while a lone C3 at the end is refused because i
    // + n reaches the size.
    std::size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    if (n == 4 || i + n >= s.size() + (n ? 0 : 1)) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

std::string dl_error() {
  // dlerror() gives null when no error is pending, and a std::string must not be built from null.
  const char* e = dlerror();
  return e ? e : "unknown error";
}

}  // namespace

std::vector<std::string> runtime_candidates(const std::function<std::optional<std::string>(const char*)>& env) {
  std::vector<std::string> out;
  for (const char* var : kFolderVars) {
    auto value = env(var);
    // Only an absolute folder: the library search must never reach "." or a
    // folder relative to wherever the program was started.
    if (!value || value->empty() || !valid_utf8(*value)) continue;
    std::filesystem::path folder(*value);
    if (!folder.is_absolute()) continue;
    // With /opt/ndi in the first variable the list starts /opt/ndi/libndi.so.6,
    // /opt/ndi/libndi.so.5, /opt/ndi/libndi.so.
    for (const char* so : kSonames) out.push_back((folder / so).lexically_normal().string());
  }
  // Bare names come last and leave the search to the dynamic linker's own paths.
  for (const char* so : kSonames) out.emplace_back(so);
  return out;
}

std::optional<Runtime> load_runtime(const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates) {
    // RTLD_NOW resolves undefined functions here, so a library that lacks a dependency fails now
    // and not in the middle of a send.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) continue;
    std::string error;
    auto sym = [&](const char* name) -> void* {
      // After the first miss the remaining lookups are skipped, so the log names the first missing
      // symbol.
      if (!error.empty()) return nullptr;
      dlerror();
      void* p = dlsym(handle, name);
      if (!p) error = std::string("missing ") + name + ": " + dl_error();
      return p;
    };
    Runtime rt;
    // Every entry point is looked up before the library is initialised, so that an incomplete
    // library is never left initialised when it is closed again.
    auto init = reinterpret_cast<bool (*)()>(sym("NDIlib_initialize"));
    rt.destroy = reinterpret_cast<void (*)()>(sym("NDIlib_destroy"));
    rt.send_create = reinterpret_cast<SendInstance (*)(const SendCreate*)>(sym("NDIlib_send_create"));
    rt.send_destroy = reinterpret_cast<void (*)(SendInstance)>(sym("NDIlib_send_destroy"));
    rt.send_send_video_v2 =
        reinterpret_cast<void (*)(SendInstance, const VideoFrameV2*)>(sym("NDIlib_send_send_video_v2"));
    rt.find_create_v2 = sym("NDIlib_find_create_v2");
    rt.find_destroy = sym("NDIlib_find_destroy");
    rt.find_wait_for_sources = sym("NDIlib_find_wait_for_sources");
    rt.find_get_current_sources = sym("NDIlib_find_get_current_sources");
    // init may be null when a lookup failed, so error has to be tested before the call.
    if (error.empty() && !init()) error = "NDIlib_initialize() returned false (unsupported CPU?)";
    if (!error.empty()) {
      dlclose(handle);
      log::warn(kRuntimeModule, "[NDI-OUT] {} present but unusable: {}", candidate, error);
      continue;
    }
    // The handle stays open, since the function pointers in rt lead into the library.
    rt.handle = handle;
    rt.path = candidate;
    log::info(kRuntimeModule, "[NDI-OUT] Loaded NDI runtime from {}", candidate);
    return rt;
  }
  log::error(kRuntimeModule, "[NDI-OUT] NDI runtime (libndi) not found. Install the NDI Tools/Runtime to enable broadcast output.");
  return std::nullopt;
}

const Runtime* runtime() {
  // A once-cell: concurrent first callers wait for the one search.
  static const std::optional<Runtime> slot = load_runtime(runtime_candidates([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  }));
  return slot ? &*slot : nullptr;
}

}  // namespace kivo::ndi
