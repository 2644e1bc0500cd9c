// Test helper: prints what the host sends for one request path, answered from
// the embedded table, as JSON {"key", "policy", "html"}.
//   kivo-page-policy /index.html
#include <iostream>

#include "context/csp.hpp"
#include "context/serve.hpp"
#include "core/result.hpp"

int main(int argc, char** argv) {
  using namespace kivo::context;
  if (argc != 2) {
    std::cerr << "usage: kivo-page-policy PATH\n";
    return 2;
  }
  const auto r = serve_asset(embedded_assets(), argv[1], content_security_policy());
  if (r.status != 200 || !r.csp) {
    std::cerr << "not an HTML page: " << argv[1] << "\n";
    return 1;
  }
  std::cout << kivo::json{{"key", r.key}, {"policy", *r.csp}, {"html", std::string(r.body.begin(), r.body.end())}}.dump()
            << "\n";
  return 0;
}
