// The phone remote's small rules: address choice, escaping, file names and
// types, the media path rule, identity text, data URLs and ranges.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "core/clock.hpp"
#include "remote/files.hpp"
#include "remote/identity.hpp"
#include "remote/net.hpp"
#include "remote/phone_rows.hpp"
#include "remote/relays.hpp"
#include "remote/routes.hpp"
#include "remote/sio.hpp"
#include "remote/state.hpp"
#include "remote/text.hpp"
#include "support/test_app.hpp"

using namespace kivo;
using namespace kivo::remote;
namespace fs = std::filesystem;

namespace {

// Same column order as the kernel's /proc/net/route, tab separated, so the rows route_row builds
// below must keep to it.
constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

std::string route_row(const char* iface, const char* dest, const char* flags, int metric, const char* mask) {
  return std::string(iface) + "\t" + dest + "\t0101A8C0\t" + flags + "\t0\t0\t" + std::to_string(metric) + "\t" +
         mask + "\t0\t0\t0\n";
}

// The first octet goes into the highest byte, the reverse of the route table: ip(192, 168, 1, 20)
// is 0xC0A80114. Each octet is cast before its shift, so one of 128 or more does not run into the
// sign bit of an int.
std::uint32_t ip(int a, int b, int c, int d) {
  return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | std::uint32_t(d);
}

}  // namespace

TEST(RemoteAddress, TheDefaultRouteTheKernelPrefersNamesTheAddress) {
  const std::string table = std::string(kRouteHeader) + route_row("wlan0", "00000000", "0003", 600, "00000000") +
                            route_row("eth0", "00000000", "0003", 100, "00000000") +
                            route_row("eth0", "0001A8C0", "0001", 100, "00FFFFFF") +
                            route_row("tun0", "00000000", "0001", 50, "00000000") +
                            route_row("docker0", "00000000", "0002", 10, "00000000");  // not up
  // Three of the five rows remain, sorted by metric: tun0 at 50, eth0 at 100, wlan0 at 600. The
  // second eth0 row has a destination of its own, so it is no default route, and docker0 is left
  // out although its metric of 10 is the lowest.
  auto routes = parse_default_routes(table);
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_EQ(routes[0].interface, "tun0");
  EXPECT_EQ(routes[1].interface, "eth0");
  EXPECT_EQ(routes[2].interface, "wlan0");

  // Each case runs against the same three routes, tun0 before eth0 before wlan0. In the first,
  // wlan0 is listed first but tun0's address is chosen: the order of the routes decides, not that
  // of the addresses.
  struct Case {
    const char* what;
    std::vector<InterfaceAddress> addresses;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {"first route's interface wins", {{"wlan0", ip(10, 0, 0, 9)}, {"tun0", ip(10, 8, 0, 2)}}, ip(10, 8, 0, 2)},
      {"an interface without an address is passed over", {{"eth0", ip(192, 168, 1, 20)}}, ip(192, 168, 1, 20)},
      {"link-local only when nothing else",
       {{"tun0", ip(169, 254, 3, 4)}, {"tun0", ip(10, 8, 0, 2)}},
       ip(10, 8, 0, 2)},
      {"link-local as the last resort", {{"tun0", ip(169, 254, 3, 4)}}, ip(169, 254, 3, 4)},
      {"no address on any route", {{"lo", ip(127, 0, 0, 1)}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_route_address(routes, c.addresses), c.expected) << c.what;
  // Without a default route even a usable address is not chosen.
  EXPECT_EQ(choose_route_address({}, {{"eth0", ip(192, 168, 1, 2)}}), std::nullopt);
  EXPECT_EQ(ipv4_text(ip(192, 168, 1, 20)), "192.168.1.20");
}

TEST(RemoteAddress, PercentEncodingAndDecoding) {
  // The escapes are per UTF-8 byte, so é gives two of them. The slash is escaped too, which lets a
  // whole path stand as one query value.
  EXPECT_EQ(percent_encode("a b/é"), "a%20b%2F%C3%A9");
  EXPECT_EQ(percent_encode("A-Z_.~09"), "A-Z_.~09");
  EXPECT_EQ(percent_encode("+"), "%2B");
  // An escape that is not a percent sign and two hex digits stays as it is, and decoding goes on
  // at the next character. In "%%41" the first percent sign is kept and "%41" becomes A, giving
  // "%A". In "%4%41" the result "%4A" is not decoded a second time. A plus stays a plus here; only
  // parse_query turns it into a space.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"%41%42", "AB"}, {"100%", "100%"}, {"%4", "%4"},     {"%G1", "%G1"},
               {"%4G", "%4G"},   {"%%41", "%A"},   {"a+b", "a+b"},   {"%C3%A9", "é"},
               {"%4%41", "%4A"}, {"plain", "plain"}};
  for (const auto& c : cases) {
    auto r = percent_decode(c.in);
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(*r, c.out) << c.in;
  }
  // The decoded bytes must be UTF-8. The error carries all of them and the offset of the first bad
  // one: 2, just after "ab".
  auto bad = percent_decode("ab%FFcd");
  ASSERT_FALSE(bad);
  // The literal is split because a hex escape takes every hex digit that follows, and c and d are
  // hex digits.
  EXPECT_EQ(bad.error().bytes, "ab\xFF" "cd");
  EXPECT_EQ(bad.error().position, 2u);
  auto name = host_name();
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->empty());
}

