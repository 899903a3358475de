# Shared by the scripts: find the project, and make sure the tools are there.
# Sourced, not run.

MERIDOX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# need_packages PACKAGE... : installs what is missing with apt-get when root,
# otherwise names what is missing and stops.
need_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing ${missing[*]} ..." >&2
    apt-get update -qq >/dev/null &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null ||
      { echo "apt-get could not install: ${missing[*]}" >&2; exit 1; }
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them (for example: sudo apt-get install ${missing[*]}) and run this again." >&2
    exit 1
  fi
}

# build_meridox DIR [CMAKE ARGS...] : configures and builds into DIR.
build_meridox() {
  local dir=$1
  shift
  need_packages cmake g++ make libgtest-dev libgmock-dev libvterm-dev pkg-config
  local werror=OFF
  [ -n "${CI:-}" ] && werror=ON
  cmake -S "$MERIDOX_ROOT" -B "$dir" -DMERIDOX_WERROR=$werror "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)" -- --no-print-directory >/dev/null ||
    cmake --build "$dir" -j 1
}
