/*
 * Finds the IPv4 address to announce, and holds the text helpers for UTF-8, host names and
 * percent-encoding. The address comes from joining the kernel's default routes with the addresses
 * of the interfaces that are up: routes are ordered by metric and the first one whose interface
 * has an address decides. Addresses are held in host byte order throughout. utf8_error_at
 * underlies both the repair of the host name and the final check of decoded text.
 */
#include "remote/net.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits.h>
#include <sstream>

#include <fmt/format.h>

namespace kivo::remote {

namespace {

std::optional<std::uint32_t> parse_hex32(std::string_view s) {
  // Eight hex digits fill 32 bits exactly, so the shift below cannot lose any.
  if (s.empty() || s.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  return v;
}

bool link_local(std::uint32_t a) { return (a >> 16) == 0xA9FE; }  // 169.254.0.0/16

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<DefaultRoute> parse_default_routes(std::string_view text) {
  // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT.
  std::vector<DefaultRoute> out;
  std::istringstream in{std::string(text)};
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (header) {
      header = false;
      continue;
    }
    std::istringstream row(line);
    std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
    if (!(row >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    auto d = parse_hex32(dest);
    auto m = parse_hex32(mask);
    auto f = parse_hex32(flags);
    // A default route has destination and mask both zero. Zero reads the same in either byte
    // order, so the table's byte order does not matter here.
    if (!d || *d != 0 || !m || *m != 0) continue;
    if (!f || !(*f & 0x1)) continue;  // RTF_UP
    std::uint32_t metric_value = 0;
    try {
      metric_value = static_cast<std::uint32_t>(std::stoul(metric));
    } catch (...) {
      // A route line whose metric is not a number is not one the kernel wrote; it is skipped.
      continue;
    }
    out.push_back({iface, metric_value});
  }
  // Lowest metric first; the stable sort keeps the table's order among equal metrics.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.metric < b.metric; });
  return out;
}

// Walks the routes in the order given and returns the first ordinary address on a route's
// interface. A link-local address serves only if that interface has no other, yet it still wins
// over an ordinary address on a later route. A route whose interface has no address is passed
// over.
std::optional<std::uint32_t> choose_route_address(const std::vector<DefaultRoute>& routes,
                                                  const std::vector<InterfaceAddress>& addresses) {
  for (const auto& route : routes) {
    std::optional<std::uint32_t> fallback;
    for (const auto& a : addresses) {
      if (a.interface != route.interface) continue;
      if (!link_local(a.address)) return a.address;
      if (!fallback) fallback = a.address;
    }
    if (fallback) return fallback;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> local_ipv4_address() {
  std::ifstream f("/proc/net/route");
  if (!f) return std::nullopt;
  std::stringstream ss;
  ss << f.rdbuf();
  auto routes = parse_default_routes(ss.str());
  if (routes.empty()) return std::nullopt;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<InterfaceAddress> addresses;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // getifaddrs may report an interface with a null ifa_addr, so that is tested before the family
    // is read.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name) continue;
    if (!(it->ifa_flags & IFF_UP)) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    addresses.push_back({it->ifa_name, ntohl(sin->sin_addr.s_addr)});
  }
  ::freeifaddrs(list);
  return choose_route_address(routes, addresses);
}

std::string ipv4_text(std::uint32_t a) {
  return fmt::format("{}.{}.{}.{}", a >> 24 & 0xff, a >> 16 & 0xff, a >> 8 & 0xff, a & 0xff);
}

std::string local_ip_text() {
  auto a = local_ipv4_address();
  // Loopback stands in when no address is found, so the result is never empty.
  return a ? ipv4_text(*a) : "127.0.0.1";
}

// Returns the index of the lead byte of the first bad sequence, not of the byte that broke it;
// empty text is valid.
std::optional<std::size_t> utf8_error_at(std::string_view s) {
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    const unsigned char c = p[i];
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      // The lead bytes accepted below leave out C0 and C1, which could only start overlong forms,
      // and F5 and above, which would pass U+10FFFF.
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return i;
    }
    // A sequence cut off by the end of the text is an error at its lead byte; this check also
    // keeps the reads below within bounds.
    if (i + len > s.size()) return i;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return i;
    i += len;
  }
  return std::nullopt;
}

Result<std::string> host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  // One byte less than the buffer is offered, so the zero at its end survives even if the name is
  // cut without a terminator.
  if (::gethostname(buf, sizeof buf - 1) != 0) return fail(std::strerror(errno));
  std::string name(buf);
  // Replace whatever is not UTF-8 with U+FFFD, one replacement per bad byte.
  std::string out;
  std::string_view rest = name;
  while (!rest.empty()) {
    auto bad = utf8_error_at(rest);
    if (!bad) {
      out += rest;
      break;
    }
    out += rest.substr(0, *bad);
    out += "\xEF\xBF\xBD";
    // Only the bad byte is dropped and the scan resumes right after it, so in "a", C3, "b" the "b"
    // is kept.
    rest.remove_prefix(*bad + 1);
  }
  return out;
}

// Works byte by byte on the UTF-8 form: a space becomes %20 and "é" (C3 A9) becomes %C3%A9.
// Letters, digits and "-._~" pass unchanged.
std::string percent_encode(std::string_view text) {
  auto plain = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
  };
  if (std::all_of(text.begin(), text.end(), [&](char c) { return plain(static_cast<unsigned char>(c)); }))
    return std::string(text);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() | 15);
  for (char ch : text) {
    // Without the unsigned cast, a byte above 0x7F could be negative and the shift below would
    // index outside hex.
    const auto c = static_cast<unsigned char>(ch);
    if (plain(c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Malformed escapes are kept as text rather than refused; the only error is a result that is not
// UTF-8. '+' is not turned into a space.
std::expected<std::string, DecodeError> percent_decode(std::string_view text) {
  if (text.find('%') == std::string_view::npos) {
    if (auto bad = utf8_error_at(text)) return std::unexpected(DecodeError{std::string(text), *bad});
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (text.size() - i < 3) {  // fewer than two bytes follow: they stay as they are
      out.append(text.substr(i));
      break;
    }
    const int hi = hex_digit(static_cast<unsigned char>(text[i + 1]));
    const int lo = hex_digit(static_cast<unsigned char>(text[i + 2]));
    if (hi >= 0 && lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 3;
    } else if (hi >= 0) {
      // "%4G": the '%' and the digit stay; the second byte is looked at again.
      out += '%';
      out += text[i + 1];
      i += 2;
    } else {
      // Only the '%' is consumed, so an escape right behind it still counts: "%%41" gives "%A".
      out += '%';
      i += 1;
    }
  }
  // Validity can be judged only on the decoded bytes, since one character may span several
  // escapes. The error's offset refers to the decoded text it carries, not to the input.
  if (auto bad = utf8_error_at(out)) return std::unexpected(DecodeError{out, *bad});
  return out;
}

}  // namespace kivo::remote
