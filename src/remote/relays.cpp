#include "remote/relays.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "bridge/media_location.hpp"
#include "core/clock.hpp"
#include "core/json_limits.hpp"
#include "core/log.hpp"
#include "remote/log_name.hpp"
#include "remote/net.hpp"
#include "remote/pairing.hpp"

namespace kivo::remote {

namespace {

// The keys of the console's live state that phones get.
constexpr std::array<const char*, 11> kPhoneKeys = {
    "isProjecting", "isBlackout",      "isClear",        "liveItem",       "liveTab",
    "liveSlide",    "resolvedContent", "liveOverrideText", "queueItemId", "isVoiceEnabled",
    "selectedBibleVersion"};

// Picture keys of the live content, in the order they are stored (the last
// one stored is "current").
constexpr std::array<const char*, 4> kPictureKeys = {"slideHtml", "html", "slideImage", "image"};

// The answers to one phone's request: application event, list key, socket event.
struct AnswerRelay {
  const char* app_event;
  const char* list_key;
  const char* socket_event;
};
constexpr std::array<AnswerRelay, 6> kAnswerRelays = {{
    {"remote_get_songs_results", "songs", "songs-list"},
    {"remote_get_notes_results", "notes", "notes-list"},
    {"remote_get_slides_results", "presentations", "slides-list"},
    {"remote_search_bible_results", "results", "search-bible-results"},
    {"remote_get_verses_results", "verses", "verses-list"},
    {"remote_get_presentation_slides_results", "slides", "presentation-slides-list"},
}};

// The machine's address as the phones' links carry it, read at most once a second: a running game
// relays up to 30 states a second, and reading the routes and the interfaces for each one was a
// steady share of the core's main thread. An address that changes reaches the phones within a second.
std::string phones_address() {
  static std::mutex lock;
  static std::string text;
  static std::chrono::steady_clock::time_point read_at;
  std::lock_guard held(lock);
  const auto now = std::chrono::steady_clock::now();
  if (text.empty() || now - read_at >= std::chrono::seconds(1)) {
    text = local_ip_text();
    read_at = now;
  }
  return text;
}

std::string server_origin(const RemoteServerState& state) {
  return "http://" + phones_address() + ":" + std::to_string(state.remote_port.load());
}

bool is_data_url(const json& v) { return v.is_string() && v.get_ref<const std::string&>().starts_with("data:"); }

// A live picture's route, or null when the text is no picture.
json live_picture_route(RemoteServerState& state, const std::string& text, const std::string& origin) {
  if (text.size() < 11 || !text.starts_with("data:image/")) return nullptr;
  auto image = decode_image_data_url(text);
  if (!image) return nullptr;
  const std::string hash = image->hash;
  state.store_live_image(std::move(*image));
  return origin + "/live-slide-image?h=" + hash;
}

// Every data URL below `v`: live pictures become routes (when `origin` is
// given), anything else null.
void replace_data_urls(RemoteServerState& state, json& v, const std::string* origin) {
  if (is_data_url(v)) {
    v = origin ? live_picture_route(state, v.get<std::string>(), *origin) : json(nullptr);
  } else if (v.is_object() || v.is_array()) {
    for (auto& child : v) replace_data_urls(state, child, origin);
  }
}

// Whether live content is the media file of the record a phone upload made: by its
// (rewritten) address or by the network address the console keeps beside its own.
bool names_upload(const json& content, const json& upload) {
  if (!upload.is_object() || content.value("type", json()) != "media") return false;
  const json& url = upload.value("mediaUrl", json());
  if (!url.is_string()) return false;
  return content.value("mediaUrl", json()) == url || content.value("networkUrl", json()) == url;
}

// The payload of a results event, or nullopt when it is unreadable or lacks the
// socket id or the list.
struct Answer {
  std::string socket_id;
  json body;
};
std::optional<Answer> read_answer(const json& payload, const char* list_key) {
  json v = payload;
  if (v.is_string()) v = parse_json_bounded(v.get<std::string>()).value_or(json());
  if (!v.is_object()) return std::nullopt;
  auto id = v.find("socketId");
  if (id == v.end() || !id->is_string() || !v.contains(list_key)) return std::nullopt;
  return Answer{id->get<std::string>(), std::move(v)};
}

// A presentation's slide pictures go to the image store; the slides carry their routes.
void store_presentation_slides(RemoteServerState& state, json& answer) {
  json& slides = answer["slides"];
  if (!slides.is_array()) return;
  const std::string pres_id = answer.contains("id") && answer["id"].is_string() ? answer["id"].get<std::string>() : "pres";
  const std::string origin = server_origin(state);
  for (std::size_t pos = 0; pos < slides.size(); ++pos) {
    json& slide = slides[pos];
    if (!slide.is_object()) continue;
    std::uint64_t index = pos;
    if (auto it = slide.find("slideIndex"); it != slide.end() && it->is_number_unsigned()) index = it->get<std::uint64_t>();
    else if (auto ix = slide.find("index"); ix != slide.end() && ix->is_number_unsigned()) index = ix->get<std::uint64_t>();
    for (auto& [key, value] : slide.items()) {
      if (!is_data_url(value)) continue;
      const std::string& text = value.get_ref<const std::string&>();
      std::optional<SlideImage> image;
      if (key == "html" && text.size() >= 11 && text.starts_with("data:image/")) image = decode_image_data_url(text);
      if (!image) {
        value = nullptr;  // no inlined data goes to phones
        continue;
      }
      const std::string hash = image->hash;
      state.store_presentation_image(pres_id + "_" + std::to_string(index), std::move(*image));
      value = origin + "/presentation-slide-image?id=" + percent_encode(pres_id) + "&index=" + std::to_string(index) +
              "&h=" + hash;
    }
  }
}

// A payload given as JSON text is parsed into `held`; any other is used where it is, not copied.
const json& parsed(const json& payload, json& held) {
  if (payload.is_string()) {
    if (auto v = parse_json_bounded(payload.get_ref<const std::string&>())) {
      held = std::move(*v);
      return held;
    }
  }
  return payload;
}

// ---- the live state read from its text ----
// The console posts its whole live state, megabytes with a long song, many times a minute. Read
// from its text, only the members the phones get are found, and each is kept as the text it came
// as: nothing of it is built until a record is made for a phone.

std::size_t skip_space(std::string_view t, std::size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  return i;
}

// Just past the value that starts at `i`, in a text already checked to be JSON.
std::size_t skip_value(std::string_view t, std::size_t i) {
  if (t[i] == '"') {
    for (++i; t[i] != '"'; i += t[i] == '\\' ? 2 : 1) {
    }
    return i + 1;
  }
  if (t[i] == '{' || t[i] == '[') {
    std::size_t depth = 0;
    for (;; ++i) {
      const char c = t[i];
      if (c == '"') i = skip_value(t, i) - 1;
      else if (c == '{' || c == '[') ++depth;
      else if ((c == '}' || c == ']') && --depth == 0) return i + 1;
    }
  }
  while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ' ' && t[i] != '\t' && t[i] != '\n' &&
         t[i] != '\r')
    ++i;
  return i;
}

// The members of the object text `obj` (checked JSON starting with '{'), each name with its value's
// text; of a name given twice the last, as the parser takes it. Nothing when a name is written with
// escapes (then it is not the name as written, and the caller builds the text instead).
using MemberTexts = std::map<std::string_view, std::string_view, std::less<>>;
std::optional<MemberTexts> members_of(std::string_view obj) {
  MemberTexts out;
  std::size_t i = skip_space(obj, 1);
  if (i < obj.size() && obj[i] == '}') return out;
  while (i < obj.size() && obj[i] == '"') {
    const std::size_t key_end = skip_value(obj, i);
    const std::string_view key = obj.substr(i + 1, key_end - i - 2);
    if (key.find('\\') != std::string_view::npos) return std::nullopt;
    i = skip_space(obj, skip_space(obj, key_end) + 1);  // past the colon
    const std::size_t value_end = skip_value(obj, i);
    out[key] = obj.substr(i, value_end - i);
    i = skip_space(obj, value_end);
    if (i >= obj.size() || obj[i] != ',') break;
    i = skip_space(obj, i + 1);
  }
  return out;
}

// Whether a value's text is the text `word` (however it is written).
bool is_text_value(std::string_view value, std::string_view word) {
  if (value.size() == word.size() + 2 && value.front() == '"' && value.substr(1, word.size()) == word) return true;
  if (value.size() > 64 || !value.starts_with('"') || value.find('\\') == std::string_view::npos) return false;
  auto v = parse_json_bounded(value);
  return v && v->is_string() && v->get_ref<const std::string&>() == word;
}

bool is_boolean_text(std::string_view value) { return value == "true" || value == "false"; }

// The phones' values of one publication, as texts: what push_live_state takes of its value.
using GivenTexts = std::vector<std::pair<std::string, std::string_view>>;
std::optional<GivenTexts> phone_texts(std::string_view text) {
  const std::size_t at = skip_space(text, 0);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  auto members = members_of(text.substr(at));
  if (!members) return std::nullopt;
  auto type = members->find("type");
  auto payload = members->find("payload");
  if (type != members->end() && payload != members->end() &&
      (is_text_value(type->second, "SYNC") || is_text_value(type->second, "CMD"))) {
    if (!payload->second.starts_with('{')) return GivenTexts{};
    members = members_of(payload->second);
    if (!members) return std::nullopt;
  }
  GivenTexts given;
  for (const char* key : kPhoneKeys)
    if (auto it = members->find(key); it != members->end()) given.emplace_back(key, it->second);
  if (auto it = members->find("isPlaying"); it != members->end() && is_boolean_text(it->second)) {
    given.emplace_back("isPlaying", it->second);
  } else if (auto ms = members->find("mediaStatus"); ms != members->end() && ms->second.starts_with('{')) {
    auto nested = members_of(ms->second);
    if (!nested) return std::nullopt;
    if (auto p = nested->find("isPlaying"); p != nested->end() && is_boolean_text(p->second))
      given.emplace_back("isPlaying", p->second);
  }
  return given;
}

// The phones' record made of `snapshot`, the cache's values at version `at`: stamped at `now` and
// kept as the record the phones have; nothing when it is the one they were last given.
std::shared_ptr<const json> keep_record(RemoteServerState& state, json snapshot, std::uint64_t at, const std::string& origin, std::int64_t now) {
  json record = phone_copy_at(state, std::move(snapshot), origin);
  const bool repeated = state.repeated_push(record_digest(record), now);
  state.remember_source(at, origin);
  if (repeated) return nullptr;
  record["timestamp"] = now;
  state.update_cached_state([&](RemoteServerState::CachedTexts& cache) {
    cache["timestamp"] = std::to_string(now);
    return false;
  });
  return state.set_phone_state(std::move(record));
}

// The phones' record of the cached state as it is, made as a publication at `now` from `origin`
// makes it; nothing when it is the record the phones were last given.
std::shared_ptr<const json> record_from_cache(RemoteServerState& state, const std::string& origin, std::int64_t now) {
  json snapshot = json::object();
  std::uint64_t at = 0;
  state.read_cached_state([&](const RemoteServerState::CachedTexts& cache, std::uint64_t v) {
    at = v;
    for (const auto& [key, text] : cache)
      if (key != "timestamp") snapshot[key] = cached_value(text);
  });
  return keep_record(state, std::move(snapshot), at, origin, now);
}

// Makes the record owed to phones, if one is (relay_mu held).
void settle_due(RemoteServerState& state) {
  if (!state.due_record.due) return;
  const RemoteServerState::DueRecord due = std::exchange(state.due_record, {});
  if (state.repeated_source(due.version, due.origin)) return;
  record_from_cache(state, due.origin, due.at);
}

}  // namespace

