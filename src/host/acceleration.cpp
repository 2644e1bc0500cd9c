/*
 * Maps the words auto, always and never to a choice and back, then settles that choice as yes or
 * no. Only the automatic choice depends on the GL renderer name, which the probe reads from a
 * throwaway GTK window, so GTK must be initialised before probing.
 */
#include "host/acceleration.hpp"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace kivo::host {

std::optional<Acceleration> parse_acceleration(std::string_view text) {
  if (text == "auto") return Acceleration::automatic;
  if (text == "always") return Acceleration::always;
  if (text == "never") return Acceleration::never;
  return std::nullopt;
}

std::string_view acceleration_name(Acceleration a) {
  switch (a) {
    case Acceleration::always: return "always";
    case Acceleration::never: return "never";
    case Acceleration::automatic: break;
  }
  return "auto";
}

// Matches substrings of the lowercased name, so "llvmpipe (LLVM 15, 256 bits)" counts as software.
bool software_renderer(std::string_view renderer) {
  std::string lower(renderer);
  std::ranges::transform(lower, lower.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  static constexpr std::array<std::string_view, 6> kSoftware{"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                            "swiftshader", "lavapipe"};
  return std::ranges::any_of(kSoftware, [&](std::string_view s) { return lower.find(s) != std::string::npos; });
}

// With the automatic choice, a missing renderer name means no acceleration.
bool use_acceleration(Acceleration choice, const std::optional<std::string>& renderer) {
  if (choice != Acceleration::automatic) return choice == Acceleration::always;
  return renderer && !software_renderer(*renderer);
}

std::optional<std::string> probe_gl_renderer() {
  GtkWidget* probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Realizing creates the GDK window without showing it; the GL context needs that window.
  gtk_widget_realize(probe);
  std::optional<std::string> out;
  GError* err = nullptr;
  GdkGLContext* gl = gdk_window_create_gl_context(gtk_widget_get_window(probe), &err);
  if (gl && gdk_gl_context_realize(gl, &err)) {
    gdk_gl_context_make_current(gl);
    // Copies the text while the context is current, since GL owns the string.
    if (const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) out = r;
    gdk_gl_context_clear_current();
  }
  if (err) g_error_free(err);
  // Accepts null, so a failed context creation takes the same cleanup path.
  g_clear_object(&gl);
  gtk_widget_destroy(probe);
  return out;
}

}  // namespace kivo::host
