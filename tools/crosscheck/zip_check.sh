#!/usr/bin/env bash
# Cross-checks the launcher's ZIP code against independent implementations:
#   1. an archive written by our writer must pass `unzip -tq`, `7z t` and
#      `python3 -m zipfile -t`, and unzip and Python must unpack the same tree;
#   2. archives written by zip, 7z (Deflate64, BZip2, LZMA) and Python (LZMA,
#      BZip2, forced ZIP64) must unpack through our reader to the same tree.
# A tool that is missing is reported as skipped. Usage: zip_check.sh <kivo-zip>
# With KIVO_ZIP_BIG=1 it also writes a 4.5 GB sparse file Deflated and stored
# (ZIP64 sizes and offsets; about a minute and 4.5 GB of disk).
set -uo pipefail
tool=${1:?usage: zip_check.sh <path to kivo-zip>}
name=zipcheck
. "$(dirname "$0")/checklib.sh"

# A folder of mixed files: text, random bytes, repeats beyond 32 KiB, empty
# file and folder, nesting, Cyrillic names and spaces.
src="$work/src"
python3 - "$src" <<'EOF'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(5)
def put(rel, data):
    p = os.path.join(root, rel)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, "wb") as f:
        f.write(data)
words = [b"stone ", b"creeper ", b"\xd0\xbc\xd0\xb8\xd1\x80 ", b"42\n", b"diamond_block "]
put("options.txt", b"".join(rnd.choice(words) for _ in range(20000)))
put("mods/a.jar", bytes(rnd.getrandbits(8) for _ in range(150000)))
block = bytes(rnd.getrandbits(8) for _ in range(45000))
put("saves/Мир 1/region/r.0.0.mca", block * 3 + bytes(100000))
put("saves/Мир 1/level.dat", b"")
put("config/deep/er/x.cfg", b"key=value\n" * 500)
os.makedirs(os.path.join(root, "screenshots"), exist_ok=True)
EOF

same_tree() {  # same_tree <label> <dir>
  if diff -r "$src" "$2" >/dev/null; then pass "$1"; else bad "$1: unpacked tree differs"; diff -r "$src" "$2" | head -5; fi
}

# 1. Our archives, checked by the others.
for variant in deflate stored no-large-files; do
  out="$work/ours-$variant.zip"
  case $variant in
    deflate) args=() ;;
    stored) args=(--stored) ;;
    no-large-files) args=(--no-large-files) ;;
  esac
  if ! "$tool" pack "$src" "$out" "${args[@]}"; then bad "pack $variant"; continue; fi
  if have unzip; then
    if log=$(unzip -tq "$out" 2>&1); then pass "unzip -tq ($variant)"; else bad "unzip -tq ($variant): $log"; fi
    rm -rf "$work/u" && unzip -q "$out" -d "$work/u" && same_tree "unzip unpacks ours ($variant)" "$work/u"
  else skip "unzip"; fi
  if have 7z; then
    if log=$(7z t "$out" 2>&1); then pass "7z t ($variant)"; else bad "7z t ($variant): $log"; fi
  else skip "7z"; fi
  if log=$(python3 -m zipfile -t "$out" 2>&1); then pass "python zipfile -t ($variant)"; else bad "python zipfile -t ($variant): $log"; fi
  rm -rf "$work/p" && python3 -m zipfile -e "$out" "$work/p" && same_tree "python unpacks ours ($variant)" "$work/p"
done

