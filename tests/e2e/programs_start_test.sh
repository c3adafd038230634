#!/usr/bin/env bash
# The three programs start from the build's program folder: the configurator opens its window
# offscreen and writes its folders, says so in one line when there is no display, and the
# companions answer --help.
set -u
bin="$1"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/cfx4051" "$work/"
cp -r "$bin/LANGUAGE" "$work/"

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/cfx4051" 2>&1)
status=$?
[ "$status" -ne 0 ] || fail "cfx4051 without a display exited 0"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "cfx4051 without a display said more than one line: $out"
printf '%s' "$out" | grep -q "no display" || fail "cfx4051 without a display did not say so: $out"

QT_QPA_PLATFORM=offscreen timeout -s TERM 3 "$work/cfx4051" >/dev/null 2>&1
status=$?
[ "$status" -eq 124 ] || fail "cfx4051 offscreen did not keep running (status $status)"
for folder in MASTER PROJECTS LANGUAGE; do
    [ -d "$work/$folder" ] || fail "cfx4051 did not create $folder"
done

"$bin/cfx4051-cli" --help >/dev/null || fail "cfx4051-cli --help"
"$bin/cfx4051-sim" --help >/dev/null || fail "cfx4051-sim --help"

[ "$failures" -eq 0 ] && echo "all program start checks passed"
