# Shared by the shell cross-checks: a temporary work folder that is also the home,
# and the ok / FAIL / skip reporting (the script ends by looking at $failures).
# Usage inside a script:  name=zipcheck; . "$(dirname "$0")/checklib.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kivo-${name:-check}-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" USERPROFILE="$work/home"
mkdir -p "$HOME"
failures=0

pass() { echo "ok    $*"; }
bad() { echo "FAIL  $*"; failures=$((failures + 1)); }
skip() { echo "skip  $* (tool missing)"; }
have() { command -v "$1" >/dev/null 2>&1; }
