/*
 * Builds the command table through which callers reach the cloud Bible functions. Each handler
 * passes the app, and where needed the database state and the id argument, to one of those
 * functions, then turns its Result into a failure message or a JSON reply. That reply has to agree
 * with the TypeSpec at the end of the same entry. They are declared as async tasks, and the
 * functions behind them wait on the network or the database.
 */
#include "bible_cloud/commands.hpp"

#include "bible/records.hpp"
#include "bible_cloud/install.hpp"

namespace kivo {

std::vector<CommandDef> bible_cloud_commands() {
  using namespace bible_cloud;
  return {
      {"bible_uninstall_version", Kind::async_task,
       [](Call& c) -> Result<json> {
         auto id = c.text("id");
         auto r = uninstall_version(c.app(), c.state(), id);
         if (!r) return fail(r.error());
         return json(nullptr);
       },
       ArgList{{"id", ArgType::text}}, TypeSpec{ArgType::null}},
      {"bible_get_cloud_catalog", Kind::async_task,
       [](Call& c) -> Result<json> {
         // An unreachable service is not an error here, as the fetch falls back to the cached or
         // built-in list.
         auto items = fetch_cloud_catalog(c.app(), c.state());
         if (!items) return fail(items.error());
         json out = json::array();
         for (auto& it : *items) out.push_back(bible::to_json(it));
         return out;
       },
       ArgList{}, TypeSpec{ArgType::list, false, bible::cloud_item_type().fields}},
      {"bible_download_version", Kind::async_task,
       [](Call& c) -> Result<json> {
         auto id = c.text("id");
         auto r = download_version(c.app(), c.state(), id);
         if (!r) return fail(r.error());
         return json(*r);
       },
       ArgList{{"id", ArgType::text}}, TypeSpec{ArgType::text}},
      {"bible_download_all", Kind::async_task,
       [](Call& c) -> Result<json> {
         auto r = download_all(c.app(), c.state());
         if (!r) return fail(r.error());
         // The number of versions installed in this run; skipped ones are logged, not reported as
         // a failure.
         return json(*r);
       },
       ArgList{}, TypeSpec{ArgType::i64}},
      {"ensure_bibles", Kind::async_task,
       [](Call& c) -> Result<json> {
         auto r = ensure_bibles(c.app());
         if (!r) return fail(r.error());
         return json(*r);
       },
       ArgList{}, TypeSpec{ArgType::text}},
  };
}

}  // namespace kivo