TEST(RemoteFiles, UploadNamesTitlesAndTypes) {
  // Case does not matter and only the part after the last dot counts, so "a.tar.webm" passes while
  // "a.jpg.exe" below does not.
  for (const char* ok : {"IMG_1.JPG", "clip.Mp4", "a.tar.webm", "b.HEIC", "x.m4v", "dir/y.png"})
    EXPECT_TRUE(upload_media_allowed_extension(ok)) << ok;
  // A leading dot alone makes no extension (".jpg"), nor does a trailing one ("x."). A stray byte
  // after a good extension spoils it.
  for (const char* no : {"photo.tiff", "song.mp3", "notes", ".jpg", "a.jpg.exe", "uploaded_media", "x.", "x.JPG\xFF"})
    EXPECT_FALSE(upload_media_allowed_extension(no)) << no;

  // One refused character becomes one underscore, with no merging: the space before "(" and the
  // "(" itself give two. The count is by character, not byte, so the three-byte dash in the next
  // name gives a single underscore.
  EXPECT_EQ(safe_upload_file_name("My photo (1).JPG"), "My_photo__1_.JPG");
  EXPECT_EQ(safe_upload_file_name("Café–menu.png"), "Café_menu.png");
  // Separators are replaced rather than the directory part cut off, so the result is one path
  // component and cannot climb out of its folder.
  EXPECT_EQ(safe_upload_file_name("../x.jpg"), ".._x.jpg");
  EXPECT_EQ(safe_upload_file_name("a\\b:c\xFF.png"), "a_b_c_.png");
  EXPECT_EQ(safe_upload_file_name("٣ψ.jpg"), "٣ψ.jpg");  // digits and letters of any script

  // Names past the file system's limit lose the end of their stem, never the extension, and
  // never half of a character.
  struct Fit {
    std::string name;
    // The limit is in bytes, not characters.
    std::size_t max;
    std::string want;
  } fits[] = {
      {"short.jpg", 20, "short.jpg"},
      {std::string(30, 'a') + ".jpeg", 20, std::string(15, 'a') + ".jpeg"},
      {std::string(10, 'a') + "\xC3\xA9\xC3\xA9.png", 15, std::string(10, 'a') + ".png"},
      {std::string(9, 'a') + "\xC3\xA9\xC3\xA9.png", 15, std::string(9, 'a') + "\xC3\xA9.png"},
      {std::string(30, 'a'), 10, std::string(10, 'a')},  // no extension: the name is cut
      {"a." + std::string(30, 'x'), 10, "a." + std::string(8, 'x')},  // an extension longer than half is no extension here
  };
  // With a limit of 15, ".png" leaves 11 bytes for the stem. After ten a's the eleventh byte would
  // be the first half of é, so the stem stops at ten and the name is 14 bytes long. After nine a's
  // one é fits exactly.
  for (const auto& f : fits) {
    EXPECT_EQ(fit_upload_name(f.name, f.max), f.want) << f.name;
    EXPECT_LE(fit_upload_name(f.name, f.max).size(), f.max);
  }

  // Angle brackets, quotes, ampersands and line breaks are dropped rather than escaped; the slash
  // stays.
  EXPECT_EQ(upload_title_text("<b>Hi</b>\n"), "bHi/b");
  EXPECT_EQ(upload_title_text("a\"&'\rb"), "ab");
  const std::string long_name = std::string(125, 'x') + "é.jpg";
  EXPECT_EQ(upload_title_text(long_name), std::string(120, 'x'));
  // The title's cap of 120 counts characters: 119 x's and one é are kept although they take 121
  // bytes.
  EXPECT_EQ(upload_title_text(std::string(119, 'x') + "éé"), std::string(119, 'x') + "é");

}

