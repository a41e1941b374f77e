// Drives our NBT code for the cross-check against independent readers and writers
// (nbt.test.js): dumps files as JSON, rewrites them, edits server lists, and writes
// a file holding every tag kind.
//
//   kivo-nbt-tool dump FILE                   the tree as JSON (see dump_value)
//   kivo-nbt-tool roundtrip IN OUT            read IN, write it to OUT
//   kivo-nbt-tool list DIR                    list_servers of the game folder DIR
//   kivo-nbt-tool save DIR INDEX NAME ADDR    save_server; INDEX "-" for none; NAME and
//                                             ADDR are JSON strings (so NUL can pass)
//   kivo-nbt-tool delete DIR INDEX            delete_server
//   kivo-nbt-tool all-kinds OUT               a file with every tag kind, built in code
//
// Replies and dumps go to standard output; an error text to standard error, exit 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "instances/nbt.hpp"
#include "instances/server_list.hpp"
#include "platform/files.hpp"

namespace {

using Json = nlohmann::ordered_json;
using namespace kivo;

std::string hex(std::string_view raw) {
  std::string out;
  for (unsigned char c : raw) out += fmt::format("{:02x}", c);
  return out;
}

// {"t": tag, "v": payload}; longs as decimal text, floats as the hex of their bits,
// strings as their decoded text with "raw" holding the stored bytes in hex; a list adds
// "et" (its element tag); a compound's "v" is [{"n": name, "nraw": hex, "v": value}].
Json dump_value(const NbtValue& value) {
  Json out;
  out["t"] = static_cast<int>(value.tag());
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out["v"] = nullptr;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          out["v"] = std::to_string(v);
        } else if constexpr (std::is_integral_v<T>) {
          out["v"] = static_cast<int>(v);
        } else if constexpr (std::is_same_v<T, NbtFloat>) {
          out["v"] = fmt::format("{:08x}", v.bits);
        } else if constexpr (std::is_same_v<T, NbtDouble>) {
          out["v"] = fmt::format("{:016x}", v.bits);
        } else if constexpr (std::is_same_v<T, NbtString>) {
          out["v"] = v.text();
          out["raw"] = hex(v.raw);
        } else if constexpr (std::is_same_v<T, NbtList>) {
          out["et"] = static_cast<int>(v.element_tag);
          Json items = Json::array();
          for (const auto& item : v.items) items.push_back(dump_value(item));
          out["v"] = std::move(items);
        } else if constexpr (std::is_same_v<T, NbtCompound>) {
          Json entries = Json::array();
          for (const auto& e : v.entries) {
            entries.push_back(Json{{"n", e.name.text()}, {"nraw", hex(e.name.raw)}, {"v", dump_value(e.value)}});
          }
          out["v"] = std::move(entries);
        } else if constexpr (std::is_same_v<T, NbtLongArray>) {
          Json items = Json::array();
          for (auto item : v) items.push_back(std::to_string(item));
          out["v"] = std::move(items);
        } else {
          Json items = Json::array();
          for (auto item : v) items.push_back(static_cast<std::int64_t>(item));
          out["v"] = std::move(items);
        }
      },
      value.payload);
  return out;
}

Result<std::string> read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("cannot open {}", path));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Result<NbtCompound> read_tree(const char* path) {
  auto bytes = read_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return parse_nbt_file(*bytes);
}

// Every tag kind, with texts that need modified UTF-8: Cyrillic, NUL, emoji.
NbtCompound all_kinds() {
  NbtCompound inner;
  inner.append("имя", nbt_text("вложенный"));
  inner.append("n", NbtValue(std::int32_t{-7}));

  NbtList strings{NbtTag::String, {}};
  for (const char* s : {"a", "😀", "ж"}) strings.items.push_back(nbt_text(s));
  NbtList lists{NbtTag::List, {}};
  lists.items.emplace_back(NbtList{NbtTag::Short, {NbtValue(std::int16_t{1}), NbtValue(std::int16_t{-2})}});
  lists.items.emplace_back(NbtList{NbtTag::End, {}});
  NbtList compounds{NbtTag::Compound, {}};
  compounds.items.emplace_back(inner);
  compounds.items.emplace_back(NbtCompound{});

  NbtCompound root;
  root.append("byte", NbtValue(std::int8_t{-128}));
  root.append("short", NbtValue(std::int16_t{-32768}));
  root.append("int", NbtValue(std::int32_t{2147483647}));
  root.append("long", NbtValue(std::int64_t{-9007199254740993}));
  root.append("float", NbtValue(NbtFloat::of(-1.25f)));
  root.append("double", NbtValue(NbtDouble::of(3.141592653589793)));
  root.append("bytes", NbtValue(NbtByteArray{-128, 0, 127}));
  root.append("text", nbt_text(std::string("Привет 😀 \0 конец", 30)));
  root.append("😀 key", nbt_text("emoji name"));
  root.append("strings", NbtValue(std::move(strings)));
  root.append("lists", NbtValue(std::move(lists)));
  root.append("compounds", NbtValue(std::move(compounds)));
  root.append("empty", NbtValue(NbtList{NbtTag::End, {}}));
  root.append("inner", NbtValue(std::move(inner)));
  root.append("ints", NbtValue(NbtIntArray{-2147483647 - 1, 0, 5}));
  root.append("longs", NbtValue(NbtLongArray{INT64_MIN, -1, INT64_MAX}));
  return root;
}

Result<std::string> run(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "dump" && argc == 3) {
    auto root = read_tree(argv[2]);
    if (!root) return std::unexpected(root.error());
    return dump_value(NbtValue(std::move(*root))).dump();
  }
  if (cmd == "roundtrip" && argc == 4) {
    auto root = read_tree(argv[2]);
    if (!root) return std::unexpected(root.error());
    if (auto w = platform::write_file_atomic(argv[3], write_nbt_file(*root)); !w) return std::unexpected(w.error());
    return std::string();
  }
  if (cmd == "save" && argc == 6) {
    std::optional<std::uint64_t> index;
    if (std::string(argv[3]) != "-") index = std::stoull(argv[3]);
    const auto name = Json::parse(argv[4]).get<std::string>();
    const auto address = Json::parse(argv[5]).get<std::string>();
    auto r = save_server(std::filesystem::path(argv[2]), index, name, address);
    if (!r) return std::unexpected(r.error());
    return serialize_server_list(*r);
  }
  if (cmd == "list" && argc == 3) {
    auto r = list_servers(argv[2]);
    if (!r) return std::unexpected(r.error());
    return serialize_server_list(*r);
  }
  if (cmd == "delete" && argc == 4) {
    auto r = delete_server(argv[2], std::stoull(argv[3]));
    if (!r) return std::unexpected(r.error());
    return serialize_server_list(*r);
  }
  if (cmd == "all-kinds" && argc == 3) {
    if (auto w = platform::write_file_atomic(argv[2], write_nbt_file(all_kinds())); !w) {
      return std::unexpected(w.error());
    }
    return std::string();
  }
  return fail(
      "usage: kivo-nbt-tool dump FILE | roundtrip IN OUT | list DIR | save DIR INDEX NAME ADDR | delete DIR INDEX | "
      "all-kinds OUT");
}

}  // namespace

int main(int argc, char** argv) {
  auto r = run(argc, argv);
  if (!r) {
    std::cerr << r.error() << '\n';
    return 1;
  }
  std::cout << *r << '\n';
  return 0;
}