# 2. Their archives, read by us.
theirs() {  # theirs <label> <tool> <command...>; the command writes $work/theirs.zip from inside $src
  local label=$1 need=$2
  shift 2
  if ! have "$need"; then skip "$label"; return; fi
  rm -f "$work/theirs.zip"
  if ! (cd "$src" && eval "$@") >/dev/null 2>&1; then bad "$label: could not make the archive"; return; fi
  rm -rf "$work/k"
  if "$tool" unpack "$work/theirs.zip" "$work/k"; then same_tree "we unpack $label" "$work/k"; else bad "we unpack $label"; fi
}
theirs "zip -r" zip 'zip -q -r "$work/theirs.zip" .'
theirs "zip stored" zip 'zip -q -0 -r "$work/theirs.zip" .'
theirs "7z Deflate64" 7z '7z a -tzip -mm=Deflate64 "$work/theirs.zip" .'
theirs "7z BZip2" 7z '7z a -tzip -mm=BZip2 "$work/theirs.zip" .'
theirs "7z LZMA" 7z '7z a -tzip -mm=LZMA "$work/theirs.zip" .'
pyzip() {  # pyzip <compression> <force_zip64>
  python3 - "$work/theirs.zip" "$1" "$2" <<'EOF'
import os, sys, zipfile
out, method, force = sys.argv[1], getattr(zipfile, sys.argv[2]), sys.argv[3] == "1"
with zipfile.ZipFile(out, "w", method) as z:
    for d, dirs, files in os.walk("."):
        dirs.sort()
        for name in sorted(dirs):
            z.write(os.path.join(d, name))
        for name in sorted(files):
            p = os.path.join(d, name)
            with open(p, "rb") as i, z.open(os.path.relpath(p), "w", force_zip64=force) as o:
                o.write(i.read())
EOF
}
theirs "python LZMA" python3 'pyzip ZIP_LZMA 0'
theirs "python BZip2" python3 'pyzip ZIP_BZIP2 0'
theirs "python ZIP64" python3 'pyzip ZIP_DEFLATED 1'

# A zip-slip archive: the escaping names are refused, nothing lands outside.
python3 - "$work/slip.zip" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("../escaped.txt", "x")
    z.writestr("/abs.txt", "x")
    z.writestr("C:/drive.txt", "x")
    z.writestr("inside.txt", "ok")
EOF
rm -rf "$work/slip"
"$tool" unpack "$work/slip.zip" "$work/slip/out" 2>/dev/null
status=$?
if [ "$status" -eq 3 ] && [ -f "$work/slip/out/inside.txt" ] && [ ! -e "$work/slip/escaped.txt" ] &&
   [ "$(find "$work/slip" -type f | wc -l)" -eq 1 ]; then
  pass "zip-slip names refused"
else
  bad "zip-slip names: status $status"
fi

check_all() {  # check_all <label> <archive>: every reader, ours included
  if "$tool" test "$2" >/dev/null; then pass "we test $1"; else bad "we test $1"; fi
  if have unzip; then unzip -tq "$2" >/dev/null 2>&1 && pass "unzip -tq $1" || bad "unzip -tq $1"; fi
  if have 7z; then 7z t "$2" >/dev/null 2>&1 && pass "7z t $1" || bad "7z t $1"; fi
  python3 -m zipfile -t "$2" >/dev/null 2>&1 && pass "python zipfile -t $1" || bad "python zipfile -t $1"
}
if [ "${KIVO_ZIP_BIG:-0}" = 1 ]; then
  big="$work/big"
  mkdir -p "$big" && echo head >"$big/a.txt" && truncate -s 4500000000 "$big/b.bin" && echo tail >"$big/c.txt"
  "$tool" pack "$big" "$work/big-deflate.zip" && check_all "4.5 GB entry (ZIP64 sizes)" "$work/big-deflate.zip"
  rm -f "$work/big-deflate.zip"
  "$tool" pack "$big" "$work/big-stored.zip" --stored && check_all "stored 4.5 GB (ZIP64 offsets)" "$work/big-stored.zip"
  rm -f "$work/big-stored.zip"
  if "$tool" pack "$big" "$work/big-no.zip" --no-large-files 2>"$work/err" ||
     ! grep -qx "Large file option has not been set" "$work/err"; then
    bad "4.5 GB without large files must fail"
  else
    pass "4.5 GB without large files refused"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all ZIP cross-checks passed"
