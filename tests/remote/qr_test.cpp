// The connection QR code, read back by an independent decoder (zbarimg).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "remote/qr.hpp"
#include "remote/state.hpp"
#include "remote/text.hpp"
#include "remote_env.hpp"
#include "support/test_app.hpp"

using namespace kivo;
using namespace kivo::remote;
namespace fs = std::filesystem;

namespace {

// Returns the command's standard output. Its exit status is dropped, and a command that could not
// be started gives an empty string.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Reads four bytes, highest first, as PNG stores its numbers: 00 00 00 A0 gives 160. The caller
// must make sure that at + 3 lies inside the buffer.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

}  // namespace

TEST(RemoteQr, TheImageDecodesToTheConnectAddress) {
  // The shell prints the path of a program it finds and nothing otherwise, so empty output means
  // there is no decoder.
  if (run("command -v zbarimg").empty()) GTEST_SKIP() << "zbarimg (Debian zbar-tools) is not installed";
  EXPECT_EQ(connect_url("192.168.1.20", 8123, "Kirche Süd"),
            "kivo://connect?ip=192.168.1.20&port=8123&id=kivo-server&name=Kirche%20S%C3%BCd&v=4.0.0");

  test::TempDir dir;
  // The second case takes the highest port and a longer host name, so the code has to hold more
  // text.
  for (const auto& [ip, port, host] : {std::tuple{"192.168.1.20", 8123, "Kirche Süd"},
                                       std::tuple{"127.0.0.1", 65535, "a-very-long-host-name.example.local"}}) {
    const std::string url = connect_url(ip, static_cast<std::uint16_t>(port), host);
    const std::string data_url = qr_png_data_url(url);
    ASSERT_TRUE(data_url.starts_with("data:image/png;base64,")) << data_url.substr(0, 40);
    // The prefix "data:image/png;base64," is 22 characters long. The signature (8 bytes) and the
    // whole IHDR chunk (25) make 33, so the offsets read below exist: width at 16, height at 20,
    // bit depth at 24, colour type at 25.
    auto png = base64_decode(std::string_view(data_url).substr(22));
    ASSERT_TRUE(png && png->size() > 33);
    // IHDR: square, at least 160 pixels a side, 8-bit grey.
    EXPECT_EQ(be32(*png, 16), be32(*png, 20));
    EXPECT_GE(be32(*png, 16), 160u);
    EXPECT_EQ((*png)[24], 8);
    EXPECT_EQ((*png)[25], 0);
    const fs::path file = dir / "qr.png";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // zbarimg opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
    // zbarimg ends the decoded text with a newline.
    EXPECT_EQ(run("zbarimg --quiet --raw '" + file.string() + "'"), url + "\n");
  }
}

TEST(RemoteQr, NoImageBeforeThePortIsBoundAndThePinOnlyForTheConsole) {
  RemoteServerState state;
  state.begin_run("4821", "server-1");
  state.remote_port = 9000;
  // The port is already set, but server_running is still false: that flag, not the port, decides
  // whether there is an image. The second argument decides whether the PIN is included.
  json before = connection_qr(state, true);
  EXPECT_EQ(before["qrDataUrl"], "");
  EXPECT_EQ(before["port"], 9000);
  EXPECT_EQ(before["pin"], "4821");
  EXPECT_EQ(before["emulatorIp"], "10.0.2.2");
  EXPECT_EQ(before["serverId"], "server-1");
  state.server_running = true;
  json after = connection_qr(state, false);
  EXPECT_TRUE(after["qrDataUrl"].get<std::string>().starts_with("data:image/png;base64,"));
  EXPECT_TRUE(after["pin"].is_null());
}

TEST(RemoteQr, ThePortIsAnnouncedOnlyOnceTheServerHasStarted) {
  test::RemoteEnv env;
  // Never started: the reply's default port is not announced to the pages.
  ASSERT_TRUE(env.app.invoke("connection_get_qr"));
  EXPECT_TRUE(env.ports().empty());
  const auto bound = env.start();
  ASSERT_TRUE(bound);
  ASSERT_TRUE(env.app.invoke("connection_get_qr"));
  // One entry comes from the bind and the second from the command, which announces the same port
  // again now that the server runs.
  EXPECT_EQ(env.ports(), (std::vector<std::uint16_t>{*bound, *bound}));
}