TEST(RemoteFiles, MediaPathsResolveInsideTheRootsOnly) {
  test::TempDir tmp;
  const fs::path media = tmp / "Library/Media";
  fs::create_directories(media / "images");
  fs::create_directories(media / "Cache");
  fs::create_directories(tmp / "Library/Songs");
  std::ofstream(media / "images/a.jpg") << "a";
  std::ofstream(media / "Cache/up.png") << "u";
  std::ofstream(tmp / "Library/Songs/s.txt") << "s";
  std::ofstream(tmp / "outside.jpg") << "o";
  // The two links test opposite directions. The path of this one lies inside the root and its
  // target outside; for the next it is the other way round. The target decides in both cases.
  fs::create_symlink(tmp / "outside.jpg", media / "images/link.jpg");
  fs::create_symlink(media / "images/a.jpg", tmp / "Library/Songs/in.jpg");
  // The root is Media alone, so its sibling Songs counts as outside although both lie in Library.
  const std::vector<fs::path> roots = {media};

  struct Case {
    fs::path path;
    bool allowed;
  } cases[] = {
      {media / "images/a.jpg", true},
      {media / "Cache/up.png", true},
      {media / "images/../Cache/up.png", true},
      {tmp / "Library/Songs/in.jpg", true},  // a link from elsewhere to a media file: the file is inside
      {media, false},
      {media / "images", false},
      {tmp / "Library/Songs/s.txt", false},
      {tmp / "outside.jpg", false},
      {media / "images/link.jpg", false},  // a link inside that points outside
      {media / "images/../../../outside.jpg", false},
      {media / "images/missing.jpg", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = media_path_allowed(roots, c.path);
    EXPECT_EQ(r.has_value(), c.allowed) << c.path;
    if (r) {
      // The caller gets the resolved path, with links and ".." gone, not the one it asked for.
      // fs::canonical throws on a missing path, so it is called only for paths that were allowed.
      EXPECT_EQ(*r, fs::canonical(c.path));
    }
  }
  // A root that does not exist admits nothing; it must not end up matching every path.
  EXPECT_FALSE(media_path_allowed({tmp / "missing-root"}, media / "images/a.jpg"));
}

TEST(RemoteIdentity, FileValuesCountOnlyWhenWellFormed) {
  // The id and the port are judged separately, so a bad one does not spoil the other. A port must
  // be a JSON integer from 1024 to 65535: 8123.0 and "8123" are refused, not converted. Text that
  // does not parse, which includes broken UTF-8, counts like no file at all.
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> server_id;  // nullopt: a fresh UUID
    std::optional<int> port;               // nullopt: drawn from 8000 to 9000
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {R"({"port":8123})", std::nullopt, 8123},
      {R"({"serverId":"abc","port":8123})", "abc", 8123},
      {R"({"serverId":"","port":8123})", std::nullopt, 8123},
      {R"({"serverId":"abc","port":1023})", "abc", std::nullopt},
      {R"({"port":65536})", std::nullopt, std::nullopt},
      {R"({"port":-5})", std::nullopt, std::nullopt},
      {R"({"port":8123.5})", std::nullopt, std::nullopt},
      {R"({"port":8123.0})", std::nullopt, std::nullopt},
      {R"({"port":"8123"})", std::nullopt, std::nullopt},
      {R"({"port":1024})", std::nullopt, 1024},
      {R"({"port":65535,"other":1})", std::nullopt, 65535},
      {R"({"serverId":7})", std::nullopt, std::nullopt},
      {"not json", std::nullopt, std::nullopt},
      {R"([8123])", std::nullopt, std::nullopt},
      {"{\"serverId\":\"a\xFF\"}", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string label = c.text.value_or("(no file)");
    auto id = identity_from_text(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
    if (c.server_id) {
      EXPECT_EQ(id.server_id, *c.server_id) << label;
    } else {
      ASSERT_EQ(id.server_id.size(), 36u) << label;
      // In a hyphenated UUID the version digit stands at index 14, after 8 and 4 digits and two
      // hyphens; 4 marks a random one.
      EXPECT_EQ(id.server_id[14], '4') << label;
    }
    // Only the port decides this flag: a file with the id "abc" and port 1023 keeps its id and
    // still counts as not persisted.
    EXPECT_EQ(id.persisted, c.port.has_value()) << label;
    if (c.port) {
      EXPECT_EQ(id.port, *c.port) << label;
    } else {
      EXPECT_TRUE(id.port >= 8000 && id.port <= 9000) << label;
    }
  }
  EXPECT_EQ(identity_text("abc\"", 8123), R"({"port":8123,"serverId":"abc\""})");
}

TEST(RemoteState, SlideImageDataUrls) {
  auto png = decode_image_data_url("data:image/png;base64,iVBORw0KGgo=");
  ASSERT_TRUE(png);
  // Twelve base64 characters with one pad give 9 - 1 = 8 bytes.
  EXPECT_EQ(png->bytes.size(), 8u);
  EXPECT_EQ(png->mime, "image/png");
  EXPECT_EQ(png->hash.size(), 16u);
  // The data is read as base64 even without the ";base64" mark, and a missing type falls back to
  // image/jpeg.
  auto plain = decode_image_data_url("data:,QUJD");
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(plain->bytes.begin(), plain->bytes.end()), "ABC");
  EXPECT_EQ(plain->mime, "image/jpeg");
  // The hash is the first 16 hex digits of the digest, that is 8 of its 32 bytes.
  EXPECT_EQ(plain->hash, "b5d4045c3f466fa9");  // SHA-256("ABC")
  auto gif = decode_image_data_url("data:image/gif,  QUJD \n");
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->mime, "image/gif");
  // In order: no comma, a scheme in capitals, a missing pad, leftover bits that are not zero in
  // the last character before the padding, a pad in the middle, and a character outside the
  // alphabet.
  for (const char* bad : {"data:image/png;base64", "DATA:image/png;base64,QUJD", "data:image/png;base64,QUJ",
                          "data:,QR==", "data:,QU=D", "data:,Q!JD"})
    EXPECT_FALSE(decode_image_data_url(bad)) << bad;
}

