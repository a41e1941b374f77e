// servers.dat as the game writes it (uncompressed NBT): a file that reads is written
// again and reads back to the same bytes; strings decode for display whatever they hold,
// and the page's view of the server list is built from any tree.
#include "instances/nbt.hpp"
#include "fuzz_support.hpp"
#include "instances/server_list.hpp"

namespace {

void visit_strings(const kivo::NbtValue& value, std::size_t& count) {
  if (const auto* s = value.get_if<kivo::NbtString>()) {
    (void)s->text();
    ++count;
  } else if (const auto* list = value.get_if<kivo::NbtList>()) {
    for (const auto& item : list->items) visit_strings(item, count);
  } else if (const auto* compound = value.get_if<kivo::NbtCompound>()) {
    for (const auto& entry : compound->entries) {
      (void)entry.name.text();
      visit_strings(entry.value, count);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kivo::fuzz::require;
  const std::string_view bytes = kivo::fuzz::text_of(data, size);
  auto root = kivo::parse_nbt_file(bytes);
  if (!root) {
    require(root.error() == kivo::NBT_DAMAGED_TEXT, "every read failure has the one text");
    return 0;
  }
  const std::string written = kivo::write_nbt_file(*root);
  auto again = kivo::parse_nbt_file(written);
  require(bool(again), "a written tree reads back");
  require(kivo::write_nbt_file(*again) == written, "a written tree reads back to the same bytes");
  std::size_t strings = 0;
  visit_strings(kivo::NbtValue(*root), strings);
  (void)kivo::server_entries(*root);
  // A string from display text survives the way through the stored form.
  for (const auto& entry : root->entries) {
    const std::string shown = entry.name.text();
    if (shown.size() / 2 * 3 + 3 > kivo::NBT_STRING_MAX_BYTES) continue;  // would be cut when stored
    require(kivo::NbtString::from_text(shown).text() == shown, "display text survives the stored form");
  }
  // The page's edit: a server appended to the list, written and read again.
  kivo::NbtCompound edited = *root;
  if (auto list = kivo::servers_list_mut(edited);
      list && ((*list)->element_tag == kivo::NbtTag::Compound || (*list)->items.empty())) {
    kivo::NbtCompound server;
    kivo::nbt_compound_set(server, "name", std::string(bytes.substr(0, 40)));
    (*list)->element_tag = kivo::NbtTag::Compound;
    (*list)->items.emplace_back(std::move(server));
    auto edited_again = kivo::parse_nbt_file(kivo::write_nbt_file(edited));
    require(bool(edited_again), "an edited list writes and reads back");
  }
  return 0;
}
