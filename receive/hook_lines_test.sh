#!/usr/bin/env bash
# The hook's lines for each fax server, as packaging/examples ships them and
# the README and meridox-receive(1) print them: run by the real shells as
# each server runs them (HylaFAX's faxrcvd sources FaxDispatch with bash;
# mgetty runs new_fax with /bin/sh), with the hook there and without it.
# Without it the lines log one line and do nothing else, and the server's
# own script goes on.
#   hook_lines_test.sh SOURCE_DIR            the hook's place stood in for
#   hook_lines_test.sh SOURCE_DIR --as-is    the lines as written, where
#                                            /usr/bin/meridox-receive is gone
set -euo pipefail
source_dir=$1
as_is=${2:-}
hook=/usr/bin/meridox-receive
scratch=$(mktemp -d "${TMPDIR:-/tmp}/meridox-hook-lines.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

# The README and the manual page print each line as the examples hold it.
readme=$(cat "$source_dir/README.md")
manual=$(sed 's/\\-/-/g; s/\\(aq/'"'"'/g; s/\\e/\\/g; s/^\\&//' "$source_dir/receive/meridox-receive.1")
for lines in hylafax/FaxDispatch mgetty/new_fax-lines; do
  while IFS= read -r line; do
    [[ $line == \#* ]] && continue
    [[ $readme == *"$line"* ]] || fail "README.md lacks the line of $lines: $line"
    [[ $manual == *"$line"* ]] || fail "meridox-receive.1 lacks the line of $lines: $line"
  done <"$source_dir/packaging/examples/$lines"
done

# A logger that notes its arguments, one per line, and a hook that notes
# its own, each on a PATH of their own.
mkdir -p "$scratch/bin" "$scratch/spool/etc" "$scratch/spool/recvq"
cat >"$scratch/bin/logger" <<'STANDIN'
#!/bin/sh
printf '%s\n' "$@" >>"${0%/bin/logger}/logged"
STANDIN
chmod 755 "$scratch/bin/logger"
if [[ $as_is == --as-is ]]; then
  [[ ! -e $hook ]] || { echo "$hook is there: nothing to test" >&2; exit 1; }
  place=$hook
else
  place=$scratch/bin/meridox-receive
fi
placed() { sed "s|$hook|$place|g" "$source_dir/packaging/examples/$1"; }

# run SERVER : the server's own script with the hook's lines, in the spool.
run() {
  rm -f "$scratch/logged" "$scratch/called"
  if [[ $1 == hylafax ]]; then
    placed hylafax/FaxDispatch >"$scratch/spool/etc/FaxDispatch"
    # As faxrcvd sources it, with its FILE and SENDER set.
    (cd "$scratch/spool" && env PATH="$scratch/bin:$PATH" bash -c '
      FILE=recvq/fax00001.tif SENDER="555 010 0199"
      if [ -f etc/FaxDispatch ]; then
        . etc/FaxDispatch
      fi
      echo "faxrcvd goes on"')
  else
    { echo '#!/bin/sh'; echo 'echo "new_fax goes on with $# arguments"'; } >"$scratch/new_fax"
    sed -i "1r /dev/stdin" "$scratch/new_fax" < <(placed mgetty/new_fax-lines)
    chmod 755 "$scratch/new_fax"
    (cd "$scratch/spool" && env PATH="$scratch/bin:$PATH" /bin/sh "$scratch/new_fax" 0 \
      "555 010 0199" 2 /var/spool/fax/incoming/ff0001.01 /var/spool/fax/incoming/ff0001.02)
  fi
}

expected_log() {
  if [[ $1 == hylafax ]]; then
    printf '%s\n' -p daemon.warning -t meridox-receive \
      "not installed: recvq/fax00001.tif from 555 010 0199 is neither forwarded nor held"
  else
    printf '%s\n' -p daemon.warning -t meridox-receive \
      "not installed: /var/spool/fax/incoming/ff0001.01 from 555 010 0199 is neither forwarded nor held"
  fi
}

for server in hylafax mgetty; do
  # Without the hook: one line logged, and the server's script goes on.
  out=$(run $server)
  [[ -f $scratch/logged && $(cat "$scratch/logged") == "$(expected_log $server)" ]] ||
    fail "$server without the hook: logged $(cat "$scratch/logged" 2>/dev/null || echo nothing)"
  [[ $out == *"goes on"* ]] || fail "$server without the hook: the script stopped: $out"
  [[ $as_is == --as-is ]] && continue

  # With it, even one that fails: the hook is called with the server's
  # arguments, and nothing is logged.
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/called"\nexit 1\n' "$scratch" >"$place"
  chmod 755 "$place"
  out=$(run $server)
  [[ ! -e $scratch/logged ]] || fail "$server with the hook: logged $(cat "$scratch/logged")"
  if [[ $server == hylafax ]]; then
    want=$(printf '%s\n' hylafax /var/spool/hylafax/meridox recvq/fax00001.tif "555 010 0199")
  else
    want=$(printf '%s\n' mgetty /var/spool/fax/meridox 0 "555 010 0199" 2 \
      /var/spool/fax/incoming/ff0001.01 /var/spool/fax/incoming/ff0001.02)
  fi
  [[ $(cat "$scratch/called" 2>/dev/null) == "$want" ]] ||
    fail "$server with the hook: called with $(cat "$scratch/called" 2>/dev/null || echo nothing)"
  [[ $out == *"goes on"* ]] || fail "$server with the hook: the script stopped: $out"
  rm -f "$place"
done
[[ $failed == 0 ]] && echo "the hook's lines: 1 passed, 0 failed"
exit $failed
