#!/usr/bin/env bash
# Cross-checks instance archives against independent ZIP readers:
#   1. an export passes `unzip -tq`, `7z t` and `python3 -m zipfile -t`;
#   2. its entries are, in this order, instance.json and then the game folder under
#      ".minecraft/" depth first, a folder before its contents, names in byte order,
#      the top-level logs and crash-reports left out (recomputed in Python), all Deflate;
#   3. unzip unpacks the same tree, and an import of the export holds the same files.
# A tool that is missing is reported as skipped. Usage: export_check.sh <kivo-instance-archive>
set -uo pipefail
tool=${1:?usage: export_check.sh <path to kivo-instance-archive>}
name=exportcheck
. "$(dirname "$0")/checklib.sh"

"$tool" make pack "Сборка Pack" 1.20.1 || { echo "cannot make the instance"; exit 1; }
game="$HOME/.rezedarozada/instances/pack/.minecraft"
python3 - "$game" <<'PY'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(7)
def put(rel, data):
    p = os.path.join(root, rel)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, "wb") as f:
        f.write(data)
put("options.txt", b"fov:90\n" * 3000)
put("mods/Zeta.jar", bytes(rnd.getrandbits(8) for _ in range(120000)))
put("mods/alpha.jar", bytes(rnd.getrandbits(8) for _ in range(50000)))
put("mods/_under.jar", b"")
put("saves/Мир 1/level.dat", bytes(rnd.getrandbits(8) for _ in range(4000)))
put("saves/Мир 1/logs/kept.log", b"kept")
put("saves/Мир 1/region/r.0.0.mca", bytes(70000) + b"x" * 40000)
put("config/deep/er/x.cfg", b"key=value\n" * 500)
put("logs/latest.log", b"left out")
put("crash-reports/crash.txt", b"left out")
os.makedirs(os.path.join(root, "emptydir"), exist_ok=True)
PY
archive=$("$tool" export pack) || { echo "export failed"; exit 1; }
[ -f "$archive" ] && pass "export wrote $(basename "$archive")" || bad "no archive"

if have unzip; then
  if log=$(unzip -tq "$archive" 2>&1); then pass "unzip -tq"; else bad "unzip -tq: $log"; fi
else skip "unzip"; fi
if have 7z; then
  if log=$(7z t "$archive" 2>&1); then pass "7z t"; else bad "7z t: $log"; fi
else skip "7z"; fi
if log=$(python3 -m zipfile -t "$archive" 2>&1); then pass "python zipfile -t"; else bad "python zipfile -t: $log"; fi

if log=$(python3 - "$archive" "$game" <<'PY'
import os, sys, zipfile
archive, game = sys.argv[1], sys.argv[2]
def walk(folder, rel):
    out = []
    for name in sorted(os.listdir(folder), key=lambda n: n.encode("utf-8")):
        r = name if not rel else rel + "/" + name
        if r in ("logs", "crash-reports"):
            continue
        p = os.path.join(folder, name)
        if os.path.isdir(p):
            out.append(".minecraft/" + r + "/")
            out += walk(p, r)
        elif os.path.isfile(p):
            out.append(".minecraft/" + r)
    return out
expected = ["instance.json"] + walk(game, "")
z = zipfile.ZipFile(archive)
names = z.namelist()
if names != expected:
    print("order differs:\n  got      %s\n  expected %s" % (names, expected))
    sys.exit(1)
bad = [i.filename for i in z.infolist() if i.compress_type != zipfile.ZIP_DEFLATED]
if bad:
    print("not Deflate: %s" % bad)
    sys.exit(1)
PY
); then pass "entry order and methods (python)"; else bad "entry order: $log"; fi

if have unzip; then
  mkdir -p "$work/u" && unzip -q "$archive" -d "$work/u"
  if diff -r -x logs -x crash-reports "$game" "$work/u/.minecraft" >/dev/null && [ -f "$work/u/.minecraft/saves/Мир 1/logs/kept.log" ] &&
     [ ! -e "$work/u/.minecraft/logs" ]; then
    pass "unzip unpacks the game folder"
  else
    bad "unzip tree differs"; diff -r "$game" "$work/u/.minecraft" | head -5
  fi
fi

new_id=$("$tool" import "$archive") || { bad "import failed"; new_id=""; }
if [ -n "$new_id" ]; then
  new_game="$HOME/.rezedarozada/instances/$new_id/.minecraft"
  if diff -r -x logs -x crash-reports "$game" "$new_game" >/dev/null && [ -f "$new_game/saves/Мир 1/logs/kept.log" ]; then
    pass "import of the export ($new_id) holds the same files"
  else
    bad "imported tree differs"; diff -r "$game" "$new_game" | head -5
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all export cross-checks passed"