json phone_copy(RemoteServerState& state, json record) { return phone_copy_at(state, std::move(record), server_origin(state)); }

json phone_copy_at(RemoteServerState& state, json record, const std::string& origin) {
  if (!record.is_object()) return record;
  auto rc = record.find("resolvedContent");
  json pictures = json::object();
  if (rc != record.end() && rc->is_object()) {
    if (auto media = rc->find("mediaUrl"); media != rc->end() && media->is_string()) {
      const std::string path = bridge::media_file_path(media->get_ref<const std::string&>());
      if (!path.empty()) *media = origin + "/local-media?path=" + percent_encode(path);
    }
    // A phone upload's file reaches the phones as the one record the upload made for it.
    if (json upload = state.upload_media(); names_upload(*rc, upload)) *rc = std::move(upload);
    for (const char* key : kPictureKeys) {
      if (auto it = rc->find(key); it != rc->end() && is_data_url(*it)) {
        pictures[key] = std::move(*it);
        rc->erase(it);
      }
    }
  }
  replace_data_urls(state, record, &origin);
  // The named pictures last, in their order, so that "current" is the last of them.
  for (const char* key : kPictureKeys)
    if (pictures.contains(key)) (*rc)[key] = live_picture_route(state, pictures[key].get<std::string>(), origin);
  return record;
}

