// Cover art of small audio files that the test makes with ffmpeg and tags
// with TagLib.
#include <gtest/gtest.h>

#include <cstdlib>

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "platform/picked_paths.hpp"
#include "library/library_app.hpp"
#include "media/cover_art.hpp"
#include "media/folders.hpp"

using namespace kivo;
using kivo::test::LibraryApp;
using kivo::test::write_file;
namespace fs = std::filesystem;

namespace {

// Builds short audio files with ffmpeg, puts known bytes into their tags with TagLib, and compares
// what `media_player_cover_art` replies for each path. The pictures are just two marker strings,
// so the base64 part of a reply tells which one was taken, and the part before it tells which type
// was reported. The files for the format test go into the media player folder, where the command
// may read; the last test covers paths outside the readable folders. ffmpeg must be on the PATH
// with the encoders named here.
const std::string kFront = "\x89PNG\r\n\x1a\nfront";  // base64 iVBORw0KGgpmcm9udA==
const std::string kSecond = "second picture";         // base64 c2Vjb25kIHBpY3R1cmU=

// The length is passed along, so a NUL inside the string does not end the data; the APE items
// below depend on that.
TagLib::ByteVector bytes(const std::string& s) { return TagLib::ByteVector(s.data(), static_cast<unsigned>(s.size())); }

// A fifth of a second of tone, encoded by ffmpeg.
void make_audio(const fs::path& out, const std::string& codec) {
  // `codec` is put in as raw output options, so it may carry more than the codec, as for
  // plain.mp3. The path stands in single quotes for the shell and must hold none itself.
  // `-nostdin` keeps ffmpeg from reading the test's own input.
  std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.2 " + codec + " '" +
                    out.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "ffmpeg failed: " << cmd;
}

// The frame is handed over with `addFrame`, after which the tag owns and deletes it; the caller
// must not.
TagLib::ID3v2::AttachedPictureFrame* apic(const std::string& data, const char* mime) {
  auto* f = new TagLib::ID3v2::AttachedPictureFrame;
  f->setMimeType(mime);
  f->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  f->setPicture(bytes(data));
  return f;
}

// Used for FLAC files and for the comments of Ogg Vorbis and Opus alike. `addPicture` takes
// ownership in both cases.
TagLib::FLAC::Picture* flac_picture(const std::string& data, const char* mime) {
  auto* p = new TagLib::FLAC::Picture;
  p->setMimeType(mime);
  p->setType(TagLib::FLAC::Picture::FrontCover);
  p->setData(bytes(data));
  return p;
}

}  // namespace

TEST(CoverArt, MimeTypesOfTheDataUrl) {
  struct Case {
    const char* reported;
    const char* mime;
  };
  // Case does not matter, "image/jpg" becomes the proper "image/jpeg", and a bare "PNG" is
  // understood. A type that is not recognised, here webp or the empty text, is given out as JPEG.
  const Case cases[] = {{"image/png", "image/png"},   {"IMAGE/PNG", "image/png"}, {"image/jpeg", "image/jpeg"},
                        {"image/jpg", "image/jpeg"},  {"image/tiff", "image/tiff"}, {"image/bmp", "image/bmp"},
                        {"image/gif", "image/gif"},   {"image/webp", "image/jpeg"}, {"", "image/jpeg"},
                        {"PNG", "image/png"}};
  for (const auto& c : cases) EXPECT_EQ(media::picture_mime(c.reported), c.mime) << c.reported;
}

