# Shared by the scripts: find the project, and make sure the tools are there.
# Sourced, not run.

MERIDOX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building meridox and running its tests takes (a test of meridox-check
# runs it under strace).
MERIDOX_BUILD_PACKAGES=(cmake g++ make libgtest-dev libgmock-dev libvterm-dev pkg-config strace)

# What the 64-bit Windows build and its tests take.
MERIDOX_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix cmake ninja-build
                          googletest)

# What the MS-DOS build takes, and its tests in DOSBox.
MERIDOX_DOS_PACKAGES=(clang lld binutils g++-multilib cmake make)
MERIDOX_DOS_TEST_PACKAGES=("${MERIDOX_DOS_PACKAGES[@]}" dosbox)

# need_packages PACKAGE... : every Debian package a script needs, checked
# before it does any work. As root the missing ones are installed (apt-get's
# output is shown only when it fails); otherwise all of them are named at once
# and the script stops.
need_packages() {
  local missing=() package
  if ! command -v dpkg-query >/dev/null; then
    echo "No dpkg here: cannot check for ${*}; going on." >&2
    return 0
  fi
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing ${missing[*]} ..." >&2
    local log
    log=$(mktemp "${TMPDIR:-/tmp}/meridox-apt.XXXXXX")
    if ! { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"; } \
      >"$log" 2>&1; then
      cat "$log" >&2
      rm -f "$log"
      echo "apt-get could not install: ${missing[*]}" >&2
      exit 1
    fi
    rm -f "$log"
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
    echo "then run this script again as yourself (not with sudo)." >&2
    exit 1
  fi
}

# build_progress : reads a build's output and tells, on standard error, how
# far it has come: a line of its own that counts up on a terminal, else a
# line at each quarter. The build's own lines are not shown.
build_progress() {
  local line done shown=-1 quarter=-1
  while IFS= read -r line; do
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
      done=${BASH_REMATCH[1]}
    elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      done=$((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))
    else
      continue
    fi
    if [ -t 2 ]; then
      [[ $done == "$shown" ]] || printf '\r   %3d%% built' "$done" >&2
      shown=$done
    elif ((done / 25 > quarter)); then
      quarter=$((done / 25))
      echo "   $done% built" >&2
    fi
  done
  if [ -t 2 ] && [[ $shown != -1 ]]; then printf '\r' >&2; fi
}

# build_meridox DIR [CMAKE ARGS...] : configures and builds into DIR, saying
# so on standard error, with the build's progress; in CI (CI set) warnings
# are errors.
build_meridox() {
  local dir=$1 started=$SECONDS
  shift
  need_packages "${MERIDOX_BUILD_PACKAGES[@]}"
  local werror=OFF
  [ -n "${CI:-}" ] && werror=ON
  echo "Building ${dir#"$MERIDOX_ROOT"/}/ with $(meridox_jobs) jobs (MERIDOX_JOBS sets how many) ..." >&2
  cmake -S "$MERIDOX_ROOT" -B "$dir" -DMERIDOX_WERROR=$werror "$@" >/dev/null
  if cmake --build "$dir" -j "$(meridox_jobs)" | build_progress; then
    echo "Built ${dir#"$MERIDOX_ROOT"/}/ in $((SECONDS - started)) s." >&2
  else
    cmake --build "$dir" -j 1 >&2  # again, one job at a time, to show the first error
  fi
}

# check_hardened DIR : every program that the build in DIR installs, checked
# by scripts/check-hardening along with the build's compile commands: static
# where the build links statically, without checked calls under sanitizers.
check_hardened() {
  local dir=$1 cache=$1/CMakeCache.txt options=(--build "$1") staged prefix status=0
  if grep -q '^CMAKE_CXX_FLAGS:STRING=.*-fsanitize' "$cache"; then
    options+=(--no-fortify)
  elif grep -q '^MERIDOX_STATIC:BOOL=ON$' "$cache"; then
    options+=(--static)
  fi
  # Under DESTDIR: the build's prefix as configured, and nothing outside the
  # scratch directory (the fax server setting goes to /etc for the prefix /usr).
  staged=$(mktemp -d "${TMPDIR:-/tmp}/meridox-installed.XXXXXX")
  prefix=$staged$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$cache")
  if DESTDIR=$staged cmake --install "$dir" >/dev/null; then
    (cd "$prefix" && "$MERIDOX_ROOT/scripts/check-hardening" "${options[@]}" bin/*) || status=$?
  else
    status=1
  fi
  rm -rf "$staged"
  return $status
}

# run_ctest DIR [CTEST ARGS...] : every test of the build in DIR, with the
# output of those that fail; then each test that skipped itself, with the
# reason it gave (ctest names them only).
run_ctest() {
  local dir=$1 junit status=0
  shift
  junit=$(mktemp "${TMPDIR:-/tmp}/meridox-ctest.XXXXXX")
  ctest --test-dir "$dir" --output-on-failure --output-junit "$junit" "$@" || status=$?
  awk '
    function unescaped(text) {
      gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
      gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
      return text
    }
    /<testcase name="/ {
      match($0, /name="[^"]*"/)
      name = unescaped(substr($0, RSTART + 6, RLENGTH - 7))
      sub(/  *#.*/, "", name)
      skipped = 0; grab = 0; reason = ""
    }
    /<skipped / { skipped = 1 }
    skipped && /: Skipped$/ { grab = 1; next }
    grab && /^\[  SKIPPED \]/ {
      if (!told++) print "Skipped, each with its reason:"
      print "  " name ": " unescaped(reason)
      grab = 0; skipped = 0; next
    }
    grab { reason = reason (reason == "" ? "" : " ") $0 }
  ' "$junit"
  rm -f "$junit"
  return $status
}

# How many compile jobs: MERIDOX_JOBS, else one per processor.
meridox_jobs() {
  echo "${MERIDOX_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}