bool push_live_state(RemoteServerState& state, const json& message) { return push_live_state(state, json(message)); }

bool push_live_state(RemoteServerState& state, json&& message) {
  std::unique_lock relay(state.relay_mu);
  settle_due(state);
  json* incoming = &message;
  if (message.is_object()) {
    auto type = message.find("type");
    if (type != message.end() && (*type == "SYNC" || *type == "CMD")) {
      if (auto p = message.find("payload"); p != message.end()) incoming = &*p;
    }
  }
  // The phones' values of the publication, with their texts: the cache keeps a text only when it
  // differs from the one held (the console posts its whole state again and again, megabytes with
  // a long song, mostly as it was), and the record takes the values themselves.
  std::vector<std::pair<std::string, json*>> given;
  json playing_value;
  if (incoming->is_object()) {
    for (const char* key : kPhoneKeys)
      if (auto it = incoming->find(key); it != incoming->end()) given.emplace_back(key, &*it);
    // The phones' play button follows the console's media status, which the console's state
    // carries as a top-level `isPlaying` (an older form nests it in `mediaStatus`).
    const json* playing = nullptr;
    if (auto it = incoming->find("isPlaying"); it != incoming->end() && it->is_boolean()) playing = &*it;
    else if (auto ms = incoming->find("mediaStatus"); ms != incoming->end() && ms->is_object())
      if (auto nested = ms->find("isPlaying"); nested != ms->end() && nested->is_boolean()) playing = &*nested;
    if (playing) {
      playing_value = *playing;
      given.emplace_back("isPlaying", &playing_value);
    }
  }
  const std::uint64_t version = state.update_cached_state([&](RemoteServerState::CachedTexts& cache) {
    bool changed = false;
    for (auto& [key, value] : given) {
      std::string text = json_text(*value);
      auto held = cache.find(key);
      if (held != cache.end() && held->second == text) continue;
      cache[key] = std::move(text);
      changed = true;
    }
    return changed;
  });
  const std::int64_t now = state.now_ms();
  const std::string origin = server_origin(state);
  // Phones are sent a record only when it differs from the one they have (a game's ticks, a media
  // position or a preview change leave it as it was).
  if (state.repeated_source(version, origin)) return false;
  // The record: the publication's own values moved in while the cache is as they left it, every
  // other value built from its text.
  json snapshot = json::object();
  std::uint64_t at = 0;
  state.read_cached_state([&](const RemoteServerState::CachedTexts& cache, std::uint64_t v) {
    at = v;
    for (const auto& [key, text] : cache) {
      if (key == "timestamp") continue;
      auto mine = std::find_if(given.begin(), given.end(), [&](const auto& g) { return g.first == key; });
      if (v == version && mine != given.end()) snapshot[key] = std::move(*mine->second);
      else snapshot[key] = cached_value(text);
    }
  });
  given.clear();
  message = json();
  const auto sent = keep_record(state, std::move(snapshot), at, origin, now);
  if (!sent || !state.socket_server()) return false;
  log::debug(kModule, "[RemoteServer] state-update → {} client(s)", state.device_count());
  relay.unlock();  // sent outside the lock: a phone's welcome waits on it from the server's side
  broadcast_to_remote(state, "state-update", *sent);
  return true;
}

