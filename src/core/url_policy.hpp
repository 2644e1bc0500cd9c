#pragma once
// The one rule for handing an address to the desktop's default handler: the
// URL-opening command, links clicked in pages, navigations that leave the app
// and the menu's web links all ask it.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kivo {

// Only http, https, mailto and tel addresses (scheme matched without regard to
// case); anything else is refused with a text that names the address.
Result<void> check_openable_url(std::string_view url);

// An http or https address.
bool is_web_url(std::string_view url);

}  // namespace kivo
