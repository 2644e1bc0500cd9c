#pragma once
// What a paired phone may ask of the console, declared once: every command's
// payload and every request's record, each field with its type and bounds.
// The server checks what a phone sends against its row before any page hears
// it and answers a refusal to the phone; the event table lists the same rows,
// so the pages' contract carries the same types and the pages check them
// again where they listen.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/dispatcher.hpp"

namespace kivo::remote {

// The sizes a phone's fields may reach: what the phone page sends and what
// the console can use.
struct PhoneLimits {
  static constexpr std::size_t kId = 512;             // item, song, verse and bookmark ids
  static constexpr std::size_t kName = 1024;          // titles, subtitles, names
  static constexpr std::size_t kVersion = 64;         // a Bible version id
  static constexpr std::size_t kBook = 64;            // a Bible book's name
  static constexpr std::size_t kReference = 256;      // a verse reference
  static constexpr std::size_t kQuery = 512;          // a Bible search
  // (A phone's whole message is at most the transport's 100,000 bytes.)
  static constexpr std::size_t kText = 32 << 10;      // a verse's, a note's or a message's text
  static constexpr std::size_t kSlideText = 8 << 10;  // one slide of a song, a bookmark's preview
  static constexpr std::size_t kLyrics = 64 << 10;    // a song's lyrics as one text
  static constexpr std::size_t kAddress = 4096;       // a media address or file path
  static constexpr std::size_t kShort = 128;          // request ids, media kinds
  static constexpr std::size_t kSocketId = 128;
  static constexpr std::size_t kDeviceName = 64;      // characters of a device name that are kept
  // A song the console builds from a phone: at most this many slides, so a
  // slide number is below it and a lyrics list no longer.
  static constexpr int kSongSlides = 500;
  static constexpr int kLinesPerSlide = 64;
  static constexpr int kChapterOrVerse = 999;
  static constexpr int kSlide = 9999;                 // a note's or presentation's slide
  static constexpr double kMediaSeconds = 1e7;
  static constexpr double kLatestTime = 8.64e15;      // the last instant a page's Date can hold, in ms
};

// The library tabs of the console: the only tabs a phone's bookmark or item may name.
const std::vector<std::string>& library_tabs();

struct PhoneCommandRow {
  std::string name;       // the event is "remote_command_" + name
  TypeSpec payload;       // always nullable: a command may come without one
  bool from_pages;        // the console's own controls send it as well
};

struct PhoneRequestRow {
  std::string phone_event;  // the socket event, "get-verses"
  std::string app_event;    // the application event, "remote_get_verses"
  ArgList fields;           // the phone's record in its field order; the server adds `socketId`
};

const std::vector<PhoneCommandRow>& phone_commands();
// The row of an application event "remote_command_…", or null for a command no page knows.
const PhoneCommandRow* phone_command(std::string_view event);
const std::vector<PhoneRequestRow>& phone_requests();
// The application event's payload of a request: its fields and `socketId`.
TypeSpec phone_request_payload(const PhoneRequestRow& row);

// A phone's record (a map, or a sequence of all its fields in their order)
// checked against `fields`, with only those fields. Throws ArgError naming
// `what` (the command or request) and the field.
json read_phone_record(const ArgList& fields, const json& data, std::string_view what);

// A device name as the console is shown it: its first kDeviceName characters.
std::string device_name_text(std::string_view name);

}  // namespace kivo::remote
