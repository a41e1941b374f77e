/*
 * Checks how the application context is built on a thread with a chosen stack size, what it holds,
 * and how the window icon is made. Failures on that thread, whether an exception or a thread that
 * cannot start, come back as error texts in the result. The icon tests encode a picture in memory,
 * put it in a page table and load it back as RGBA pixels.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "page_fixture.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/context_thread.hpp"

namespace kivo::shell {
namespace {

TEST(ContextThread, HasAnEightMebibyteStack) {
  size_t stack = 0;
  // The lambda writes to a local by reference, so the call has to wait for the thread to finish.
  // The size is read inside it because pthread_self() names the calling thread. A failed ASSERT
  // leaves only the lambda; `stack` then stays 0 and the last check fails.
  auto ran = run_on_own_stack(CONTEXT_THREAD_STACK, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(ran);
  EXPECT_GE(stack, size_t{8388608});
}

TEST(ContextThread, FailuresCarryTheirFixedTexts) {
  auto faulty = build_context_on_thread([]() -> AppContext { throw std::runtime_error("boom"); });
  ASSERT_FALSE(faulty);
  EXPECT_EQ(faulty.error(), "the application context failed during its creation: boom");
  // No address space has room for a stack of 2^62 bytes, so creating the thread must fail. The
  // message still says 8MiB, as its text is fixed and does not follow the size asked for.
  auto impossible = run_on_own_stack(size_t{1} << 62, [] {});
  ASSERT_FALSE(impossible);
  EXPECT_TRUE(impossible.error().starts_with("unable to create thread with 8MiB stack: ")) << impossible.error();
}

TEST(AppContext, HoldsTheOneMainWindow) {
  auto context = build_context_on_thread();
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->package.product_name, "kivo-launcher");
  EXPECT_EQ(context->package.version, KIVO_VERSION);
  EXPECT_EQ(context->package.description, "kivo launcher — Minecraft launcher");
  EXPECT_FALSE(context->content_security_policy);
  // Must be an ASSERT: front() on an empty list is undefined, so the test has to stop here.
  ASSERT_EQ(context->windows.size(), 1u);
  const WindowRecord& main = context->windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "kivo launcher");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.size, (Size{1180, 760}));
  EXPECT_EQ(main.min_size, (Size{980, 640}));
  EXPECT_FALSE(main.decorations);
  EXPECT_TRUE(main.resizable && main.visible && main.focus && main.closable);
  EXPECT_FALSE(main.maximized || main.fullscreen || main.transparent || main.always_on_top || main.skip_taskbar);
  EXPECT_EQ(context->permissions.window, "main");
  EXPECT_EQ(context->page_files.size(), embedded_page_files().size());
}

// Encodes a plain square as JPEG. The colour is read as RRGGBBAA, so red is 255, green 128 and
// blue 0; the last byte has no effect without an alpha channel. The bytes are copied into the
// string before the library's buffer is freed.
std::string jpeg_of(int size) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, size, size);
  gdk_pixbuf_fill(pixbuf, 0xff800000);  // orange
  gchar* buffer = nullptr;
  gsize length = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "jpeg", nullptr, nullptr));
  std::string bytes(buffer, length);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

TEST(AppContext, IconComesFromTheLogoPicture) {
  // Zero and negative sizes fall back to 32; a positive one is kept.
  EXPECT_EQ(icon_size(0), 32);
  EXPECT_EQ(icon_size(-5), 32);
  EXPECT_EQ(icon_size(48), 48);
  // The 225 pixel picture has to be scaled down to 32 by 32, giving 32 * 32 * 4 = 4096 bytes. JPEG
  // has no alpha, so each fourth byte must be filled in as 255. The colour limits are loose
  // because JPEG is lossy.
  test::PageTable table(test::PageTable::Files{{"index.html", "<p>"}, {"assets/logo-x.jpg", jpeg_of(225)}});
  auto icon = load_window_icon(table.files(), 32);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32);
  EXPECT_EQ(icon->height, 32);
  ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);
  for (size_t i = 0; i < icon->rgba.size(); i += 4) ASSERT_EQ(icon->rgba[i + 3], 255) << "opaque";
  EXPECT_GT(icon->rgba[0], 200);  // red
  EXPECT_LT(icon->rgba[2], 60);   // little blue
  // No picture, or one that does not decode: no icon, and nothing else fails.
  EXPECT_FALSE(load_window_icon(test::PageTable(test::PageTable::Files{{"index.html", "<p>"}}).files(), 32));
  EXPECT_FALSE(
      load_window_icon(test::PageTable(test::PageTable::Files{{"assets/logo.jpg", "not a jpeg"}}).files(), 32));
}

}  // namespace
}  // namespace kivo::shell
