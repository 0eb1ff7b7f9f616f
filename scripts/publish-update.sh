#!/usr/bin/env bash
# Publishes an update on the maker's local service: builds this checkout as
# VERSION in a folder of its own, packs its installed program folder, signs
# the package with the service's update key and puts the package, its
# signature and the release manifest latest.json in the service's updates/.
#
#   scripts/publish-update.sh VERSION
#
# BUILD          the build whose maker's service publishes (default: build);
#                its hosts, keys and certificate are carried over, so the new
#                version talks to the same service as the one it replaces
# PUBLISH_BUILD  where VERSION is built (default: BUILD's folder
#                "publicacao", so that cleaning the build removes it too);
#                kept between runs, so another version recompiles only the
#                few files that say the version
# MAKER_STATE    the service's state folder to publish in (default: BUILD's)
# JOBS           parallel compile jobs (default: the processor count)
# PUBLISH_FOLDER an installed program folder to pack as it is instead of
#                building one (a test's hand-made release)
set -euo pipefail

die() { echo "publish-update: $*" >&2; exit 1; }

version=${1:-}
semver='^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?$'
[[ $version =~ $semver ]] || die "usage: scripts/publish-update.sh VERSION (a version such as 2.7.1)"

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$(realpath -m "${BUILD:-build}")
cache=$build/CMakeCache.txt
[[ -f $cache ]] || die "no build in $build (run make build first)"
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache" | head -n 1; }

build_state=$(cached SKARVEL_MAKER_STATE)
state=$(realpath -m "${MAKER_STATE:-$build_state}")
[[ -f $state/atualizacao.chave ]] || die "no update key in $state (build the maker's service first)"
command -v minisign >/dev/null || die "minisign is missing (scripts/install-deps.sh installs it)"

policy_key=$(cached SKARVEL_POLICY_PUBKEY)
[[ -n $policy_key ]] || policy_key=$(tr -d ' \n' <"$build_state/assinatura.pub")
updater_key=$(cached SKARVEL_UPDATER_PUBKEY)
[[ -n $updater_key ]] || updater_key=$(base64 -w0 "$build_state/atualizacao.pub")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ -n ${PUBLISH_FOLDER:-} ]]; then
  [[ -d $PUBLISH_FOLDER ]] || die "no folder $PUBLISH_FOLDER to publish"
  program_dir=$(realpath "$PUBLISH_FOLDER")
else
  # The same settings as BUILD, another version, only what is installed.
  settings=()
  for name in CMAKE_BUILD_TYPE SKARVEL_IDENTIFIER SKARVEL_MAKER SKARVEL_MAKER_PORT SKARVEL_MAKER_STATE \
              SKARVEL_DOWNLOAD_HOST SKARVEL_API_HOST SKARVEL_CA_FILE SKARVEL_SITE_HOST SKARVEL_LINK_SITE_HOST \
              SKARVEL_DONATION_HOST SKARVEL_UPDATE_PATH; do
    settings+=("-D$name=$(cached "$name")")
  done
  settings+=("-DSKARVEL_POLICY_PUBKEY=$policy_key" "-DSKARVEL_UPDATER_PUBKEY=$updater_key"
             "-DSKARVEL_VERSION=$version" -DSKARVEL_BUILD_TESTS=OFF -DSKARVEL_BUILD_BENCH=OFF)
  # Objects compiled for BUILD are reused where ccache can (see CMakeLists.txt).
  if command -v ccache >/dev/null; then
    settings+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi

  publish=$(realpath -m "${PUBLISH_BUILD:-$build/publicacao}")
  echo "publish-update: building $version in $publish"
  cmake -S "$root" -B "$publish" "${settings[@]}" >/dev/null
  # Only the programs that are installed (and their pages), not the tests.
  targets=(skarvel skarvel_resources)
  known=$(cmake --build "$publish" --target help)
  for program in zor-helper zor-start; do
    grep -q -- "\.\.\. $program\$" <<<"$known" && targets+=("$program")
  done
  cmake --build "$publish" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"

  cmake --install "$publish" --prefix "$work/prefix" --strip >/dev/null
  program=$(find "$work/prefix" -path '*/skarvel/skarvel' -type f | head -n 1)
  [[ -n $program ]] || die "the installed layout has no program"
  program_dir=$(dirname "$program")
fi

platform=linux-x86_64
name=skarvel-$version-$platform.tar.gz
tar -C "$program_dir" --sort=name --owner=0 --group=0 --numeric-owner -czf "$work/$name" .
# The signed comment binds the version, so the package cannot be offered as another one.
minisign -S -s "$state/atualizacao.chave" -m "$work/$name" -x "$work/$name.minisig" \
  -t "version:$version platform:$platform" >/dev/null </dev/null

host=$(cached SKARVEL_DOWNLOAD_HOST)
folder=$(cached SKARVEL_UPDATE_PATH)
signature=$(base64 -w0 "$work/$name.minisig")
printf '{"version":"%s","notes":"","pub_date":"%s","platforms":{"%s":{"url":"https://%s/%s/%s","signature":"%s"}}}\n' \
  "$version" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$platform" "$host" "$folder" "$name" "$signature" >"$work/latest.json"

# The package and its signature first, the manifest that names them last.
updates=$state/updates
mkdir -p "$updates"
for file in "$name" "$name.minisig" latest.json; do
  cp "$work/$file" "$updates/.$file.tmp"
  mv -f "$updates/.$file.tmp" "$updates/$file"
done
echo "publish-update: $version published in $updates ($(du -h "$updates/$name" | cut -f1))"
