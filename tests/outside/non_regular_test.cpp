// A FIFO, a socket, a device or a folder where a reading command expects a
// file: every reading command answers (an error, or "nothing there") instead
// of waiting on it. A FIFO that nobody writes would hold a blocking reader for
// ever; the guard below frees such a reader and reports the command.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>

#include "platform/library_paths.hpp"
#include "settings/test_db.hpp"
#include "platform/picked_paths.hpp"
#include "session/session_env.hpp"

namespace kivo::test {
namespace {
namespace fs = std::filesystem;

// Every command, the real database and the library's folders.
struct ReaderApp : CommandApp {
  ReaderApp() {
    state = open_test_database(*this);
    paths = platform::library_paths(app());
    (void)platform::create_library_folders(paths);
  }
  std::shared_ptr<DatabaseState> state;
  platform::LibraryPaths paths;
};
using namespace std::chrono_literals;

enum class Kind { fifo, socket, device, folder };

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::fifo: return "FIFO";
    case Kind::socket: return "socket";
    case Kind::device: return "device";
    case Kind::folder: return "folder";
  }
  return "";
}

// Makes the thing at `p`; false when this machine does not allow it (a device needs the right to make one).
bool make(Kind k, const fs::path& p) {
  fs::create_directories(p.parent_path());
  switch (k) {
    case Kind::fifo: return ::mkfifo(p.c_str(), 0600) == 0;
    case Kind::socket: {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      if (p.native().size() >= sizeof a.sun_path) return false;
      std::strcpy(a.sun_path, p.c_str());
      bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(fd);  // the socket file stays
      return ok;
    }
    case Kind::device: return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // like /dev/null
    case Kind::folder: return fs::create_directory(p);
  }
  return false;
}

struct Reader {
  const char* command;
  // Where the command looks for its file, below the library (or the test's scratch folder).
  std::function<fs::path(ReaderApp&, const fs::path& scratch)> where;
  std::function<json(const fs::path&)> args;
  bool picked = false;  // the path must be one the operator chose
};

TEST(NonRegularFiles, EveryReadingCommandAnswersInsteadOfWaiting) {
  auto lib = [](std::string rel) { return [rel](ReaderApp& t, const fs::path&) { return t.paths.library / rel; }; };
  auto scratch = [](std::string rel) { return [rel](ReaderApp&, const fs::path& s) { return s / rel; }; };
  const std::vector<Reader> readers = {
      {"song_read_file", lib("Songs/x.txt"), [](const fs::path&) { return json{{"filename", "x.txt"}}; }},
      {"file_read_buffer", lib("Media/x.pdf"), [](const fs::path& p) { return json{{"filePath", p.string()}}; }},
      {"bookmarks_load_backup", lib("bookmarks.json"), [](const fs::path&) { return json::object(); }},
      {"media_load_backup", lib("media.json"), [](const fs::path&) { return json::object(); }},
      {"media_player_cover_art", lib("MediaPlayer/x.mp3"), [](const fs::path& p) { return json{{"payload", p.string()}}; }},
      {"session_import", scratch("x.kivo"), [](const fs::path& p) { return json{{"payload", {{"path", p.string()}}}}; },
       true},
      {"media_save_file", scratch("picked.png"),
       [](const fs::path& p) { return json{{"payload", {{"sourcePath", p.string()}, {"filename", "p.png"}, {"fileType", "image"}}}}; },
       true},
      {"slide_save_file", scratch("slide.png"),
       [](const fs::path& p) { return json{{"payload", {{"sourcePath", p.string()}, {"filename", "s.png"}}}}; }, true},
      {"media_player_import_file", scratch("song.mp3"),
       [](const fs::path& p) { return json{{"payload", {{"sourcePath", p.string()}, {"filename", "song.mp3"}}}}; }, true},
      {"font_upload", scratch("face.ttf"),
       [](const fs::path& p) { return json{{"filename", "face.ttf"}, {"sourcePath", p.string()}}; }, true},
      {"bible_save_file", scratch("b.json"),
       [](const fs::path& p) { return json{{"payload", {{"filename", "b.json"}, {"sourcePath", p.string()}}}}; }, true},
  };
  for (Kind kind : {Kind::fifo, Kind::socket, Kind::folder, Kind::device}) {
    for (const auto& r : readers) {
      SCOPED_TRACE(std::string(r.command) + " on a " + kind_name(kind));
      ReaderApp t;
      TempDir s;
      const fs::path at = r.where(t, s.path());
      if (!make(kind, at)) {
        if (kind == Kind::device) GTEST_SKIP() << "this machine does not let a test make a device";
        FAIL() << "could not make " << at;
      }
      if (r.picked) platform::picked_paths(t.app()).add(at);
      auto answer = std::async(std::launch::async, [&] { return t.invoke(r.command, r.args(at)); });
      // A guard against a hang, not a timing: a reader blocked on the FIFO is freed and reported.
      if (answer.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << r.command << " waited on the " << kind_name(kind);
        int w = ::open(at.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) ::close(w);
        answer.wait();
        continue;
      }
      auto result = answer.get();
      // An answer of nothing (no cover art, no index) or a failure record is fine; content or success is not.
      if (result) {
        const bool failed_record = result->is_object() && result->value("success", true) == false;
        EXPECT_TRUE(result->is_null() || *result == false || failed_record) << r.command << " answered " << result->dump();
      } else {
        EXPECT_FALSE(result.error().empty());
      }
    }
  }
}

TEST(NonRegularFiles, ASessionBlobThatIsAFifoIsRefused) {
  SessionApp t;
  make_zip(t.scratch() / "p.kivo", valid_package());
  auto imported = t.invoke("session_import", {{"payload", {{"path", t.picked(t.scratch() / "p.kivo").string()}}}});
  ASSERT_TRUE(imported) << imported.error();
  const fs::path dir = imported->at("stagingDir").get<std::string>();
  fs::remove(dir / "idb-blobs/1-0.bin");
  ASSERT_EQ(::mkfifo((dir / "idb-blobs/1-0.bin").c_str(), 0600), 0);
  auto answer = std::async(std::launch::async, [&] {
    return t.invoke("session_read_blob", {{"stagingDir", dir.string()}, {"path", "idb-blobs/1-0.bin"}});
  });
  if (answer.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "session_read_blob waited on the FIFO";
    int w = ::open((dir / "idb-blobs/1-0.bin").c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
    answer.wait();
    return;
  }
  auto r = answer.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "1-0.bin is not a regular file");
  ASSERT_TRUE(t.invoke("session_cleanup", {{"stagingDir", dir.string()}}));
}

}  // namespace
}  // namespace kivo::test
