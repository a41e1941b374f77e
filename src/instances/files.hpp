#pragma once
// The file browser and text editor of one instance's game folder
// (<data>/instances/<id>/.minecraft). Every path comes from the page as text relative
// to the game folder and passes normalize_relative_path and resolve_instance_path,
// which keep all work inside the game folder, through links as well: a link inside the
// folder that leads out of it is refused, and writes, creates, uploads and removals
// walk the resolved path without following any link put there meanwhile.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"

namespace kivo {

inline constexpr std::size_t EDITOR_MAX_BYTES = 2'000'000;
inline constexpr std::size_t UPLOAD_MAX_BYTES = 134'217'728;

inline constexpr std::string_view PATH_OUTSIDE_TEXT = "путь должен быть внутри папки инстанса";
inline constexpr std::string_view PATH_ESCAPES_TEXT = "путь выходит за пределы папки инстанса";
inline constexpr std::string_view PATH_INVALID_TEXT = "некорректный путь";
inline constexpr std::string_view FOLDER_NOT_FOUND_TEXT = "папка не найдена";
inline constexpr std::string_view FILE_NOT_FOUND_TEXT = "файл не найден";
inline constexpr std::string_view FILE_TOO_BIG_TEXT = "файл слишком большой для встроенного редактора";
inline constexpr std::string_view BINARY_FILE_TEXT = "это бинарный файл, его нельзя редактировать как текст";
inline constexpr std::string_view WRITE_TO_FOLDER_TEXT = "нельзя записать текст в папку";
inline constexpr std::string_view NAME_REQUIRED_TEXT = "укажи имя";
inline constexpr std::string_view ENTRY_EXISTS_TEXT = "такой файл или папка уже существует";
inline constexpr std::string_view BAD_ENTRY_NAME_TEXT = "некорректное имя файла";
inline constexpr std::string_view RENAME_ROOT_TEXT = "нельзя переименовать папку игры";
inline constexpr std::string_view DELETE_ROOT_TEXT = "нельзя удалить папку игры";
inline constexpr std::string_view DUPLICATE_ROOT_TEXT = "нельзя дублировать папку игры";
inline constexpr std::string_view UPLOAD_TOO_BIG_TEXT = "файл больше 128 МБ";

// One file or folder as the page shows it. JSON keys in this order.
struct InstanceFileEntry {
  std::string name;         // last path component
  std::string path;         // relative to the game folder, "/" between components
  bool is_dir = false;      // links followed
  uint64_t size_bytes = 0;  // 0 for folders and when unknown
  int64_t modified_at = 0;  // Unix seconds, 0 when unknown
  std::string extension;    // lower-cased file_name_extension of name, "" when none
  friend bool operator==(const InstanceFileEntry&, const InstanceFileEntry&) = default;
};

// A text as the editor (and the log viewer) gets it. JSON keys in this order.
struct InstanceFileContent {
  std::string path;
  std::string content;
  uint64_t size_bytes = 0;
  int64_t modified_at = 0;
  bool truncated = false;
  friend bool operator==(const InstanceFileContent&, const InstanceFileContent&) = default;
};

// The records' tables (core/json_record.hpp), keys in declared order.
const json::Record<InstanceFileEntry>& json_record(json::Tag<InstanceFileEntry>);
const json::Record<InstanceFileContent>& json_record(json::Tag<InstanceFileContent>);

// A path inside an instance's game folder, as resolve_instance_path gives it.
struct InstancePath {
  std::filesystem::path game_dir;  // as the store gives it, not canonical
  std::filesystem::path target;    // game_dir joined with the normalized path
  // Where the work really happens: the canonical game folder, the target with every
  // link resolved (relative to root, "" for the root itself), and the entry itself
  // (its folder resolved, its last component not followed: the link when it is one).
  std::filesystem::path root;
  std::filesystem::path real;
  std::filesystem::path entry;
  std::filesystem::path real_abs() const { return real.empty() ? root : root / real; }
  std::filesystem::path entry_abs() const { return entry.empty() ? root : root / entry; }
};

// Name parts (a name's last "." counts unless it is the first character; ".." has none).
bool has_file_name_extension(std::string_view name);
std::string file_name_extension(std::string_view name);  // "" also when there is none
std::string file_name_stem(std::string_view name);

// Trim, "\" read as "/", "." and empty parts skipped; refuses a leading separator, "..",
// a drive or any part holding ":" with "путь должен быть внутри папки инстанса".
Result<std::filesystem::path> normalize_relative_path(std::string_view text);
Result<InstancePath> resolve_instance_path(std::string_view id, std::string_view text);
InstanceFileEntry build_file_entry(const std::filesystem::path& game_dir, const std::filesystem::path& path);
std::string relative_path_string(const std::filesystem::path& root, const std::filesystem::path& path);
Status validate_entry_name(std::string_view name);
Result<InstanceFileContent> read_text_for_editor(std::string_view id, std::string_view text);
// Copies a file or a folder tree into `root` at `destination` (relative to root). Links
// are followed only where they lead to something inside root; links leading out, and
// folders that would repeat one being copied (a cycle), are left out.
Status copy_dir_recursive(const std::filesystem::path& root, const std::filesystem::path& source,
                          const std::filesystem::path& destination);

// The commands.
Result<std::vector<InstanceFileEntry>> list_instance_files(std::string_view id, std::string_view path);
Result<InstanceFileContent> read_instance_file(std::string_view id, std::string_view path);
Result<InstanceFileContent> write_instance_file(std::string_view id, std::string_view path, std::string_view content);
Result<InstanceFileEntry> create_instance_entry(std::string_view id, std::string_view path, bool is_dir);
Result<InstanceFileEntry> rename_instance_entry(std::string_view id, std::string_view path, std::string_view new_name);
Result<InstanceFileEntry> duplicate_instance_entry(std::string_view id, std::string_view path);
Result<InstanceFileEntry> upload_instance_file(std::string_view id, std::string_view path, std::string_view filename,
                                               std::string_view data_base64);
Status delete_instance_entry(std::string_view id, std::string_view path);
Status open_instance_entry(std::string_view id, std::string_view path);

}  // namespace kivo
