/*
 * Holds the tables of what a phone may send, commands and requests, with the type and limits of
 * each field, and checks or trims what arrives against them. The tables are built on first use and
 * then stay unchanged for the life of the program, so callers may keep pointers and references
 * into them. A command is looked up by its event name and its payload checked by the caller
 * against the row found; a request's data goes through read_phone_record with the fields of its
 * row.
 */
#include "remote/phone_rows.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace kivo::remote {

namespace {

using A = ArgType;
using L = PhoneLimits;

ArgSpec text(const char* key, std::size_t max_bytes) {
  ArgSpec a{key, A::text, false};
  a.max = max_bytes;
  return a;
}

ArgSpec integer(const char* key, double least, double most) {
  ArgSpec a{key, A::i64, false};
  a.least = least;
  a.most = most;
  return a;
}

ArgSpec number(const char* key, double least, double most) {
  ArgSpec a{key, A::f64, false};
  a.least = least;
  a.most = most;
  return a;
}

ArgSpec flag(const char* key) { return ArgSpec{key, A::boolean, false}; }

ArgSpec needed(ArgSpec a) {
  a.required = true;
  return a;
}

// The field may come as a short text instead (chapter and verse numbers, as some phones send them).
ArgSpec or_text(ArgSpec a, std::size_t max_bytes) {
  // Only the key is carried over to the text form: it has its own byte limit, and the least and
  // most of the number are not set on it.
  a.either.push_back(text(a.key.c_str(), max_bytes));
  return a;
}

ArgSpec tab(const char* key) {
  ArgSpec a = text(key, L::kShort);
  a.choices = library_tabs();
  return a;
}

// A queue item's id: a text, or the number some phones send (the console keeps it as text).
ArgSpec queue_item() { return or_text(integer("queueItemId", -9.0e15, 9.0e15), L::kId); }

TypeSpec payload(std::vector<ArgSpec> fields) { return TypeSpec{A::record, true, std::move(fields)}; }

// Row names must be spelled with '_', since remote_command_event turns ':' and '-' into '_' before
// the lookup: type "media:play" becomes "remote_command_media_play" and finds "media_play".
std::vector<PhoneCommandRow> build_commands() {
  const TypeSpec none = payload({});
  const TypeSpec toggle = payload({flag("enabled"), text("requestId", L::kShort)});
  const TypeSpec at_position = payload({number("position", 0, L::kMediaSeconds)});

  // Lyrics come as one text or as a list of slide texts under the same key. Slides count from 0,
  // so project_song allows a slide up to kSongSlides - 1.
  ArgSpec lyrics = text("lyrics", L::kLyrics);
  ArgSpec slides{"lyrics", A::text_list, false};
  slides.max_items = L::kSongSlides;
  slides.item_max = L::kSlideText;
  lyrics.either.push_back(slides);

  // The verses of a passage, as an output page may be sent them: their items are the sender's.
  ArgSpec verses{"verses", A::list, false};
  // Verse numbers run from 0 through kChapterOrVerse, which makes one more value than the limit
  // itself.
  verses.max_items = L::kChapterOrVerse + 1;
  verses.max = L::kText;

  return {
      {"next", none, false},
      {"prev", none, false},
      {"clear", none, false},
      {"identify", none, false},
      {"toggle_blackout", toggle, true},
      {"toggle_clear", toggle, true},
      {"toggle_voice_mode", payload({flag("enabled")}), false},
      {"message", payload({text("text", L::kText), text("id", L::kId), integer("timestamp", 0, L::kLatestTime)}), false},
      {"add_bookmark",
       payload({needed(text("id", L::kId)), needed(tab("tab")), text("contentId", L::kId),
                // A slide given as text is stored without a slide, as before.
                or_text(integer("slide", 0, L::kSlide), L::kShort), text("title", L::kName), text("subtitle", L::kName),
                text("previewText", L::kSlideText)}),
       false},
      {"project_scripture",
       payload({text("book", L::kBook), or_text(integer("chapter", 0, L::kChapterOrVerse), L::kShort),
                or_text(integer("verse", 0, L::kChapterOrVerse), L::kShort), text("version", L::kVersion),
                text("reference", L::kReference), text("text", L::kText), text("id", L::kId), verses,
                integer("verseEnd", 0, L::kChapterOrVerse), queue_item()}),
       false},
      {"project_song",
       payload({text("title", L::kName), lyrics, integer("slide", 0, L::kSongSlides - 1), text("slideText", L::kSlideText),
                integer("linesPerSlide", 1, L::kLinesPerSlide), queue_item()}),
       false},
      {"project_text", payload({text("text", L::kText), text("title", L::kName), queue_item()}), false},
      {"project_media",
       payload({text("url", L::kAddress), text("type", L::kShort), text("title", L::kName), text("localPath", L::kAddress)}),
       false},
      {"project_item", payload({tab("tab"), text("id", L::kId), integer("slide", 0, L::kSlide)}), false},
      {"media_play", at_position, true},
      {"media_pause", at_position, true},
      {"media_stop", none, true},
      {"media_seek", at_position, true},
      {"media_loop", payload({flag("loop")}), true},
  };
}

// The order of a row's fields is part of what phones rely on: data sent as an array is matched to
// them by position, so a reordered or inserted field changes what such an array means.
std::vector<PhoneRequestRow> build_requests() {
  ArgSpec chapter{"chapter", A::u32, true};
  return {
      {"search-bible", "remote_search_bible", {needed(text("query", L::kQuery)), needed(text("version", L::kVersion))}},
      {"get-verses", "remote_get_verses",
       {needed(text("version", L::kVersion)), needed(text("book", L::kBook)), chapter}},
      {"get-songs", "remote_get_songs", {}},
      {"get-notes", "remote_get_notes", {}},
      {"get-slides", "remote_get_slides", {}},
      {"get-presentation-slides", "remote_get_presentation_slides", {needed(text("id", L::kId))}},
  };
}

}  // namespace

