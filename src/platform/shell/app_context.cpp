/*
 * Assembles the values the shell starts from and turns an embedded picture into raw window-icon
 * pixels. build_app_context fills the identity and the window record, then attaches the page
 * files, which have to be set before load_window_icon searches them. A failed icon leaves that
 * field empty and does not stop the rest.
 */
#include "platform/shell/app_context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <memory>

#include "platform/shell/page_files.hpp"

namespace kivo::shell {

namespace {

// The large-icon size of this desktop (GTK's dialog icon size).
constexpr int LINUX_ICON_METRIC = 48;

bool is_raster_picture(std::string_view path) {
  std::string_view type = page_content_type(path);
  return type == "image/jpeg" || type == "image/png";
}

struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};

}  // namespace

int icon_size(int metric) {
  return metric > 0 ? metric : 32;
}

std::optional<WindowIcon> load_window_icon(std::span<const EmbeddedFile> files, int size) {
  for (const EmbeddedFile& file : files) {
    // The first JPEG or PNG decides: if it fails to decode, later ones are not tried.
    if (!is_raster_picture(file.path)) continue;
    auto bytes = brotli_decode(file.brotli);
    if (!bytes) return std::nullopt;
    std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    bool ok =
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), &error);
    // The loader must be closed even after a failed write, hence the call stands before `&& ok`.
    // After a failure `error` is already set and must not be set again, so close gets nullptr.
    ok = gdk_pixbuf_loader_close(loader.get(), ok ? &error : nullptr) && ok;
    g_clear_error(&error);
    // The loader owns this pixbuf, so it is not unreferenced here and is used only while `loader`
    // lives.
    GdkPixbuf* picture = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!picture) return std::nullopt;
    std::unique_ptr<GdkPixbuf, GObjectUnref> scaled(gdk_pixbuf_scale_simple(picture, size, size, GDK_INTERP_BILINEAR));
    if (!scaled) return std::nullopt;
    std::unique_ptr<GdkPixbuf, GObjectUnref> rgba(gdk_pixbuf_add_alpha(scaled.get(), FALSE, 0, 0, 0));
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8) return std::nullopt;
    WindowIcon icon{size, size, std::vector<std::uint8_t>(static_cast<size_t>(size) * size * 4)};
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
    int stride = gdk_pixbuf_get_rowstride(rgba.get());
    // Rows are copied one by one because the stride may exceed the size * 4 bytes of pixels, 192
    // at size 48.
    for (int y = 0; y < size; ++y)
      std::copy_n(pixels + static_cast<ptrdiff_t>(y) * stride, size * 4,
                  icon.rgba.begin() + static_cast<ptrdiff_t>(y) * size * 4);
    return icon;
  }
  return std::nullopt;
}

AppContext build_app_context() {
  AppContext context;
  context.package = {std::string(PRODUCT_NAME), std::string(APP_VERSION), std::string(APP_DESCRIPTION), ""};
  context.identifier = std::string(APP_IDENTIFIER);
  WindowRecord main;
  main.label = std::string(MAIN_WINDOW_LABEL);
  main.page = "index.html";
  main.title = std::string(MAIN_WINDOW_TITLE);
  main.size = MAIN_WINDOW_SIZE;
  main.min_size = MAIN_WINDOW_MIN_SIZE;
  context.windows.push_back(std::move(main));
  context.permissions = page_permissions();
  context.page_files = embedded_page_files();
  context.icon = load_window_icon(context.page_files, icon_size(LINUX_ICON_METRIC));
  return context;
}

}  // namespace kivo::shell
