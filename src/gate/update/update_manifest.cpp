#include "gate/update/update_manifest.hpp"

#include "common/json.hpp"
#include "gate/update/semver.hpp"

namespace {

// Returns nullptr for a non-object as well as for a missing key, so lookups can be chained without
// checking the type between steps.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text_of(const Json* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

std::expected<UpdateRelease, std::string> parse_update_manifest(std::string_view body, std::string_view platform) {
  const auto json = json_parse(body);
  if (!json || !json->is_object()) return std::unexpected(std::string("manifesto invalido (nao e um objeto JSON)"));
  UpdateRelease release;
  release.version = text_of(member(*json, "version"));
  if (!parse_semver(release.version)) return std::unexpected(std::string("manifesto sem versao valida"));
  const Json* entry = member(*json, "platforms") ? member(*member(*json, "platforms"), platform) : nullptr;
  if (entry == nullptr || !entry->is_object())
    return std::unexpected("manifesto sem pacote para " + std::string(platform));
  release.url = text_of(member(*entry, "url"));
  release.signature = text_of(member(*entry, "signature"));
  if (release.url.rfind("https://", 0) != 0) return std::unexpected(std::string("manifesto sem url https do pacote"));
  if (release.signature.empty()) return std::unexpected(std::string("manifesto sem assinatura do pacote"));
  return release;
}
