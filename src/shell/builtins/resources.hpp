#pragma once
// What pages create through built-in commands (images, menus and their
// items, tray icons, application listeners), under ids the shell hands out.
// Each belongs to the page of the window that created it: only that page can
// use it, a page holds a bounded number, and all of a page's go when its
// window closes or its document is replaced.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace shell::builtins {

struct Context;

using Rid = std::uint32_t;

struct Resource {
  virtual ~Resource() = default;
};

class PageResources {
 public:
  // Enough for a page's menus with their items and icons; a page that keeps
  // creating without closing stops here instead of growing the program.
  static constexpr std::size_t per_page = 512;

  std::expected<Rid, std::string> add(std::string_view owner, std::unique_ptr<Resource> resource);
  // The owner's resource `rid` of kind T, else null.
  template <typename T>
  T* get(std::string_view owner, Rid rid) const {
    return dynamic_cast<T*>(find(owner, rid));
  }
  Resource* find(std::string_view owner, Rid rid) const;
  // Takes it out; the caller's handle keeps it alive while it tidies up.
  std::unique_ptr<Resource> take(std::string_view owner, Rid rid);
  // Every resource of the owner, in creation order.
  std::vector<std::unique_ptr<Resource>> take_all(std::string_view owner);
  // The owner's ids of kind T, in creation order.
  template <typename T>
  std::vector<Rid> ids_of(std::string_view owner) const {
    std::vector<Rid> out;
    auto it = pages_.find(owner);
    if (it == pages_.end()) return out;
    for (const auto& [rid, r] : it->second) {
      if (dynamic_cast<const T*>(r.get())) out.push_back(rid);
    }
    return out;
  }
  std::size_t count(std::string_view owner) const;

 private:
  Rid next_ = 1;  // never reused, so a stale id finds nothing
  std::map<std::string, std::map<Rid, std::unique_ptr<Resource>>, std::less<>> pages_;
};

// A reply carrying a new resource's id, or the table's refusal.
CommandResult added(std::expected<Rid, std::string> rid);

// resources:close.
CommandResult call_resources(Context& ctx, std::string_view name, const Json& args);

}  // namespace shell::builtins
