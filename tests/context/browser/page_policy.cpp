// Test helper: prints what the host sends for one page of the embedded table,
// as JSON {"policy": ..., "html": ...}, with the given nonce in every place.
//   kivo-page-policy /index.html NONCE
#include <iostream>

#include "context/assets.hpp"
#include "context/csp.hpp"
#include "core/result.hpp"

int main(int argc, char** argv) {
  using namespace kivo::context;
  if (argc != 3) {
    std::cerr << "usage: kivo-page-policy KEY NONCE\n";
    return 2;
  }
  const auto& assets = embedded_assets();
  const auto bytes = assets.get(argv[1]);
  if (!bytes) {
    std::cerr << "no such key: " << argv[1] << "\n";
    return 1;
  }
  const auto hashes = assets.page_hashes(argv[1]);
  const std::string html(bytes->begin(), bytes->end());
  std::cout << kivo::json{{"policy", page_security_policy(content_security_policy(), hashes, argv[2])},
                          {"html", fill_nonces(html, argv[2], argv[2])}}
                   .dump()
            << "\n";
  return 0;
}
