#include "media/cover_art.hpp"

#include "core/log.hpp"
#include "platform/confine.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace kivo::media {

std::string_view picture_mime(std::string_view reported) {
  std::string t(reported);
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (t.starts_with("image/")) t.erase(0, 6);
  if (t == "png") return "image/png";
  if (t == "tiff" || t == "tif") return "image/tiff";
  if (t == "bmp") return "image/bmp";
  if (t == "gif") return "image/gif";
  return "image/jpeg";
}

namespace {

struct Picture {
  TagLib::ByteVector data;
  std::string mime;
};

using Found = std::optional<Picture>;

Found from_id3v2(TagLib::ID3v2::Tag* tag) {
  if (!tag) return std::nullopt;
  for (auto* frame : tag->frameList("APIC")) {
    if (auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
      return Picture{pic->picture(), pic->mimeType().to8Bit(true)};
  }
  return std::nullopt;
}

// APE keeps a picture as a binary item "Cover Art (...)": a file name, NUL, the bytes.
Found from_ape(TagLib::APE::Tag* tag) {
  if (!tag) return std::nullopt;
  for (const auto& [key, item] : tag->itemListMap()) {
    if (!key.upper().startsWith("COVER ART") || item.type() != TagLib::APE::Item::Binary) continue;
    TagLib::ByteVector bytes = item.binaryData();
    int nul = bytes.find('\0');
    if (nul >= 0) bytes = bytes.mid(static_cast<unsigned>(nul) + 1);
    return Picture{bytes, {}};
  }
  return std::nullopt;
}

Found from_pictures(const TagLib::List<TagLib::FLAC::Picture*>& list) {
  if (list.isEmpty()) return std::nullopt;
  return Picture{list.front()->data(), list.front()->mimeType().to8Bit(true)};
}

Found from_xiph(TagLib::Ogg::XiphComment* tag) {
  if (!tag) return std::nullopt;
  return from_pictures(tag->pictureList());
}

std::string_view mp4_mime(TagLib::MP4::CoverArt::Format f) {
  switch (f) {
    case TagLib::MP4::CoverArt::PNG: return "image/png";
    case TagLib::MP4::CoverArt::BMP: return "image/bmp";
    case TagLib::MP4::CoverArt::GIF: return "image/gif";
    default: return "image/jpeg";
  }
}

// Each format's reader: empty when the file does not read as that format,
// else the picture found (or none).
std::optional<Found> read_mpeg(TagLib::IOStream* s) {
  TagLib::MPEG::File f(s, TagLib::ID3v2::FrameFactory::instance());
  if (!f.isValid()) return std::nullopt;
  if (f.hasID3v2Tag()) return from_id3v2(f.ID3v2Tag());
  if (f.hasAPETag()) return from_ape(f.APETag());
  return Found{};
}

std::optional<Found> read_flac(TagLib::IOStream* s) {
  TagLib::FLAC::File f(s, TagLib::ID3v2::FrameFactory::instance());
  if (!f.isValid()) return std::nullopt;
  // The Vorbis comment block is the primary tag; the picture blocks belong to it.
  if (f.hasXiphComment() || !f.pictureList().isEmpty()) return from_pictures(f.pictureList());
  if (f.hasID3v2Tag()) return from_id3v2(f.ID3v2Tag());
  return Found{};
}

std::optional<Found> read_mp4(TagLib::IOStream* s) {
  TagLib::MP4::File f(s);
  if (!f.isValid()) return std::nullopt;
  if (!f.hasMP4Tag()) return Found{};
  auto* tag = f.tag();
  if (!tag->contains("covr")) return Found{};
  auto covers = tag->item("covr").toCoverArtList();
  if (covers.isEmpty()) return Found{};
  const auto& first = covers.front();
  return Found{Picture{first.data(), std::string(mp4_mime(first.format()))}};
}

template <class OggFile>
std::optional<Found> read_ogg(TagLib::IOStream* s) {
  OggFile f(s);
  if (!f.isValid()) return std::nullopt;
  return from_xiph(f.tag());
}

struct Format {
  bool (*supported)(TagLib::IOStream*);
  std::optional<Found> (*read)(TagLib::IOStream*);
};

// Told apart by content, not by the file's extension. MPEG comes last: its
// frame search would otherwise take chance sync bytes in other formats.
const Format kFormats[] = {
    {TagLib::MP4::File::isSupported, read_mp4},
    {TagLib::FLAC::File::isSupported, read_flac},
    {TagLib::Ogg::Vorbis::File::isSupported, read_ogg<TagLib::Ogg::Vorbis::File>},
    {TagLib::Ogg::Opus::File::isSupported, read_ogg<TagLib::Ogg::Opus::File>},
    {TagLib::Ogg::FLAC::File::isSupported, read_ogg<TagLib::Ogg::FLAC::File>},
    {TagLib::Ogg::Speex::File::isSupported, read_ogg<TagLib::Ogg::Speex::File>},
    {TagLib::MPEG::File::isSupported, read_mpeg},
};

std::string base64(const TagLib::ByteVector& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

}  // namespace

std::optional<std::string> read_cover_art(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  // Opened by us first, so that a FIFO or a device is refused instead of
  // holding the reader; TagLib then reads that same open file.
  auto opened = platform::open_regular_file(path);
  if (!opened) return std::nullopt;
  const std::string same_file = "/proc/self/fd/" + std::to_string(opened->fd.get());
  try {
    TagLib::FileStream stream(same_file.c_str(), true);
    if (!stream.isOpen()) return std::nullopt;
    for (const auto& format : kFormats) {
      stream.seek(0);
      if (!format.supported(&stream)) continue;
      stream.seek(0);
      auto found = format.read(&stream);
      if (!found) return std::nullopt;
      if (!*found) return std::nullopt;
      const Picture& pic = **found;
      return "data:" + std::string(picture_mime(pic.mime)) + ";base64," + base64(pic.data);
    }
  } catch (...) {
    // A damaged file that the tag reader chokes on has no cover art.
    log::dropped("media", "[MediaPlayer] Reading the cover art of " + path.filename().string(), log::Level::debug);
  }
  return std::nullopt;
}

}  // namespace kivo::media
