#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Every seed is made here, by hand or with the standard tools of this machine (Python's
zipfile and 7z for the archives): nothing is downloaded. Run it again after changing it
and commit what it writes; the inputs a fuzzer found and kept as regression cases
(files named crash-*, timeout-*, leak-*, oom-*) live beside the seeds and are never
touched here.

    python3 fuzz/make_seeds.py
"""
import io
import json
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
KEPT = ("crash-", "timeout-", "leak-", "oom-", "slow-unit-")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def clean(target):
    folder = os.path.join(CORPUS, target)
    if not os.path.isdir(folder):
        return
    for name in os.listdir(folder):
        if not name.startswith(KEPT):
            os.remove(os.path.join(folder, name))


# ---- records -------------------------------------------------------------------------

ACCOUNT = {"type": "microsoft", "username": "Алекс", "uuid": "0123", "token": "access", "refresh_token": "r",
           "is_admin": False}


def settings():
    full = {"ram": 8192, "java_auto": False, "java_path": "/usr/bin/java", "java_args": "-Xss1M -Dx=\"a b\"",
            "optimized": True, "wrapper": "", "console": False, "accent": "#FF4D00", "resolution_w": 1920,
            "resolution_h": 1080, "gpu": "discrete", "background": "#140f0c",
            "accounts": [ACCOUNT, ["offline", "Steve"], {"type": "kivoaccount", "token": "kivo-protected:v1:AAAA"}],
            "selected_account": 1, "last_version": "1.20.1", "last_loader": "fabric", "selected_instance": "osnovnoy",
            "theme": "ocean", "mirror": "ru", "custom_name": "  Лаунчер 😀  ", "custom_css": "body{}\u2028",
            "hero_subtitle": " \u00a0 ", "background_image": "data:image/png;base64,AAAA", "letter_spacing": -5,
            "unknown": {"deep": [[[{"x": None}]]]}}
    return {
        "empty-object.json": "{}",
        "empty-array.json": "[]",
        "ram.json": '{"ram":2048}',
        "array-form.json": "[2048,false]",
        "full.json": json.dumps(full, indent=2, ensure_ascii=False),
        "extremes.json": '{"ram":-9223372036854775808,"menu_size":9223372036854775807,"ui_scale":0}',
        "wrong-type.json": '{"ram":"lots","accounts":[{"type":"offline"}]}',
        "float.json": '{"ram":2048.0}',
        "duplicate.json": '{"ram":1,"ram":2}',
        "escapes.json": '{"custom_name":"\\u00e9\\ud83d\\ude00\\n\\t\\u0000","hero_title":"\\"\\\\/"}',
        "bom.json": "\ufeff{}",
        "trailing.json": '{"ram":2048} x',
        "accounts-array.json": '{"accounts":[["elyby","A","","t","",true],[]]}',
    }


def instance():
    full = {"id": "x", "name": "Мой мир", "mc_version": "1.20.1", "loader": "forge", "group": "G", "icon": "grass",
            "notes": "n", "created_at": 1700000000, "last_played_at": 0, "playtime_seconds": 90, "ram_mb": 10,
            "java_path": "", "java_args": "-Xmx2G", "resolution_w": 0, "resolution_h": 100000,
            "account_username": "Steve", "server_address": "mc.example.org:25565", "pre_launch_command": "echo a",
            "post_exit_command": ""}
    return {
        "full.json": json.dumps(full, indent=2, ensure_ascii=False),
        "array.json": json.dumps(list(full.values())[:5], ensure_ascii=False),
        "empty.json": "{}",
        "over-long.json": json.dumps({"name": "я" * 200, "notes": "x" * 3000}, ensure_ascii=False),
        "wrong.json": '{"ram_mb":"lots"}',
        "too-many.json": json.dumps(list(range(25))),
    }


def requests():
    create = {"name": "Новый", "mc_version": "1.21.4", "loader": "neoforge", "group": "", "icon": "star", "notes": ""}
    launch = {"version": "1.20.1", "loader": "fabric", "instance_id": "osnovnoy", "quick_play_kind": "server",
              "quick_play_value": "mc.example.org"}
    return {
        "create.json": b"\x00" + json.dumps(create, ensure_ascii=False).encode(),
        "create-array.json": b"\x00" + json.dumps(list(create.values()), ensure_ascii=False).encode(),
        "instance.json": b"\x01" + json.dumps(json.loads(instance()["full.json"]), ensure_ascii=False).encode(),
        "launch.json": b"\x02" + json.dumps(launch).encode(),
        "launch-array.json": b"\x02" + json.dumps(["1.20.1", "vanilla", None]).encode(),
        "launch-missing.json": b"\x02" + b'{"loader":"vanilla"}',
        "server.json": b"\x03" + json.dumps({"name": "S", "address": "a:1", "icon": "iVBOR"}).encode(),
    }


# ---- NBT -----------------------------------------------------------------------------

def nbt_string(raw):
    return struct.pack(">H", len(raw)) + raw


def named(tag, name, payload):
    return bytes([tag]) + nbt_string(name) + payload


def compound(*entries):
    return b"".join(entries) + b"\x00"


def nbt():
    server = lambda name, ip, icon: compound(named(8, b"name", nbt_string(name)), named(8, b"ip", nbt_string(ip)),
                                             named(8, b"icon", nbt_string(icon)))
    servers = [server("Мой сервер".encode(), b"mc.example.org", b"iVBORw0KGgo="),
               server(b"nul\xc0\x80and\xed\xa0\xbd\xed\xb8\x80", b"127.0.0.1:25565", b"")]
    listing = named(9, b"servers", bytes([10]) + struct.pack(">i", len(servers)) + b"".join(servers))
    every_tag = compound(
        named(1, b"b", b"\x7f"), named(2, b"s", b"\x80\x00"), named(3, b"i", b"\x00\x00\x00\x01"),
        named(4, b"l", b"\xff" * 8), named(5, b"f", struct.pack(">f", 1.5)), named(6, b"d", b"\x7f\xf8" + b"\x00" * 6),
        named(7, b"ba", struct.pack(">i", 3) + b"\x01\x02\x03"), named(8, b"str", nbt_string(b"text")),
        named(9, b"empty", b"\x05" + struct.pack(">i", 0)),
        named(9, b"ints", b"\x03" + struct.pack(">i", 2) + b"\x00\x00\x00\x01\x00\x00\x00\x02"),
        named(10, b"nested", compound(named(10, b"deeper", compound()))),
        named(11, b"ia", struct.pack(">i", 1) + b"\x00\x00\x00\x05"), named(12, b"la", struct.pack(">i", 1) + b"\x00" * 8),
        named(8, b"dup", nbt_string(b"1")), named(8, b"dup", nbt_string(b"2")))
    deep = b""
    for _ in range(40):
        deep = named(10, b"d", compound(deep) if deep else compound())
    return {
        "servers.dat": named(10, b"", compound(listing)),
        "every-tag.dat": named(10, b"root", every_tag),
        "no-servers.dat": named(10, b"", compound()),
        "servers-not-a-list.dat": named(10, b"", compound(named(8, b"servers", nbt_string(b"x")))),
        "deep.dat": named(10, b"", compound(deep)),
        "trailing.dat": named(10, b"", compound()) + b"garbage",
    }


# ---- ZIP -----------------------------------------------------------------------------

def zip_with(method, entries, **kwargs):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method, **kwargs) as z:
        for name, data in entries:
            # A fixed date, so that the seeds come out the same on every run.
            z.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 12, 0, 0)), data, compress_type=method)
    return out.getvalue()


SMALL = [("a/", b""), ("a/hello.txt", b"hello hello hello hello\n" * 20), ("empty.bin", b""),
         ("Мир/level.dat", bytes(range(256)))]


def hand_made(method, name, compressed, raw, flags=0, extra=b""):
    """One entry with the given method and compressed bytes, made field by field."""
    crc = zlib.crc32(raw) & 0xFFFFFFFF
    name_bytes = name if isinstance(name, bytes) else name.encode("utf-8")
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, flags, method, 0, 0x21, crc, len(compressed), len(raw),
                        len(name_bytes), len(extra)) + name_bytes + extra + compressed
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 63, flags, method, 0, 0x21, crc, len(compressed),
                          len(raw), len(name_bytes), len(extra), 0, 0, 0, 0o100644 << 16, 0) + name_bytes + extra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


def seven_zip_deflate64():
    if shutil.which("7z") is None:
        sys.exit("7z is needed for the Deflate64 seed (apt-get install p7zip-full)")
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        os.makedirs(os.path.join(src, "dir"))
        with open(os.path.join(src, "dir", "text.txt"), "wb") as f:
            f.write(b"Deflate64 keeps a 64 KiB window. " * 3000)
        with open(os.path.join(src, "noise.bin"), "wb") as f:
            f.write(bytes((i * 7919) % 251 for i in range(5000)))
        for folder, _, files in os.walk(src):
            for name in files + [""]:
                os.utime(os.path.join(folder, name), (1704110400, 1704110400))
        archive = os.path.join(tmp, "d64.zip")
        subprocess.run(["7z", "a", "-tzip", "-mm=Deflate64", "-mx=9", archive, "."], cwd=src, check=True,
                       stdout=subprocess.DEVNULL)
        with open(archive, "rb") as f:
            return f.read()


def zips():
    raw = b"entry data " * 50
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    raw_deflate = deflate.compress(raw) + deflate.flush()
    xz = lzma.compress(raw, format=lzma.FORMAT_XZ)
    zstd = subprocess.run(["zstd", "-q", "-c"], input=raw, capture_output=True, check=True).stdout
    stored = zip_with(zipfile.ZIP_STORED, SMALL)
    seeds = {
        "stored.zip": stored,
        "deflate.zip": zip_with(zipfile.ZIP_DEFLATED, SMALL),
        "bzip2.zip": zip_with(zipfile.ZIP_BZIP2, SMALL),
        "lzma.zip": zip_with(zipfile.ZIP_LZMA, SMALL),
        "deflate64.zip": seven_zip_deflate64(),
        "zstd.zip": hand_made(93, "z.txt", zstd, raw),
        "xz.zip": hand_made(95, "x.txt", xz, raw),
        "unknown-method.zip": hand_made(77, "u.txt", raw, raw),
        "encrypted.zip": hand_made(8, "e.txt", raw_deflate, raw, flags=1),
        "bad-crc.zip": hand_made(8, "c.txt", raw_deflate, raw[:-1] + b"!"),
        "unicode-path.zip": hand_made(0, b"\x82.txt", raw, raw, extra=struct.pack(
            "<HHBI", 0x7075, 5 + len("é.txt".encode()), 1, zlib.crc32(b"\x82.txt")) + "é.txt".encode()),
        "cp437-name.zip": hand_made(0, b"\x82\x81.txt", raw, raw),
        "zip64.zip": zip_with(zipfile.ZIP_DEFLATED, [("big.txt", raw)], allowZip64=True),
        "comment.zip": stored[:-2] + struct.pack("<H", 5) + b"hello",
        "truncated.zip": stored[: len(stored) // 2],
    }
    # A second central record over the first entry's bytes (the overlapping-entries bomb).
    one = hand_made(0, "o.txt", raw, raw)
    local_len = one.index(struct.pack("<I", 0x02014B50))
    central = one[local_len:one.index(struct.pack("<I", 0x06054B50))]
    seeds["overlapping.zip"] = one[:local_len] + central * 2 + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2,
                                                                          2 * len(central), local_len, 0)
    with zipfile.ZipFile(io.BytesIO(seeds["zip64.zip"])) as z:
        assert z.testzip() is None
    return seeds


# ---- texts ---------------------------------------------------------------------------

def base64_seeds():
    return {"empty": "", "one": "QQ==", "two": "QUI=", "three": "QUJD", "four": "QUJDRA==", "spare-bits": "QR==",
            "short": "QUJ", "bad-symbol": "QU*D", "space": "QU JD", "inner-pad": "QQ==QQ==", "png": "iVBORw0KGgo="}


def instance_paths():
    names = ["", ".", "mods", "config/a/b.txt", "..", "../x", "/etc/passwd", "C:x", "c:\\x", "out/file", "in/x",
             "up/x", "up", "loop", "loop/x", "dangling", "config/far", "a\\b\\..\\c", "a//b/./c", "  spaced  ",
             "name:stream", "nul\x00byte", "deep/" * 30 + "f", "saves/Мир/level.dat"]
    return {f"path-{i:02d}": n for i, n in enumerate(names)}


def page_paths():
    names = ["/", "", "/index.html", "/assets/index.js", "/docs", "/docs/", "/%2e%2e/index.html", "/assets%2Fstyle.css",
             "/about", "\\assets\\index.js", "/a/../index.html", "/%", "/%zz", "/%41bout", "//assets//index.js",
             "/missing.png"]
    return {f"path-{i:02d}": n for i, n in enumerate(names)}


def version_rules():
    library = {"name": "org.lwjgl:lwjgl:3.3.1",
               "downloads": {"artifact": {"path": "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "sha1": "a" * 40,
                                          "size": 1, "url": "https://libraries.example/l.jar"},
                             "classifiers": {"natives-windows": {"path": "n/w.jar"},
                                             "natives-windows-64": {"path": "n/w64.jar"}}},
               "natives": {"windows": "natives-windows-${arch}", "linux": "natives-linux"},
               "rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}],
               "extract": {"exclude": ["META-INF/"]}}
    version = {"id": "1.20.1", "inheritsFrom": "1.20", "libraries": [
        library,
        {"name": "net.fabricmc:fabric-loader:0.15.11", "url": "https://maven.fabricmc.net/"},
        {"name": "a:b:1:natives-windows-x86@zip"},
        {"name": "x:y:1", "downloads": {"artifact": {"path": "../../escape.jar"}}},
        {"name": "only:two"},
        {"name": 5, "rules": "not a list"},
        {"name": "o:p:1", "rules": [{"action": "allow", "os": {"name": "windows", "arch": "x86"}}]}],
        "arguments": {"game": ["--username", "${auth_player_name}", {"rules": [{"action": "allow",
                      "features": {"has_custom_resolution": True}}], "value": ["--width", "${resolution_width}"]},
                      {"rules": [{"action": "allow", "features": {"is_demo_user": True}}], "value": "--demo"}],
                      "jvm": [{"rules": [{"action": "allow", "os": {"name": "windows"}}],
                               "value": "-XX:HeapDumpPath=x"}, "-Djava.library.path=${natives_directory}", "${"]},
        "minecraftArguments": "--username ${auth_player_name} --version ${version_name} ${unknown} ${",
        "assetIndex": {"id": "5", "url": "https://meta.example/5.json", "sha1": "b" * 40, "size": 9},
        "objects": {"a": {"hash": "c" * 40, "size": 3}, "b": {"hash": "c" * 40, "size": 4}}}
    manifest = {"latest": {"release": "1.20.1"}, "versions": [{"id": "1.20.1", "type": "release", "url": "u"},
                                                              {"id": "x", "type": "snapshot"}]}
    return {"library.json": json.dumps(library), "version.json": json.dumps(version), "manifest.json": json.dumps(manifest),
            "rules.json": json.dumps([{"action": "allow"}, {"action": "disallow", "features": {"x": False}}, 5])}


def maven():
    meta = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata>\n  <groupId>net.minecraftforge</groupId>\n"
            "  <versioning>\n    <versions>\n" +
            "".join(f"      <version>{v}</version>\n" for v in
                    ["1.20.1-47.2.0", "1.20.1-47.10.0", "1.20.1-47.2", "1.7.10-10.13.4.1614-1.7.10", "21.1.1-beta",
                     "+1.-2.x", "1.20.1-99999999999999999999"]) +
            "    </versions>\n  </versioning>\n</metadata>\n")
    return {"forge.xml": meta, "odd.xml": "<version></version><version><</version><version>a</version><version>b",
            "nested.xml": "<version><version>1</version></version>"}


def launch_arguments():
    texts = ["-Xmx2G -XX:+UseG1GC", "\"quoted arg\" 'single' back\\ slash", "a''b \"x\"\"y\" ''", "",
             "'unclosed", "\"unclosed \\\"", "\\", "tab\tand\nnewline", "\"\\\\\" \"\\a\"", "--a=\"b c\"d"]
    return {f"args-{i:02d}": t for i, t in enumerate(texts)}


def game_output():
    return {"plain": "[12:00:00] [Render thread/INFO]: Setting user: Steve",
            "cp1251": "\xcf\xf0\xe8\xe2\xe5\xf2".encode("latin-1"), "crlf": "line\r", "blank": " \t \r",
            "broken": b"ok \xff\xfe \xe2\x82 end", "control": "\x1b[31mred\x1b[0m\x00"}


def json_reply():
    return {"plain": "application/json\n{\"versions\":[{\"id\":\"1.20.1\"}]}",
            "cp1251": b"text/plain; charset=windows-1251\n\"\xcf\xf0\xe8\xe2\xe5\xf2\"",
            "bom": b"application/json\n\xef\xbb\xbf{}", "utf16": b"text/plain\n\xff\xfe{\x00}\x00",
            "trailing": "\n{} {}", "deep": "\n" + "[" * 200 + "]" * 200, "numbers": "\n[1e400, -0, 18446744073709551616]",
            "bad": "\n{\"a\" 1}", "label": "text/html; Charset=\"KOI8-R\"\n\"\xf0\""}


def service_replies():
    # The first byte picks the reader: 0 the Java runtime listing, 1 `java -version`
    # output, 2 a query component of a sign-in redirect, 3 a text cut into lines.
    listing = [{"binary": {"architecture": "x64", "image_type": "jre", "os": "linux",
                           "package": {"checksum": "5f0c6b2b", "name": "a.tar.gz", "size": 43000000,
                                       "link": "https://example.org/OpenJDK17U-jre_x64_linux_hotspot_17.0.9_9.tar.gz"}},
                "release_name": "jdk-17.0.9+9"}]
    return {"listing.json": b"\x00" + json.dumps(listing).encode(),
            "listing-own-link.json": b"\x04" + b'{"link":"https://example.org/a.zip","checksum":7}',
            "listing-empty.json": b"\x08[]",
            "java8.txt": b"\x01" + b'openjdk version "1.8.0_381"\nOpenJDK Runtime Environment (build 1.8.0_381-b09)\n',
            "java17.txt": b"\x05" + b'openjdk version "17.0.8" 2023-07-18\r\nOpenJDK 64-Bit Server VM\r\n',
            "java-none.txt": b"\x09Error: could not find libjava.so",
            "query.txt": b"\x02M.C507_BAY.2.U.8a3f%2Bb%3D%3D+x%ZZ%",
            "query-utf8.txt": b"\x06%D0%9F%D1%80%D0%B8%FF",
            "lines.txt": b"\x03one\r\ntwo\n\nthree",
            "lines-cr.txt": b"\x07\r\r\n\n"}


SEEDS = {
    "record_settings": settings, "record_instance": instance, "record_requests": requests, "nbt": nbt,
    "zip_reader": zips, "base64": base64_seeds, "instance_path": instance_paths, "page_path": page_paths,
    "version_rules": version_rules, "maven_metadata": maven, "launch_arguments": launch_arguments,
    "game_output": game_output, "json_reply": json_reply, "service_replies": service_replies,
}


def main():
    for target, make in SEEDS.items():
        clean(target)
        for name, data in make().items():
            put(target, name, data)
    print("seeds written to", CORPUS)


if __name__ == "__main__":
    main()