TEST(RemoteState, ImageCachesDropTheLeastRecentlyUsedByCountAndBytes) {
  auto pic = [](char fill, std::size_t size) {
    auto img = std::make_shared<SlideImage>();
    img->bytes.assign(size, static_cast<std::uint8_t>(fill));
    return SlideImagePtr(img);
  };
  // At most 3 pictures and 100 bytes.
  ImageCache cache(3, 100);
  cache.put("a", pic('a', 10));
  cache.put("b", pic('b', 10));
  cache.put("c", pic('c', 10));
  ASSERT_TRUE(cache.get("a"));  // now the most recent
  cache.put("d", pic('d', 10));
  EXPECT_FALSE(cache.get("b"));
  // These lookups also set the order for the next step: a is now the oldest, then c, then d.
  EXPECT_TRUE(cache.get("a") && cache.get("c") && cache.get("d"));
  EXPECT_EQ(cache.bytes(), 30u);

  // 30 + 85 = 115 bytes: dropping a leaves 105, dropping c leaves 95, which fits, so d stays.
  cache.put("big", pic('x', 85));  // past the byte cap: the oldest go until it fits
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_TRUE(cache.get("big") && cache.get("d"));
  EXPECT_EQ(cache.bytes(), 95u);

  cache.put("d", pic('y', 5));  // a key stored again replaces its picture and its bytes
  // 95 - 10 + 5 = 90.
  EXPECT_EQ(cache.bytes(), 90u);
  cache.put("huge", pic('z', 500));  // larger than the cap alone: still kept, alone
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.get("huge"));

  // The live store: "current" is the latest picture, whatever the cache dropped.
  RemoteServerState state;
  for (int i = 0; i < 40; ++i) state.store_live_image(*decode_image_data_url("data:image/png;base64," +
                                                                             std::to_string(1000 + i) + "AA=="));
  EXPECT_EQ(state.live_image_count(), ImageLimits::kLiveCount);
  auto current = state.live_image("current");
  ASSERT_TRUE(current);
  EXPECT_EQ(state.live_image(current->hash), current);
}

