/*
 * Runs the update as a straight sequence of steps: key, installability, manifest, version check,
 * download, signature check, install. Each step returns at its first failure, with a prefix naming
 * the step. Progress reaches the gate window through env.set_update_phase, and DownloadProgress
 * decides when a new percentage is sent.
 */
#include "gate/update/forced_update.hpp"

#include "gate/update/download_progress.hpp"
#include "gate/update/minisign.hpp"
#include "gate/update/semver.hpp"
#include "gate/update/update_manifest.hpp"

namespace {

Json downloading(const std::string& version, int pct) {
  return Json{{"etapa", "baixando"}, {"versao", version}, {"pct", pct}};
}

// The package is genuine and is the release the manifest names: its
// signature verifies and its signed comment binds the manifest's version, so
// an older signed package cannot be offered under a newer number.
std::optional<std::string> verification_error(const UpdaterKey& key, const UpdateRelease& release,
                                              std::span<const unsigned char> package) {
  // The release carries the signature file as Base64 text; it is decoded before verification.
  const auto signature_file = decode_base64(release.signature);
  if (!signature_file) return "assinatura do pacote nao e Base64";
  const auto comment = verify_signature_file(key, *signature_file, package);
  if (!comment) return comment.error();
  const auto version = signed_version(*comment);
  if (!version) return "a assinatura nao diz a versao do pacote";
  // The versions must match exactly as text.
  if (*version != release.version)
    return "a assinatura e da versao " + *version + ", o manifesto anuncia " + release.version;
  return std::nullopt;
}

}  // namespace

std::optional<UpdateFailure> run_forced_update(UpdateEnv& env, const UpdateConfig& config) {
  const auto key = parse_updater_key(config.public_key);
  // A key error is returned with no step prefix.
  if (!key) return key.error();
  // Nothing is fetched for an installation the update could not replace.
  if (auto refused = env.installability()) return UpdateFailure("instalar: " + *refused, true);

  const auto manifest = env.fetch_manifest();
  if (!manifest) return "procurar: " + manifest.error();
  const auto release = parse_update_manifest(*manifest, config.platform);
  if (!release) return "procurar: " + release.error();
  // An equal or older release fails here, before anything is downloaded.
  if (!semver_newer(release->version, config.running_version)) return UpdateFailure("pacote da versao nova nao encontrado");

  const std::string version = release->version;
  // 0 is shown before the first chunk arrives.
  env.set_update_phase(downloading(version, 0));
  DownloadProgress progress;
  const auto package = env.fetch_package(release->url, [&](std::size_t bytes, std::optional<std::uint64_t> total) {
    if (const auto pct = progress.on_chunk(bytes, total)) env.set_update_phase(downloading(version, *pct));
  });
  if (!package) return "baixar: " + package.error();
  // Verification runs on the complete package, so nothing is installed unless it passes.
  if (const auto error = verification_error(*key, *release, *package)) return UpdateFailure("baixar: " + *error);

  env.set_update_phase(Json{{"etapa", "instalando"}, {"versao", version}});
  // Waits 700 ms after showing the install phase before installing.
  env.sleep_ms(700);
  if (const auto installed = env.install(*package); !installed) return "instalar: " + installed.error();
  // Nothing is returned only when install came back reporting success.
  return std::nullopt;
}
