#!/usr/bin/env bash
# tools/setup.sh run twice on a copy of its folders, with apt, dpkg and npm replaced by
# recorders: the first run installs what is missing and says so, one line a step; the
# second has nothing to do, prints nothing and calls neither apt nor npm (so it needs no
# network); a changed lock file, a new Node version or a half-finished install bring
# back exactly that folder's npm ci.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree="$work/tree"
mkdir -p "$tree/tools" "$tree/ui" "$tree/tools/crosscheck" "$work/bin"
cp "$here/tools/setup.sh" "$tree/tools/setup.sh"
echo '{"lockfileVersion": 3, "name": "ui"}' >"$tree/ui/package-lock.json"
echo '{"lockfileVersion": 3, "name": "crosscheck"}' >"$tree/tools/crosscheck/package-lock.json"
calls="$work/calls"
: >"$calls"

# dpkg knows every package as installed but the ones listed in $work/absent.
touch "$work/absent"
cat >"$work/bin/dpkg-query" <<SHIM
#!/usr/bin/env bash
shift 2  # -W -f=FORMAT
for p in "\$@"; do
  grep -qx "\$p" "$work/absent" || echo "\$p install ok installed"
done
SHIM
cat >"$work/bin/apt-get" <<SHIM
#!/usr/bin/env bash
echo "apt-get \$*" >>"$calls"
[ "\$1" = install ] && : >"$work/absent"
exit 0
SHIM
# npm ci as it is: the folder's node_modules replaced from scratch.
cat >"$work/bin/npm" <<SHIM
#!/usr/bin/env bash
echo "npm \$1 in \$(basename "\$PWD")" >>"$calls"
rm -rf node_modules && mkdir node_modules && echo installed >node_modules/marker
[ -f "$work/npm-fails" ] && { echo "npm ERR! network" >&2; exit 1; }
exit 0
SHIM
echo "v20.0.0" >"$work/node-version"
cat >"$work/bin/node" <<SHIM
#!/usr/bin/env bash
cat "$work/node-version"
SHIM
printf '#!/usr/bin/env bash\n"$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH"

fail() { echo "FAIL: $*" >&2; exit 1; }
# Runs the set-up; its output in $out, the calls it made in $made.
run() {
  : >"$calls"
  out=$(bash "$tree/tools/setup.sh" 2>&1) || fail "setup failed: $out"
  made=$(cat "$calls")
}
expect() { [ "$1" = "$2" ] || fail "$3: expected [$2], got [$1]"; }

echo cmake >"$work/absent"
run
expect "$out" $'setup: installing cmake\nsetup: npm ci in ui\nsetup: npm ci in tools/crosscheck' "first run, output"
expect "$made" $'apt-get update\napt-get install -y --no-install-recommends cmake\nnpm ci in ui\nnpm ci in crosscheck' "first run, calls"

run
expect "$out" "" "second run, output"
expect "$made" "" "second run, calls"

echo '{"lockfileVersion": 3, "name": "ui", "changed": true}' >"$tree/ui/package-lock.json"
run
expect "$out" "setup: npm ci in ui" "changed lock, output"
expect "$made" "npm ci in ui" "changed lock, calls"

echo "v22.1.0" >"$work/node-version"
run
expect "$made" $'npm ci in ui\nnpm ci in crosscheck' "new Node version"

# An install that failed half-way leaves no stamp: the next run tries again.
touch "$work/npm-fails"
echo '{"lockfileVersion": 3, "name": "crosscheck", "changed": true}' >"$tree/tools/crosscheck/package-lock.json"
if bash "$tree/tools/setup.sh" >/dev/null 2>&1; then fail "a failed npm ci must fail the set-up"; fi
rm "$work/npm-fails"
run
expect "$made" "npm ci in crosscheck" "after a failed install"

rm -rf "$tree/ui/node_modules"
run
expect "$made" "npm ci in ui" "removed node_modules"
echo "setup_test: ok"