TEST(RemoteState, TokensAreCappedPerDeviceAndExpire) {
  RemoteServerState s;
  std::int64_t now = 1'000'000;
  // The state asks this function for the time and the lambda holds now by reference, so changing
  // the variable moves the clock without waiting.
  s.now_ms = [&] { return now; };
  s.begin_run("4711", "id");
  const std::string t1 = s.issue_token("phone");
  ASSERT_EQ(t1.size(), 32u);
  // The token has the form of a version 4 UUID without its hyphens: the version digit is at index
  // 12, the variant digit (8, 9, a or b) at 16.
  EXPECT_EQ(t1[12], '4');
  EXPECT_NE(std::string("89ab").find(t1[16]), std::string::npos);
  EXPECT_EQ(s.token_device(t1), "phone");
  EXPECT_FALSE(s.is_known_token(t1.substr(0, 31)));
  EXPECT_FALSE(s.is_known_token(std::string(32, '0')));

  // A device keeps its newest tokens; the others of other devices stay.
  const std::string other = s.issue_token("tablet");
  std::vector<std::string> issued = {t1};
  // With t1 the phone is given one token more than it may keep, so only the oldest drops out.
  for (std::size_t i = 0; i < PairingLimits::kTokensPerDevice; ++i) issued.push_back(s.issue_token("phone"));
  EXPECT_FALSE(s.is_known_token(issued[0]));
  for (std::size_t i = 1; i < issued.size(); ++i) EXPECT_TRUE(s.is_known_token(issued[i]));
  EXPECT_TRUE(s.is_known_token(other));

  // Expiry.
  now += PairingLimits::kTokenLifetime.count() - 1;
  // A token lives for its lifetime less one millisecond and is refused at the full span. This
  // lookup does not renew it, as the next step shows.
  EXPECT_TRUE(s.is_known_token(other));
  now += 1;
  EXPECT_FALSE(s.is_known_token(other));

  // A new run forgets every token.
  const std::string fresh = s.issue_token("phone");
  s.begin_run("1234", "id2");
  EXPECT_FALSE(s.is_known_token(fresh));
}

TEST(RemoteState, TheCommandAllowanceIsHeldPerAddressAsWellAsPerDevice) {
  RemoteServerState s;
  std::int64_t now = 1'000'000;
  s.now_ms = [&] { return now; };
  s.begin_run("4711", "id");
  // The clock stands still here, so nothing refills, and each call is charged to both d1 and the
  // address.
  for (std::uint32_t i = 0; i < AskLimits::kCommandBurst; ++i) EXPECT_TRUE(s.take_allowance("d1", "10.0.0.5", Ask::command, now));
  EXPECT_FALSE(s.take_allowance("d1", "10.0.0.5", Ask::command, now));
  // A new pairing from the same address finds the address's allowance spent.
  EXPECT_FALSE(s.take_allowance("d2", "10.0.0.5", Ask::command, now));
  // Another address has its own; the device's own allowance still holds it back.
  EXPECT_TRUE(s.take_allowance("d3", "10.0.0.6", Ask::command, now));
  EXPECT_FALSE(s.take_allowance("d1", "10.0.0.6", Ask::command, now));
  // Requests have their own allowance.
  EXPECT_TRUE(s.take_allowance("d2", "10.0.0.5", Ask::request, now));
  // Both fill again with time.
  now += AskLimits::kCommandBurst * std::max<std::int64_t>(1, Clock::scaled(AskLimits::kCommandRefill).count());
  // The step above allows one refill interval per command in the burst, enough to fill an empty
  // allowance. The floor of 1 ms keeps the clock moving even if scaling shrinks the interval to
  // zero.
  EXPECT_TRUE(s.take_allowance("d2", "10.0.0.5", Ask::command, now));
  EXPECT_TRUE(s.take_allowance("d1", "10.0.0.6", Ask::command, now));
}

