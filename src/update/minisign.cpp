/*
 * Checks minisign signatures with libsodium. Key and signature texts go the same way: file_text
 * undoes an outer base64 layer, lines_of splits the result, and the base64 lines are decoded and
 * measured before a byte is used. verify and verify_file differ in how they supply the message;
 * verify_message decides by the signature's algorithm whether to hash it or take it whole, then
 * checks the message signature and the one over the trusted comment. Both must hold.
 */
#include "update/minisign.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace kivo::update {
namespace {

// Splits at newlines, drops a '\r' at a line's end and the empty lines at the end of the text:
// "a\r\nb\n\n" gives "a" and "b". The callers count lines, so a final newline must not add one.
// The views point into text, which has to outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
// The final space belongs to the prefix: what follows it is the comment as it was signed, byte for
// byte.
constexpr std::string_view kTrusted = "trusted comment: ";

// The text itself when it reads as a key or signature file, else its base64 decoding.
std::string file_text(std::string_view text) {
  if (text.starts_with(kUntrusted)) return std::string(text);
  // A bare key line is valid base64 too, but does not decode to a comment line, so it falls
  // through and is returned as it came.
  auto decoded = base64_decode(text);
  if (decoded && decoded->starts_with(kUntrusted)) return *decoded;
  return std::string(text);
}

bool init_sodium() {
  // Runs once, also when threads arrive together. sodium_init returns 1 when the library was
  // already started, so anything from 0 up is success.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  // Room for three bytes out of four characters, plus three for a remainder. A key line of 56
  // characters gets 45 bytes and fills 42; len then cuts the rest off.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (!init_sodium()) return fail("the signature library could not start");
  // Given an end pointer, the decoder stops at the first character it does not know and still
  // reports success. Comparing end with the end of the text refuses such input, a trailing newline
  // included.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &len,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("not valid base64");
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  // The lines are views into this string, so it has to stay alive until the key is decoded.
  const std::string file = file_text(text);
  auto lines = lines_of(file);
  std::string_view line;
  if (lines.size() == 1 && !lines[0].starts_with(kUntrusted)) line = lines[0];
  else if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) line = lines[1];
  else return fail("The update public key is not a minisign public key");
  auto raw = base64_decode(line);
  // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key, which gives the offsets 2
  // and 10 below.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
    return fail("The update public key is not a minisign Ed25519 public key");
  PublicKey k;
  std::memcpy(k.key_id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

namespace {

// A signature checked against a message that `message` hands over: whole
// (for a legacy "Ed" signature) or through a BLAKE2b-512 state (for "ED",
// the prehashed form, which never needs the message whole in memory).
struct Message {
  std::function<Result<void>(crypto_generichash_state&)> hash;
  // The view must stay valid until the signature check is done, so its bytes have to belong to
  // something outside the callback.
  std::function<Result<std::string_view>()> whole;
};

// Goes from form to content: line count and prefixes, decoded sizes, algorithm, key id, then the
// message signature and last the trusted comment. The message is not read before the cheaper
// checks have passed.
Result<void> verify_message(const PublicKey& key, std::string_view signature, const Message& message) {
  if (!init_sodium()) return fail("the signature library could not start");
  const std::string file = file_text(signature);
  auto lines = lines_of(file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("The signature is not in the minisign format");
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the signature, which starts at
  // offset 10.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return fail("The signature is not in the minisign format");
  const std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg != "Ed" && alg != "ED") return fail("The signature uses an unknown algorithm");
  // Compared first to give a wrong key its own message. The id proves nothing by itself; the
  // signature check below decides.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return fail("The signature was made with another key than the update key");
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  int bad;
  if (alg == "ED") {
    crypto_generichash_state state;
    // Without a key and at the full 64 bytes, because the signature was made over exactly this
    // digest. Another length would make a valid signature fail.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    if (auto r = message.hash(state); !r) return fail(r.error());
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    bad = crypto_sign_verify_detached(sig_bytes, digest, sizeof digest, key.key.data());
  } else {
    auto whole = message.whole();
    if (!whole) return fail(whole.error());
    bad = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(whole->data()), whole->size(),
                                      key.key.data());
  }
  if (bad) return fail("The signature does not match the update");

  // The trusted comment is signed together with the signature itself.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The second signature covers the 64 signature bytes followed by the comment, not the algorithm
  // and key id before them. This ties the comment to this one signature.
  std::string signed_comment(sig->data() + 10, crypto_sign_BYTES);
  signed_comment.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()))
    return fail("The signature's trusted comment does not match");
  return {};
}

}  // namespace

// Both callbacks serve the same view, so the caller's message has to live just for the call.
Result<void> verify(const PublicKey& key, std::string_view signature, std::string_view message) {
  return verify_message(key, signature,
                        {[&](crypto_generichash_state& st) -> Result<void> {
                           crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(message.data()),
                                                     message.size());
                           return {};
                         },
                         [&]() -> Result<std::string_view> { return message; }});
}

Result<void> verify_file(const PublicKey& key, std::string_view signature, int fd, std::uint64_t size) {
  // Declared outside the callbacks, so the mapping is still there when verify_message uses the
  // view, and is released when verify_file returns.
  struct Mapping {
    void* at = MAP_FAILED;
    std::size_t length = 0;
    ~Mapping() {
      if (at != MAP_FAILED) ::munmap(at, length);
    }
  } mapping;
  return verify_message(
      key, signature,
      {[&](crypto_generichash_state& st) -> Result<void> {
         // Reads up to 1 MiB at a time, so 2.5 MiB takes at least three reads. pread works with
         // its own offset and leaves the descriptor's position alone, so a file that was just
         // written needs no rewind.
         std::vector<unsigned char> buf(1 << 20);
         for (std::uint64_t off = 0; off < size;) {
           ssize_t n = ::pread(fd, buf.data(), std::min<std::uint64_t>(buf.size(), size - off), static_cast<off_t>(off));
           if (n < 0 && errno == EINTR) continue;
           // A read of 0 bytes means that the file ends before size. errno is not set then, so EIO
           // stands in for the message.
           if (n <= 0) return fail(std::string("The update package could not be read: ") + std::strerror(n < 0 ? errno : EIO));
           crypto_generichash_update(&st, buf.data(), static_cast<std::size_t>(n));
           off += static_cast<std::uint64_t>(n);
         }
         return {};
       },
       [&]() -> Result<std::string_view> {
         // The legacy form signs the bytes themselves: the file is mapped,
         // so its pages are read from disk rather than copied into memory.
         if (size == 0) return std::string_view();
         // mmap refuses a length of zero, which is why an empty file was answered above.
         mapping.length = static_cast<std::size_t>(size);
         mapping.at = ::mmap(nullptr, mapping.length, PROT_READ, MAP_PRIVATE, fd, 0);
         if (mapping.at == MAP_FAILED)
           return fail(std::string("The update package could not be read: ") + std::strerror(errno));
         return std::string_view(static_cast<const char*>(mapping.at), mapping.length);
       }});
}

}  // namespace kivo::update
