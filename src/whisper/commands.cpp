#include "whisper/commands.hpp"

#include "whisper/locate.hpp"
#include "whisper/model.hpp"
#include "whisper/transcribe.hpp"

namespace kivo {

namespace {

Result<json> whisper_check(Call& c) { return whisper::to_json(whisper::whisper_status(c.app())); }

Result<json> whisper_transcribe(Call& c) {
  auto audio = c.bytes("audioBuffer");
  return whisper::to_json(whisper::transcribe(c.app(), audio));
}

Result<json> ensure_model(Call& c) {
  auto status = whisper::ensure_whisper_model(c.app());
  if (!status) return fail(status.error());
  return json(*status);
}

}  // namespace

std::vector<CommandDef> whisper_commands() {
  using A = ArgType;
  return {
      {"kivo_whisper_check", Kind::window_thread, whisper_check, ArgList{},
       TypeSpec{A::record,
                false,
                {{"ready", A::boolean},
                 {"cliPath", A::text, false},
                 {"modelPath", A::text, false},
                 {"cliExists", A::boolean},
                 {"modelExists", A::boolean},
                 {"error", A::text, false}}}},
      // The WAV's bytes, in the bridge's byte form.
      {"kivo_whisper_transcribe", Kind::async_task, whisper_transcribe, ArgList{{"audioBuffer", A::bytes}},
       TypeSpec{A::record, false, {{"text", A::text}, {"error", A::text, false}}}},
      // What the check did, as a status text ("Voice model up to date", "Voice model downloaded", ...).
      {"ensure_whisper_model", Kind::async_task, ensure_model, ArgList{}, TypeSpec{A::text}},
  };
}

}  // namespace kivo