const std::vector<std::string>& library_tabs() {
  static const std::vector<std::string> tabs = {"bookmarks", "bible",      "notes", "media",    "media_player",
                                                "powerpoint", "songs",      "games", "overlays", "browser"};
  return tabs;
}

const std::vector<PhoneCommandRow>& phone_commands() {
  static const std::vector<PhoneCommandRow> rows = build_commands();
  return rows;
}

// Null when the prefix is missing or no row has exactly the rest as its name.
const PhoneCommandRow* phone_command(std::string_view event) {
  constexpr std::string_view kPrefix = "remote_command_";
  if (!event.starts_with(kPrefix)) return nullptr;
  const auto name = event.substr(kPrefix.size());
  const auto& rows = phone_commands();
  auto it = std::find_if(rows.begin(), rows.end(), [&](const PhoneCommandRow& r) { return r.name == name; });
  return it == rows.end() ? nullptr : &*it;
}

// The socket handlers capture these rows by reference, so the vector must outlive every socket and
// never change.
const std::vector<PhoneRequestRow>& phone_requests() {
  static const std::vector<PhoneRequestRow> rows = build_requests();
  return rows;
}

// The record the console receives: the phone's own fields plus the socket id, which Phone::request
// adds after the phone's data has been checked.
TypeSpec phone_request_payload(const PhoneRequestRow& row) {
  TypeSpec t{A::record, false, row.fields};
  t.fields.push_back(needed(text("socketId", L::kSocketId)));
  return t;
}

json read_phone_record(const ArgList& fields, const json& data, std::string_view what) {
  if (!data.is_array()) return checked_value(TypeSpec{A::record, false, fields}, data, what);
  // The sequence form carries every field, in the record's order.
  if (data.size() != fields.size())
    throw ArgError(fmt::format("invalid args `data` for command `{}`: invalid length {}, expected a sequence of {} fields",
                               what, data.size(), fields.size()));
  // Naming the values by position lets both forms pass the same check: for get-verses, ["KJV",
  // "John", 3] becomes version "KJV", book "John", chapter 3, while an array of two is refused
  // above.
  json record = json::object();
  for (std::size_t i = 0; i < fields.size(); ++i) record[fields[i].key] = data[i];
  return checked_value(TypeSpec{A::record, false, fields}, record, what);
}

// Cuts by characters, not bytes, so a multi-byte character is never split: with a limit of 3,
// "Zoë1" would keep the 4 bytes of "Zoë". An empty name stays empty.
std::string device_name_text(std::string_view name) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < name.size() && chars < L::kDeviceName; ++chars) {
    const std::size_t n = utf8_sequence_length(name, i);
    // A length of 0 still moves on by one byte and counts as a character; without that the same
    // byte would be measured again until the limit ran out.
    i += n ? n : 1;
  }
  return std::string(name.substr(0, i));
}

}  // namespace kivo::remote
