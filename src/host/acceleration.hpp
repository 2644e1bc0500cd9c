#pragma once
// Whether web pages composite through OpenGL. On a software renderer (llvmpipe and the like) the
// compositor's GL work costs far more CPU than drawing the pages without it, so "automatic" turns
// it off there.
#include <optional>
#include <string>
#include <string_view>

namespace kivo::host {

enum class Acceleration { automatic, always, never };

// "auto", "always" or "never"; nullopt for anything else.
std::optional<Acceleration> parse_acceleration(std::string_view text);
std::string_view acceleration_name(Acceleration a);

// A GL_RENDERER string of a renderer that draws on the CPU.
bool software_renderer(std::string_view renderer);

// Whether the windows composite through GL: as chosen, or (automatic) when a GL renderer answered
// and it is not a software one.
bool use_acceleration(Acceleration choice, const std::optional<std::string>& renderer);

// The GL_RENDERER of a context made on this display; nullopt when none can be made. Call on the
// window thread after the toolkit is up.
std::optional<std::string> probe_gl_renderer();

}  // namespace kivo::host
