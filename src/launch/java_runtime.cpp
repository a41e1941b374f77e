/*
 * Finds or installs the Java program a launch will run. ensure_java picks between the managed
 * runtime and the user's path; ensure_managed_runtime looks in the runtime folder and, when no
 * program is there, runs six steps under that folder's lock. The steps pass one RuntimeInstall
 * along and read what earlier ones stored in it, so their order is fixed. An existing runtime is
 * moved only in the last step, after the checksum and the program search have passed.
 */
#include "launch/java_runtime.hpp"

#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/keyed_lock.hpp"
#include "core/net.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/transfers.hpp"
#include "install/downloads.hpp"
#include "launch/java.hpp"
#include "platform/archive_extract.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/scratch_file.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t RELEASE_LIST_TIMEOUT_SECONDS = 60;
constexpr std::uint64_t ARCHIVE_TIMEOUT_SECONDS = 900;

// The runtime folders being written by a launch of this process: a second launch that
// needs the same folder waits until the first is done (or its own stop comes).
KeyedLocks& runtime_folder_locks() {
  static KeyedLocks locks;
  return locks;
}

// What the install's steps hand on to each other.
struct RuntimeInstall {
  std::int32_t major = 0;
  fs::path folder;  // runtime/jre-N
  ArchiveLink link;
  std::optional<platform::ScratchFile> archive;
  fs::path staging;  // the temporary sibling the archive is unpacked into
  fs::path program;

  // Runs after success and failure alike, so a half-unpacked folder is cleared away as far as
  // possible; put_in_place empties the path once the folder has moved.
  ~RuntimeInstall() {
    std::error_code ec;
    if (!staging.empty()) fs::remove_all(staging, ec);
  }
};

// A new, empty, exclusively made sibling of `folder`: .<name>.<random>.<suffix>.
Result<fs::path> make_sibling_folder(const fs::path& folder, std::string_view suffix) {
  // create_directory returns false without an error when the folder is already there, so another
  // random name is tried, up to 17 in all; a real error ends the loop at once. Sharing the parent
  // folder lets the result take the place of `folder` by a plain rename.
  for (int attempt = 0;; ++attempt) {
    auto path = folder.parent_path() /
                fmt::format(".{}.{}.{}", folder.filename().string(), platform::random_name_suffix(), suffix);
    std::error_code ec;
    if (fs::create_directory(path, ec)) return path;
    if (ec || attempt == 16)
      return fail(platform::os_error_text(ec ? ec : std::make_error_code(std::errc::file_exists)));
  }
}

Status fetch_release_list(const WorkContext& ctx, RuntimeInstall& s) {
  auto url = runtime_release_url(ctx.services->adoptium_latest_url, s.major, *ctx.facts);
  auto listing = net::get_json(url, RELEASE_LIST_TIMEOUT_SECONDS);
  if (!listing) return fail("не удалось получить список релизов Java: " + listing.error());
  auto link = find_archive_link(*listing);
  if (!link) return fail("Adoptium не вернул ссылку на архив Java");
  // Without a published digest the archive could not be checked: it is not fetched.
  if (!link->checksum) return fail(std::string(NO_CHECKSUM_TEXT));
  s.link = std::move(*link);
  return {};
}

Status download_archive(const WorkContext& ctx, RuntimeInstall& s) {
  auto archive =
      platform::ScratchFile::create(fs::temp_directory_path(), "kivo_jre_", "." + ctx.facts->runtime_archive_ext);
  if (!archive) return fail(archive.error());
  s.archive = std::move(*archive);
  // Stays the answer when the transfer callback does not run, as when a stop comes first.
  Status outcome = WorkContext::stop_failure();
  run_transfers(ctx, 1, [&](std::size_t) {
    net::Request request{
        .url = s.link.link, .timeout = std::chrono::seconds(ARCHIVE_TIMEOUT_SECONDS), .stop = ctx.stop};
    auto sent = net::send(request, {}, [&](std::string_view chunk) { return s.archive->write(chunk); });
    outcome = sent ? Status{} : Status(fail(sent.error()));
  });
  return outcome;
}

Status check_archive(const WorkContext&, RuntimeInstall& s) {
  auto digest = s.archive->digest_hex(DigestKind::sha256);
  if (!digest) return fail(digest.error());
  return check_archive_checksum(s.link.checksum, *digest);
}

Status unpack_archive(const WorkContext&, RuntimeInstall& s) {
  auto staging = make_sibling_folder(s.folder, "tmp");
  if (!staging) return fail(staging.error());
  // Stored before unpacking starts, so the destructor also clears what a failed extraction left.
  s.staging = std::move(*staging);
  return platform::extract_archive(*s.archive, s.staging);
}