std::optional<bool> push_live_text(RemoteServerState& state, std::string_view text) {
  auto given = phone_texts(text);
  if (!given) return std::nullopt;
  std::unique_lock relay(state.relay_mu);
  // With no phone paired the record is only owed; one that pairs gets it made (phones_record).
  const bool phones = state.device_count() > 0;
  if (phones) settle_due(state);
  const std::uint64_t version = state.update_cached_state([&](RemoteServerState::CachedTexts& cache) {
    bool changed = false;
    for (const auto& [key, value] : *given) {
      auto held = cache.find(key);
      if (held != cache.end() && held->second == value) continue;
      if (held == cache.end()) cache.emplace(key, value);
      else held->second.assign(value);
      changed = true;
    }
    return changed;
  });
  const std::int64_t now = state.now_ms();
  const std::string origin = server_origin(state);
  if (!phones) {
    auto& due = state.due_record;
    const bool held = due.due ? due.version == version && due.origin == origin : state.repeated_source(version, origin);
    if (!held) due = {true, version, origin, now};
    return false;
  }
  if (state.repeated_source(version, origin)) return false;
  const auto sent = record_from_cache(state, origin, now);
  if (!sent || !state.socket_server()) return false;
  log::debug(kModule, "[RemoteServer] state-update → {} client(s)", state.device_count());
  relay.unlock();  // sent outside the lock: a phone's welcome waits on it from the server's side
  broadcast_to_remote(state, "state-update", *sent);
  return true;
}

