/*
 * Keeps each page's resources in a map from owner to a map of ids to owned resources, handing out
 * ids from one counter shared by all pages. add enforces the per-page bound before inserting.
 * find, take and take_all look up the owner first and then the id, so one page's id never reaches
 * another page's resource. call_resources offers only close, which it passes to the builtins.
 */
#include "shell/builtins/resources.hpp"

#include <limits>

#include "shell/builtins/args.hpp"
#include "shell/builtins/builtins.hpp"

namespace shell::builtins {

std::expected<Rid, std::string> PageResources::add(std::string_view owner, std::unique_ptr<Resource> resource) {
  // The bound is checked before the owner's map is made, so a refused add leaves no empty entry
  // behind.
  if (count(owner) >= per_page) return std::unexpected("too many resources: close some first");
  auto it = pages_.find(owner);
  if (it == pages_.end()) it = pages_.emplace(std::string(owner), std::map<Rid, std::unique_ptr<Resource>>{}).first;
  // The counter is shared by all pages, so page A may get 1 and page B 2.
  const Rid rid = next_++;
  it->second.emplace(rid, std::move(resource));
  return rid;
}

Resource* PageResources::find(std::string_view owner, Rid rid) const {
  auto page = pages_.find(owner);
  if (page == pages_.end()) return nullptr;
  auto it = page->second.find(rid);
  return it == page->second.end() ? nullptr : it->second.get();
}

// Null for an unknown owner or id. The owner's inner map stays even when it becomes empty, and
// count then reports 0.
std::unique_ptr<Resource> PageResources::take(std::string_view owner, Rid rid) {
  auto page = pages_.find(owner);
  if (page == pages_.end()) return nullptr;
  auto it = page->second.find(rid);
  if (it == page->second.end()) return nullptr;
  auto out = std::move(it->second);
  page->second.erase(it);
  return out;
}

// Creation order follows from std::map sorting the ever-rising ids. The owner's entry is erased as
// well.
std::vector<std::unique_ptr<Resource>> PageResources::take_all(std::string_view owner) {
  std::vector<std::unique_ptr<Resource>> out;
  auto page = pages_.find(owner);
  if (page == pages_.end()) return out;
  for (auto& [rid, r] : page->second) out.push_back(std::move(r));
  pages_.erase(page);
  return out;
}

std::size_t PageResources::count(std::string_view owner) const {
  auto page = pages_.find(owner);
  return page == pages_.end() ? 0 : page->second.size();
}

CommandResult added(std::expected<Rid, std::string> rid) {
  if (!rid) return CommandResult::reject(rid.error());
  return CommandResult::reply(*rid);
}

CommandResult call_resources(Context& ctx, std::string_view name, const Json& args) {
  if (name != "close") return CommandResult::reject(no_such_command("resources:" + std::string(name)));
  // Id 0 is never handed out, so the range starts at 1.
  const auto rid = int_arg(args, "rid", 1, std::numeric_limits<Rid>::max());
  if (!rid) return CommandResult::reject(rid.error());
  return CommandResult::reply(ctx.builtins.close(ctx.window, static_cast<Rid>(*rid)));
}

}  // namespace shell::builtins