TEST(CoverArt, EmbeddedPicturesByFormat) {
  LibraryApp t;
  fs::path dir = media::media_player_dir(t.app());
  auto at = [&](const char* name) { return dir / name; };

  make_audio(at("front.mp3"), "-c:a libmp3lame");
  {
    // The inner scope closes the file before it is copied below, so the copy has the saved tag in
    // full.
    TagLib::MPEG::File f(at("front.mp3").c_str());
    auto* tag = f.ID3v2Tag(true);
    // Two pictures in one tag: the reply must be the first, with the PNG type that belongs to it.
    tag->addFrame(apic(kFront, "image/png"));
    tag->addFrame(apic(kSecond, "image/gif"));
    ASSERT_TRUE(f.save());
  }
  fs::copy_file(at("front.mp3"), at("untyped.mp3"));
  {
    TagLib::MPEG::File f(at("untyped.mp3").c_str());
    f.ID3v2Tag()->removeFrames("APIC");
    // The copy's two pictures are replaced by one without a type, which must come out as
    // "image/jpeg".
    f.ID3v2Tag()->addFrame(apic(kSecond, ""));
    ASSERT_TRUE(f.save());
  }
  make_audio(at("ape.mp3"), "-c:a libmp3lame");
  {  // the primary tag has no picture; another tag's picture is not looked at
    TagLib::MPEG::File f(at("ape.mp3").c_str());
    f.ID3v2Tag(true)->setTitle("No picture here");
    // An APE cover item is a file name, a NUL, then the picture. The count 10 is the nine
    // characters of "cover.jpg" plus the NUL, which a plain literal would lose. The expected reply
    // for apeonly.mp3 is the picture alone, without that name.
    f.APETag(true)->setData("Cover Art (Front)", bytes(std::string("cover.jpg\0", 10) + kSecond));
    ASSERT_TRUE(f.save(TagLib::MPEG::File::AllTags));
  }
  make_audio(at("apeonly.mp3"), "-c:a libmp3lame");
  {
    TagLib::MPEG::File f(at("apeonly.mp3").c_str());
    f.APETag(true)->setData("Cover Art (Front)", bytes(std::string("cover.jpg\0", 10) + kSecond));
    // Saving with APE alone also strips the other tags, among them the ID3v2 tag ffmpeg writes by
    // default. That makes APE the primary tag, and the same item that was passed over in ape.mp3
    // is now found.
    ASSERT_TRUE(f.save(TagLib::MPEG::File::APE));
  }
  // These options keep ffmpeg from writing metadata, the Xing header and an ID3v2 tag, which
  // leaves a file with no tag to look in.
  make_audio(at("plain.mp3"), "-c:a libmp3lame -map_metadata -1 -write_xing 0 -id3v2_version 0");

  make_audio(at("cover.m4a"), "-c:a aac");
  {
    TagLib::MP4::File f(at("cover.m4a").c_str());
    TagLib::MP4::CoverArtList covers;
    // The first cover wins here too. Its bytes are no bitmap: the reply says "image/bmp" because
    // the tag does, and the data is not examined.
    covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::BMP, bytes(kSecond)));
    covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, bytes(kFront)));
    f.tag()->setItem("covr", covers);
    ASSERT_TRUE(f.save());
  }
  make_audio(at("cover.flac"), "-c:a flac");
  {
    TagLib::FLAC::File f(at("cover.flac").c_str());
    f.addPicture(flac_picture(kFront, "image/gif"));
    ASSERT_TRUE(f.save());
  }
  make_audio(at("cover.ogg"), "-c:a libvorbis");
  {
    TagLib::Ogg::Vorbis::File f(at("cover.ogg").c_str());
    f.tag()->addPicture(flac_picture(kSecond, "image/tiff"));
    ASSERT_TRUE(f.save());
  }
  make_audio(at("cover.opus"), "-c:a libopus");
  {
    TagLib::Ogg::Opus::File f(at("cover.opus").c_str());
    f.tag()->addPicture(flac_picture(kFront, "image/x-unknown"));
    ASSERT_TRUE(f.save());
  }
  make_audio(at("bare.ogg"), "-c:a libvorbis");
  write_file(at("noise.mp3"), std::string(4096, '\x5a'));
  fs::copy_file(at("cover.flac"), at("flac-named.mp3"));  // told apart by content, not by name

  const std::string front = "iVBORw0KGgpmcm9udA==";
  const std::string second = "c2Vjb25kIHBpY3R1cmU=";
  struct Case {
    const char* file;
    json reply;
  };
  // A file without a picture, one that is no audio, and one that was never made (missing.mp3) give
  // the same null, as a successful reply and not as an error.
  const Case cases[] = {
      {"front.mp3", "data:image/png;base64," + front},
      {"untyped.mp3", "data:image/jpeg;base64," + second},
      {"ape.mp3", nullptr},
      {"apeonly.mp3", "data:image/jpeg;base64," + second},
      {"plain.mp3", nullptr},
      {"cover.m4a", "data:image/bmp;base64," + second},
      {"cover.flac", "data:image/gif;base64," + front},
      {"flac-named.mp3", "data:image/gif;base64," + front},
      {"cover.ogg", "data:image/tiff;base64," + second},
      {"cover.opus", "data:image/jpeg;base64," + front},
      {"bare.ogg", nullptr},
      {"noise.mp3", nullptr},
      {"missing.mp3", nullptr},
  };
  for (const auto& c : cases) {
    auto r = t.invoke("media_player_cover_art", {{"payload", at(c.file).string()}});
    ASSERT_TRUE(r) << c.file << ": " << r.error();
    EXPECT_EQ(*r, c.reply) << c.file;
  }
}

TEST(CoverArt, ArgumentsAndReachableFiles) {
  LibraryApp t;
  fs::path outside = t.app().paths().home / "elsewhere.mp3";
  make_audio(outside, "-c:a libmp3lame");
  {
    TagLib::MPEG::File f(outside.c_str());
    f.ID3v2Tag(true)->addFrame(apic(kFront, "image/png"));
    ASSERT_TRUE(f.save());
  }
  fs::copy_file(outside, t.paths.media / "audio.mp3");
  auto art = [&](json args) { return t.invoke("media_player_cover_art", std::move(args)); };
  const json front = "data:image/png;base64,iVBORw0KGgpmcm9udA==";

  EXPECT_EQ(*art({{"payload", (t.paths.media / "audio.mp3").string()}}), front);  // the library is readable
  EXPECT_EQ(*art({{"payload", outside.string()}}), nullptr);                     // elsewhere only when chosen
  // Nothing but the list of chosen paths changes between the two requests for this file. A refused
  // path replies null, the same as a file without a cover, so the caller is not told which it was.
  picked_paths(t.app()).add(outside);
  EXPECT_EQ(*art({{"payload", outside.string()}}), front);
  // An empty path is answered with null, while a missing or null one is the error "path required"
  // and a number is a type error that names the argument.
  EXPECT_EQ(*art({{"payload", ""}}), nullptr);
  for (json args : {json::object(), json{{"payload", nullptr}}}) {
    auto r = art(args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "path required");
  }
  auto typed = art({{"payload", 5}});
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error(),
            "invalid args `payload` for command `media_player_cover_art`: invalid type: integer `5`, expected a string");
}