TEST(RemoteRows, APhonesPayloadIsCheckedByItsRowAndKeepsOnlyTheRowsFields) {
  struct Case {
    const char* event;
    json payload;
    // As JSON this can hold either outcome: an object is the checked payload, a string the
    // refusal.
    json want;  // the payload that goes on, or the refusal's text
  };
  const Case cases[] = {
      {"remote_command_add_bookmark", {{"id", "x"}, {"tab", "songs"}, {"title", "T"}, {"extra", 1}},
       {{"id", "x"}, {"tab", "songs"}, {"title", "T"}}},
      {"remote_command_add_bookmark", {{"id", "x"}, {"tab", "songs"}, {"title", json::object()}},
       "invalid args `title` for command `remote_command_add_bookmark`: invalid type: map, expected a string"},
      {"remote_command_add_bookmark", {{"id", "x"}, {"tab", "desktop"}},
       "invalid args `tab` for command `remote_command_add_bookmark`: invalid value: string \"desktop\", expected one of "
       "`bookmarks`, `bible`, `notes`, `media`, `media_player`, `powerpoint`, `songs`, `games`, `overlays`, `browser`"},
      {"remote_command_add_bookmark", {{"id", std::string(PhoneLimits::kId + 1, 'i')}, {"tab", "songs"}},
       "invalid args `id` for command `remote_command_add_bookmark`: invalid value: a text of 513 bytes, expected at most 512 bytes"},
      {"remote_command_project_song", {{"title", "T"}, {"slideText", "x"}, {"slide", 1'000'000'000}},
       "invalid args `slide` for command `remote_command_project_song`: invalid value: integer `1000000000`, "
       "expected an integer from 0 to 499"},
      {"remote_command_project_song", {{"title", "T"}, {"lyrics", "a\nb"}, {"linesPerSlide", 1e-9}},
       "invalid args `linesPerSlide` for command `remote_command_project_song`: invalid type: floating point `1e-09`, "
       "expected i64"},
      {"remote_command_project_song", {{"title", "T"}, {"lyrics", json(std::vector<std::string>(501, "a"))}},
       "invalid args `lyrics` for command `remote_command_project_song`: invalid value: a sequence of 501 items, "
       "expected at most 500"},
      {"remote_command_project_song", {{"title", "T"}, {"lyrics", json::array({"a", "b"})}, {"slide", 1}},
       {{"title", "T"}, {"lyrics", json::array({"a", "b"})}, {"slide", 1}}},
      {"remote_command_next", {{"anything", json::array({1, 2})}}, json::object()},
      {"remote_command_next", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const PhoneCommandRow* row = phone_command(c.event);
    // The row is dereferenced below, so an unknown event must stop the test here.
    ASSERT_NE(row, nullptr) << c.event;
    json got;
    try {
      got = checked_value(row->payload, c.payload, c.event);
    } catch (const ArgError& e) {
      // The refusal's text becomes a JSON string, so one comparison serves both outcomes.
      got = e.what();
    }
    EXPECT_EQ(got, c.want) << c.event << " " << c.payload.dump();
  }
  EXPECT_EQ(phone_command("remote_command_format_disk"), nullptr);
  EXPECT_EQ(device_name_text(std::string(100, 'n')).size(), PhoneLimits::kDeviceName);
}

TEST(RemoteState, PinChecksLockOutPerAddressAndInTotal) {
  RemoteServerState s;
  std::int64_t now = 5'000'000;
  s.now_ms = [&] { return now; };
  s.begin_run("4711", "id");
  using V = PinVerdict;
  EXPECT_EQ(s.check_pin("a", "  4711 \t").verdict, V::approved);
  // The PIN is compared as text: a leading zero makes it a different one, though the number is the
  // same.
  EXPECT_EQ(s.check_pin("a", "04711").verdict, V::wrong);
  EXPECT_EQ(s.check_pin("a", "471").verdict, V::wrong);
  EXPECT_EQ(*s.attempt_count("a"), 2u);
  s.clear_pin_attempts("a");
  EXPECT_FALSE(s.attempt_count("a"));

  // Five failures lock the address until a minute after the first, even for the right PIN.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.check_pin("b", "0000").verdict, V::wrong);
    now += 1000;
  }
  EXPECT_EQ(s.check_pin("b", "4711").verdict, V::locked_out);
  EXPECT_EQ(s.check_pin("c", "4711").verdict, V::approved);  // another address is not locked
  // The window runs from the first failure and its end already counts as expired: this is 60,000
  // ms after the first but only 56,000 after the fifth.
  now = 5'000'000 + 60'000;
  EXPECT_EQ(s.check_pin("b", "0000").verdict, V::wrong);  // expired: a new count
  EXPECT_EQ(*s.attempt_count("b"), 1u);

  // Four failures and then the right PIN.
  for (int i = 0; i < 4; ++i) s.check_pin("d", "1");
  EXPECT_EQ(s.check_pin("d", "4711").verdict, V::approved);

  // Many addresses together pause every PIN check for the window.
  RemoteServerState t;
  std::int64_t t_now = 1'000;
  t.now_ms = [&] { return t_now; };
  t.begin_run("4711", "id");
  // Each address fails once, far from its own limit, so only the total can cause the lock-out that
  // follows.
  for (std::uint32_t i = 0; i < PairingLimits::kTotalFailures; ++i) t.check_pin("10.0.0." + std::to_string(i), "1");
  EXPECT_EQ(t.check_pin("10.9.9.9", "4711").verdict, V::locked_out);
  t_now += PairingLimits::kWindow.count();
  EXPECT_EQ(t.check_pin("10.9.9.9", "4711").verdict, V::approved);

  // Enough failures since the PIN was drawn draw a new one.
  bool rotated = false;
  // Each round uses a new address and first moves a full window on, because a locked-out check
  // would not test the PIN. The loop ends at the first check that reports a new PIN.
  for (std::uint32_t i = 0; i < PairingLimits::kRotateAfter && !rotated; ++i) {
    t_now += PairingLimits::kWindow.count();  // past every lock-out
    rotated = t.check_pin("10.1." + std::to_string(i), "1").rotated;
  }
  EXPECT_TRUE(rotated);
  EXPECT_NE(t.current_pin(), "4711");
  EXPECT_EQ(t.current_pin().size(), 4u);

  // No PIN drawn (or an unusable one): nobody pairs.
  RemoteServerState u;
  // Before begin_run there is no PIN, and an empty entry must not match that.
  EXPECT_EQ(u.check_pin("a", "").verdict, V::wrong);
  u.begin_run("12", "id");
  EXPECT_EQ(u.check_pin("a", "12").verdict, V::wrong);
}

TEST(RemoteState, PinsAreFourDigits) {
  for (int i = 0; i < 2000; ++i) {
    const int v = std::stoi(draw_pin());
    // A leading zero would be lost in stoi and show up here: "0123" would read as 123.
    ASSERT_TRUE(v >= 1000 && v <= 9999) << v;
  }
}

TEST(RemoteRequests, QueriesAndText) {
  // Only the listed keys are kept, the empty part between the two ampersands is skipped, and a
  // plus means a space.
  auto q = parse_query("path=%2Ftmp%2Fa+b.jpg&x=1&&token=t", {"path", "token"});
  ASSERT_TRUE(q);
  EXPECT_EQ(q->at("path"), "/tmp/a b.jpg");
  EXPECT_EQ(q->at("token"), "t");
  EXPECT_FALSE(q->contains("x"));
  // A repeated key is refused rather than one of its values being picked.
  auto dup = parse_query("path=a&path=b", {"path"});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "duplicate field `path`");
  // A NUL would cut the path short wherever it is used: the query is refused.
  auto nul = parse_query("path=%2Ftmp%2Fa.jpg%00.txt", {"path"});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "field `path` holds a NUL byte");
  EXPECT_TRUE(parse_query("other=%00&path=a", {"path"}));  // keys nobody reads do not matter

  // The first three bytes are an em space and the last two a no-break space: Unicode spaces are
  // trimmed at both ends, while the one inside stays.
  EXPECT_EQ(trim_space("\xE2\x80\x83 a b\t\xC2\xA0"), "a b");
  // Nesting depth is capped, and brackets inside a string, as in the next line, do not add to it.
  EXPECT_FALSE(parse_json_capped(std::string(100, '[') + std::string(100, ']')));
  EXPECT_TRUE(parse_json_capped(R"({"a":["[[[[",1]})"));
  EXPECT_EQ(base64_encode("ABCD"), "QUJDRA==");
}

TEST(RemoteState, ARepostOfTheLastStateIsNotRewrittenAgain) {
  RemoteServerState state;
  std::int64_t now = 1000;
  state.now_ms = [&] { return now; };
  auto post = [&](const char* picture) {
    push_live_state(state, json{{"type", "SYNC"},
                                {"payload",
                                 {{"liveItem", "ppt:deck:0"},
                                  {"resolvedContent", {{"type", "powerpoint"}, {"image", picture}}}}}});
    return state.phone_state();
  };
  const char* kDeck = "data:image/png;base64,QUJD";
  const json first = post(kDeck);
  EXPECT_EQ(first["timestamp"], 1000);
  const auto deck = state.live_image("current");
  ASSERT_TRUE(deck);
  // The phones get an address with the picture's hash in place of the data URL.
  EXPECT_NE(first["resolvedContent"]["image"].get<std::string>().find("h=" + deck->hash), std::string::npos);

  // Another picture becomes current; the same state posted again within the
  // window is neither sent nor decoded and stored again.
  state.store_live_image(*decode_image_data_url("data:image/png;base64,WFla"));
  const auto other = state.live_image("current");
  now += 500;
  // Equality covers the timestamp, so the record still says 1000 although the clock is at 1500.
  EXPECT_EQ(post(kDeck), first);
  EXPECT_EQ(state.live_image("current"), other);

  // What still goes out: a new picture, or the same state at a new port.
  now += 100;
  EXPECT_EQ(post("data:image/png;base64,REVG")["timestamp"], now);
  now += 100;
  // The deck is no longer the last state sent, so it counts as new and its picture becomes current
  // again.
  const json back = post(kDeck);
  EXPECT_EQ(back["timestamp"], now);
  EXPECT_EQ(state.live_image("current")->hash, deck->hash);
  // The port is part of the picture's address, so the record the phones hold would point to the
  // old one.
  state.remote_port = 9123;
  now += 100;
  const json moved = post(kDeck);
  EXPECT_EQ(moved["timestamp"], now);
  EXPECT_NE(moved["resolvedContent"]["image"].get<std::string>().find(":9123/live-slide-image"), std::string::npos);
  // However late it comes, the state the phones have is not sent again.
  const std::int64_t sent = now;
  now += 60000;
  EXPECT_EQ(post(kDeck)["timestamp"], sent);
}

TEST(RemoteState, AnUploadedFileReachesThePhonesAsTheUploadsOneRecord) {
  RemoteServerState state;
  std::int64_t now = 5000;
  state.now_ms = [&] { return now; };
  const std::string origin = "http://" + local_ip_text() + ":" + std::to_string(state.remote_port.load());
  const std::string path = "/home/op/Documents/Kivo/Library/Media/Cache/5000_red slide.png";
  const std::string url = origin + "/local-media?path=" + percent_encode(path);
  auto publish = [&](const json& content) {
    push_live_state(state, json{{"isProjecting", true}, {"isBlackout", false}, {"isClear", false},
                                {"liveItem", "remote-draft"}, {"liveTab", "media"}, {"liveSlide", 0},
                                {"liveOverrideText", ""}, {"isPlaying", true}, {"resolvedContent", content}});
    return state.phone_state();
  };
  // Something was live before, so the phones hold every key a publication carries.
  publish({{"type", "songs"}, {"slide", 0}});

  // What the upload route does: its record, merged and pushed, is what the phones have.
  const json upload = {{"type", "media"},
                       {"mediaUrl", url},
                       {"mediaItem",
                        {{"id", "remote-media"}, {"name", "red slide.png"}, {"type", "image"}, {"url", url},
                         {"category", "worship"}, {"timestamp", 5000}}}};
  state.set_upload_media(upload);
  now += 10;
  state.merge_cached_state({{"isProjecting", true}, {"isPlaying", true}, {"liveTab", "media"},
                            {"liveItem", "remote-draft"}, {"resolvedContent", upload}, {"timestamp", now}});
  // This comes after the merge, because it is the merged state that is noted as the one the phones
  // have.
  note_phones_have_cached_state(state);
  const json held = state.phone_state();

  // The console's own record of the file (its local address or the network one, the phone's flag,
  // its own timestamp) leaves the phones' record as the upload made it: nothing is pushed.
  auto console_record = [&](const std::string& media_url) {
    return json{{"type", "media"},
                {"mediaUrl", media_url},
                {"networkUrl", url},
                {"mediaItem",
                 {{"id", "remote-media"}, {"isMobileProjected", true}, {"name", "red slide.png"}, {"type", "image"},
                  {"url", media_url}, {"networkUrl", url}, {"category", "worship"}, {"timestamp", now + 40}}}};
  };
  for (const std::string& media_url :
       {"http://127.0.0.1:4444/__kivo/file/" + percent_encode(path), "asset://localhost/" + percent_encode(path), url}) {
    // The clock moves each time, so a push would show as a new timestamp in the record.
    now += 50;
    EXPECT_EQ(publish(console_record(media_url)), held) << media_url;
  }

  // Another file goes out; the upload's file live again goes out as the upload's record.
  now += 50;
  const json other = publish({{"type", "media"}, {"mediaUrl", "https://example.org/b.png"}});
  EXPECT_EQ(other["timestamp"], now);
  now += 50;
  const json again = publish(console_record("asset://localhost/" + percent_encode(path)));
  EXPECT_EQ(again["timestamp"], now);
  // The console's asset address, its networkUrl and its flag are absent: the upload's record went
  // out in their place.
  EXPECT_EQ(again["resolvedContent"], upload);
}

// The event packet is written straight into its text; every value comes out byte for byte as the
// array ["<event>", value] dumps, broken UTF-8 replaced alike.
TEST(RemoteState, AnEventPacketIsTheDumpOfItsArray) {
  const std::vector<json> values = {
      nullptr,
      json::object(),
      json::array({1, 2.5, -3, true, "x"}),
      json{{"liveTab", "songs"}, {"resolvedContent", {{"slides", {{{"text", "Grace \"amazing\"\n\u00e9\u2603"}}}}}}},
      json("bad \xC3( text \xFF"),
  };
  for (const json& v : values) {
    // The leading 2 is Socket.IO's packet type for an event. The replace handler is needed because
    // a plain dump throws on broken UTF-8, which the last value contains.
    const std::string want = "2" + json::array({"state-update", v}).dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(sio_event_packet("state-update", v), want) << want;
  }
}