std::shared_ptr<const json> phones_record(RemoteServerState& state) {
  std::lock_guard relay(state.relay_mu);
  settle_due(state);
  return state.shared_phone_state();
}

void settle_phones_record(RemoteServerState& state) {
  std::lock_guard relay(state.relay_mu);
  settle_due(state);
}

void note_phones_have_cached_state(RemoteServerState& state) {
  auto [snapshot, at] = state.cached_state();
  snapshot.erase("timestamp");
  const std::string origin = server_origin(state);
  json record = phone_copy_at(state, std::move(snapshot), origin);
  state.repeated_push(record_digest(record), state.now_ms());
  state.remember_source(at, origin);
}

void install_relays(App& app, RemoteServerState& state) {
  auto& bus = app.events();
  for (const AnswerRelay& relay : kAnswerRelays) {
    bus.listen(relay.app_event, [&state, relay](const json& payload) {
      const bool verses = std::string_view(relay.list_key) == "verses";
      auto answer = read_answer(payload, relay.list_key);
      if (!answer) {
        if (verses) log::warn(kModule, "[RemoteServer] remote_get_verses_results payload missing socketId/verses");
        return;
      }
      if (!state.socket_server()) return;
      json body;
      if (std::string_view(relay.list_key) == "slides") {
        store_presentation_slides(state, answer->body);
        body = {{"id", answer->body.value("id", json(nullptr))}, {"slides", answer->body["slides"]}};
      } else {
        body = answer->body[relay.list_key];
        replace_data_urls(state, body, nullptr);
      }
      if (verses)
        log::info(kModule, "[RemoteServer] verses results for {}: {} verses", answer->socket_id,
                  body.is_array() ? body.size() : 0);
      emit_to_remote_socket(state, answer->socket_id, relay.socket_event, body);
    });
  }
  bus.listen("remote_set_available_bibles", [&state](const json& payload) {
    json held;
    json list = parsed(payload, held);
    state.set_cached_bibles(list);
    broadcast_to_remote(state, "available-bibles", list);
  });
  bus.listen("remote_message_reply", [&state](const json& payload) {
    json held;
    broadcast_to_remote(state, "message-reply", parsed(payload, held));
  });
  // The state comes as the console's own text (or a value from within the core). A text is read
  // for the phones' members without building it; one the reader does not take is built here,
  // once, and taken apart into the phones' record rather than copied.
  bus.listen_payload("broadcast-state", [&state](const EventPayload& payload) {
    json message;
    if (payload.is_text()) {
      // Checked where it came in: its size, its depth and what it builds.
      JsonLimits limits;
      limits.max_built = std::numeric_limits<std::size_t>::max();
      if (check_json_bounded(payload.text_view(), limits) && push_live_text(state, payload.text_view())) return;
      if (auto v = parse_json_bounded(payload.text_view(), limits)) message = std::move(*v);
      json held;
      if (message.is_string()) message = json(parsed(message, held));
    } else {
      json held;
      message = parsed(payload.value(), held);
    }
    push_live_state(state, std::move(message));
  });
}

}  // namespace kivo::remote
