#pragma once
// Records that cross a boundary as JSON: the cloud catalogue, command
// payloads, progress and summary events. The asset version manifest is
// assets::RemoteVersion (assets/download.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bible/json_reader.hpp"
#include "core/dispatcher.hpp"

namespace kivo::bible {

struct CloudBibleItem {
  std::string id;
  std::string name;
  std::string filename;
  std::uint64_t size = 0;
  bool is_installed = false;
  bool is_default = false;
};

struct CloudBibleCatalog {
  std::uint32_t version = 0;
  std::uint64_t updated_at = 0;
  std::vector<CloudBibleItem> bibles;
};

struct BibleVerseInput {
  std::string id, version, book;
  std::int32_t chapter = 0, verse = 0;
  std::string text, translation;
};

struct BibleSavePayload {
  std::optional<std::string> source_path;
  std::optional<std::vector<std::uint8_t>> buffer;
  std::string filename;
};

struct AssetsStatus {
  bool bibles = false;
  bool whisper_model = false;
};

struct CloudDownloadProgress {
  std::uint64_t current = 0, total = 0;
  std::string version, name;
  double percent = 0;
};

enum class BibleImportStage { importing, indexing };

struct BibleImportProgress {
  BibleImportStage stage = BibleImportStage::importing;
  std::uint64_t current = 0, total = 0;
  std::string version, name;
  std::uint64_t verses = 0;
};

struct BibleImportSummary {
  std::uint64_t total = 0, imported = 0, failed = 0, verses = 0;
  std::uint64_t elapsed_ms = 0;
};

// Reading from JSON text: errors carry the line and column.
ReadResult<CloudBibleCatalog> read_catalog(std::string_view text);

// Reading from a parsed value (a command's argument, or a node of a text):
// errors carry a position only when the node has one.
ReadResult<CloudBibleItem> read_cloud_item(const Node& n);
ReadResult<BibleVerseInput> read_verse_input(const Node& n);
// The `verses` argument: an array of BibleVerseInput; the first bad element
// fails all. The list is taken, and each element freed once read.
ReadResult<std::vector<BibleVerseInput>> read_verse_inputs(nlohmann::json list);
// The same from the list's JSON text, one element built at a time (the list
// is never held as a tree beside its text and its verses).
ReadResult<std::vector<BibleVerseInput>> read_verse_inputs(std::string_view text);
ReadResult<BibleSavePayload> read_save_payload(const Node& n);

// Written forms. Keys are in the documented order in the *_text() forms;
// the json forms are for the event bus and replies.
nlohmann::ordered_json to_ordered_json(const CloudBibleItem&);
nlohmann::ordered_json to_ordered_json(const AssetsStatus&);
nlohmann::ordered_json to_ordered_json(const CloudDownloadProgress&);
nlohmann::ordered_json to_ordered_json(const BibleImportProgress&);
nlohmann::ordered_json to_ordered_json(const BibleImportSummary&);
std::string_view stage_name(BibleImportStage);
// The types of those forms, for the rows that answer or announce them.
TypeSpec import_progress_type(bool nullable = false);
TypeSpec import_summary_type(bool nullable = false);
TypeSpec cloud_item_type();

template <class T>
nlohmann::json to_json(const T& v) {
  return nlohmann::json::parse(to_ordered_json(v).dump());
}

}  // namespace kivo::bible
