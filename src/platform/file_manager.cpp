/*
 * Routes a file to the installed hook, or else to a D-Bus call with the parent folder as the
 * fallback. The hook is process-wide state behind one mutex, copied out under the lock before use.
 * The GLib calls share one error pointer, which works because each failure returns before the next
 * call that could set it.
 */
#include "platform/file_manager.hpp"

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <utility>

#include "platform/opener.hpp"

namespace kivo {
namespace {

// Limits the wait for the ShowItems reply; running out of time counts as a failure and leads to
// the folder fallback.
constexpr int kCallTimeoutMs = 5000;

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

ShowItemHook& hook_slot() {
  static ShowItemHook hook;
  return hook;
}

// Takes ownership of the error and frees it, so the caller must not touch it again.
std::string take_message(GError* error, const char* fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

ShowItemHook set_show_item_hook(ShowItemHook hook) {
  std::lock_guard lock(hook_mutex());
  return std::exchange(hook_slot(), std::move(hook));
}

Status show_item_over_dbus(const std::filesystem::path& file) {
  GError* error = nullptr;
  // A private connection for the one call, so that the bus address is read afresh
  // and nothing stays open afterwards.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) return fail(take_message(error, "no session bus"));
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (bus == nullptr) return fail(take_message(error, "cannot connect to the session bus"));

  GFile* gfile = g_file_new_for_path(file.c_str());
  gchar* uri = g_file_get_uri(gfile);
  g_object_unref(gfile);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri);
  g_free(uri);

  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  // Passes no error pointer, so closing cannot disturb the error the call above may have left.
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return fail(take_message(error, "ShowItems failed"));
  g_variant_unref(reply);
  return {};
}

Status show_in_file_manager_desktop(const std::filesystem::path& file) {
  // The bus error is dropped here; the caller sees only the opener's result.
  if (show_item_over_dbus(file)) return {};
  std::filesystem::path folder = file.parent_path();
  // A bare file name has no parent path and means the current folder.
  if (folder.empty()) folder = ".";
  return open_with_shell(folder.string());
}

Status show_in_file_manager(const std::filesystem::path& file) {
  ShowItemHook hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = hook_slot();
  }
  // Called with the lock released, so a hook may itself call set_show_item_hook without deadlock.
  if (hook) return hook(file);
  return show_in_file_manager_desktop(file);
}

}  // namespace kivo