Status find_unpacked_program(const WorkContext& ctx, RuntimeInstall& s) {
  // Checked while the old runtime is still in place, so an archive without a Java program cannot
  // displace it.
  if (!find_java_executable(s.staging, *ctx.facts)) return fail(missing_java_text(*ctx.facts));
  return {};
}

// The unpacked runtime takes the folder's place whole; what stood there goes.
Status put_in_place(const WorkContext& ctx, RuntimeInstall& s) {
  std::error_code ec;
  fs::path old;
  // ensure_managed_runtime creates the folder before the install, so even a first install normally
  // finds an empty one here to move aside.
  if (fs::exists(fs::symlink_status(s.folder, ec))) {
    auto aside = make_sibling_folder(s.folder, "old");
    if (!aside) return fail(aside.error());
    old = std::move(*aside);
    fs::rename(s.folder, old, ec);
    if (ec) {
      fs::remove(old, ec);
      return fail(platform::os_error_text(ec));
    }
  }
  fs::rename(s.staging, s.folder, ec);
  if (ec) {
    // A separate code keeps the undo from overwriting `ec`, which still holds the reason to
    // report.
    std::error_code back;
    if (!old.empty()) fs::rename(old, s.folder, back);
    return fail(platform::os_error_text(ec));
  }
  s.staging.clear();
  if (!old.empty()) fs::remove_all(old, ec);
  // Searched again because a path found in the staging folder stopped being valid with the rename.
  auto program = find_java_executable(s.folder, *ctx.facts);
  if (!program) return fail(missing_java_text(*ctx.facts));
  s.program = std::move(*program);
  return {};
}

const Steps<RuntimeInstall>& runtime_install_steps() {
  static const Steps<RuntimeInstall> steps = {
      {"release-list", fetch_release_list}, {"archive", download_archive},           {"checksum", check_archive},
      {"unpack", unpack_archive},           {"java-program", find_unpacked_program}, {"in-place", put_in_place},
  };
  return steps;
}

}  // namespace

Result<fs::path> ensure_managed_runtime(const WorkContext& ctx, std::int32_t major) {
  ctx.status(fmt::format("обеспечиваю Java {}...", major));
  const fs::path folder = managed_runtime_folder(runtime_dir(ctx.root), major);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (auto found = find_java_executable(folder, *ctx.facts)) return *found;

  // Returned unchanged when a stop ends the wait for the lock, since the callback is then not run.
  Result<fs::path> outcome = fail(std::string(WORK_STOPPED_TEXT));
  // The normalised path is the key, so runtime/./jre-17 and runtime/jre-17 share one lock.
  runtime_folder_locks().run(folder.lexically_normal().string(), ctx.stop, [&] {
    // Another launch may have put it there while this one waited.
    if (auto found = find_java_executable(folder, *ctx.facts)) {
      outcome = *found;
      return;
    }
    ctx.status(fmt::format("скачиваю Java {}...", major));
    // Local to the callback, so its destructor removes the staging folder before the lock is
    // released.
    RuntimeInstall state{.major = major, .folder = folder};
    if (auto s = run_steps(ctx, fmt::format("java runtime {}", major), runtime_install_steps(), state); !s) {
      outcome = fail(s.error());
    } else {
      outcome = state.program;
    }
  });
  return outcome;
}

std::int32_t named_java_major(const fs::path& java) {
  auto run = platform::run_captured({.argv = {java.string(), "-version"}});
  if (!run) return 0;
  // Java prints -version to standard error, so both streams are searched; the line break keeps the
  // last word of one from joining the first of the other.
  return java_major_from_version_output(text::utf8_lossy(run->out) + "\n" + text::utf8_lossy(run->err));
}

std::optional<fs::path> ensure_java(const WorkContext& ctx, const AppConfig& settings, std::string_view version_id) {
  std::string named = text::trim(settings.java_path);
  std::optional<fs::path> fallback;
  if (!named.empty()) fallback = fs::path(named);

  if (settings.java_auto) {
    auto program = ensure_managed_runtime(ctx, required_java_major(ctx.root, version_id));
    if (program) return *program;
    ctx.status("не удалось авто-установить Java: " + program.error());
    return fallback;
  }
  if (!fallback) {
    ctx.status("Java не выбрана (используется системная Java из PATH).");
    return std::nullopt;
  }
  // With a named Java 8 and a version that needs 17 this gives a line; a program that cannot run
  // has major 0 and gives none. The path is returned either way.
  if (auto line =
          java_mismatch_line(named_java_major(*fallback), version_id, required_java_major(ctx.root, version_id))) {
    ctx.status(std::move(*line));
  }
  return fallback;
}

}  // namespace kivo
