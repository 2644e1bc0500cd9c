#pragma once
// What the console sends phones: its answers to one phone's request (by the
// socket id the request carried), the Bible list, the operator's message
// replies, and its live state reduced to the phones' record.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "remote/state.hpp"

namespace kivo::remote {

// Installs the application-event listeners of the relays and the state
// builder. Called once per server record; they stay across restarts.
void install_relays(App& app, RemoteServerState& state);

// One console publication: merges it into the cached state, rewrites the
// phones' copy and pushes it unless it is the copy the phones have. True when
// it was pushed.
bool push_live_state(RemoteServerState& state, const json& message);
// The same, taking the publication's values into the record instead of copying them.
bool push_live_state(RemoteServerState& state, json&& message);

// The same for a publication given as its JSON text (checked JSON): only the members the phones
// get are read, and kept as their texts; with no phone paired the record is not made until one
// pairs. Nothing when the text is not one this reads (not an object, member names written with
// escapes): push_live_state takes it built.
std::optional<bool> push_live_text(RemoteServerState& state, std::string_view text);

// The phones' record, made first when publications came while no phone was paired.
std::shared_ptr<const json> phones_record(RemoteServerState& state);
// Makes the owed record, before something else changes the cached state or the record.
void settle_phones_record(RemoteServerState& state);

// After a push made elsewhere (an upload's own state): the phones have the
// cached state now, so a publication that leaves it as it is goes to nobody.
void note_phones_have_cached_state(RemoteServerState& state);

// The phones' copy of a record: a console media file's page address becomes
// the local-media route, every picture inlined as a data URL becomes an image
// route (the picture is kept for it), and any other data URL is dropped.
json phone_copy(RemoteServerState& state, json record);
// The same with the server's origin ("http://<address>:<port>") given.
json phone_copy_at(RemoteServerState& state, json record, const std::string& origin);

}  // namespace kivo::remote
