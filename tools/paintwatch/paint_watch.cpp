// Watches the window of a process under X and prints, in milliseconds since a start
// instant, when the window was first mapped and when it first showed more than a
// handful of colours (the page's first real paint), together with the colours the
// centre of the window showed until then, in order:
//   kivo-paint-watch PID START_NS [TIMEOUT_S [FIRST_FRAME.ppm]]
//   -> mapped_ms=312 painted_ms=655 centre=0,0,0>20,15,12>37,27,22
// With a file name, the first painted frame is written there as a binary PPM picture.
// START_NS is the start instant as nanoseconds of the real-time clock (date +%s%N).
// The window is found by _NET_WM_PID among the viewable windows; its content is read
// again on every damage report (and every 50 ms in case a report is missed).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kPaintedColours = 8;  // a plain background, a fill: not yet the page

std::int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

long window_pid(Display* display, Window window, Atom pid_atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &rest, &data) ==
          Success &&
      data && format == 32 && count == 1)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

// The viewable window of `pid` larger than a leader window, searched two levels deep
// (a window manager puts the client into a frame of its own).
Window find_window(Display* display, Window parent, long pid, Atom pid_atom, int depth) {
  Window root_return = 0, parent_return = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    if (attributes.width > 50 && attributes.height > 50 && window_pid(display, children[i], pid_atom) == pid)
      found = children[i];
    else if (depth > 0)
      found = find_window(display, children[i], pid, pid_atom, depth - 1);
  }
  if (children) XFree(children);
  return found;
}

struct Picture {
  bool read = false;
  int colours = 0;
  unsigned long centre = 0;
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // kept only when asked for
};

// Distinct colours of the window (every second pixel of every second row), counted up
// to one more than the painted threshold.
Picture look_at(Display* display, Window window, bool keep) {
  Picture picture;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return picture;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return picture;
  picture.read = true;
  picture.centre = XGetPixel(image, attributes.width / 2, attributes.height / 2);
  if (keep) {
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.rgb.reserve(static_cast<size_t>(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) {
        unsigned long pixel = XGetPixel(image, x, y);
        picture.rgb.push_back(static_cast<unsigned char>((pixel >> 16) & 0xff));
        picture.rgb.push_back(static_cast<unsigned char>((pixel >> 8) & 0xff));
        picture.rgb.push_back(static_cast<unsigned char>(pixel & 0xff));
      }
  }
  std::vector<unsigned long> seen;
  for (int y = 0; y < attributes.height && static_cast<int>(seen.size()) <= kPaintedColours; y += 2) {
    for (int x = 0; x < attributes.width; x += 2) {
      unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
      bool known = false;
      for (unsigned long s : seen) known = known || s == pixel;
      if (!known) {
        seen.push_back(pixel);
        if (static_cast<int>(seen.size()) > kPaintedColours) break;
      }
    }
  }
  picture.colours = static_cast<int>(seen.size());
  XDestroyImage(image);
  return picture;
}

void write_ppm(const char* path, const Picture& picture) {
  FILE* out = std::fopen(path, "wb");
  if (!out) return;
  std::fprintf(out, "P6\n%d %d\n255\n", picture.width, picture.height);
  std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), out);
  std::fclose(out);
}

std::string ms_since(std::int64_t start, std::int64_t at) {
  return at ? std::to_string((at - start) / 1'000'000) : "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kivo-paint-watch PID START_NS [TIMEOUT_S [FIRST_FRAME.ppm]]\n");
    return 2;
  }
  const long pid = std::atol(argv[1]);
  const std::int64_t start = std::atoll(argv[2]);
  const char* shot_path = argc > 4 ? argv[4] : nullptr;
  const std::int64_t deadline = now_ns() + (argc > 3 ? std::atoll(argv[3]) : 30) * 1'000'000'000LL;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "kivo-paint-watch: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  int damage_event = 0, damage_error = 0;
  const bool have_damage = XDamageQueryExtension(display, &damage_event, &damage_error);
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);

  Window window = 0;
  std::int64_t mapped = 0, painted = 0, last_look = 0;
  std::string centres;
  unsigned long last_centre = ~0UL;
  Damage damage = 0;
  while (!painted && now_ns() < deadline) {
    if (!window) {
      window = find_window(display, DefaultRootWindow(display), pid, pid_atom, 2);
      if (!window) {
        poll(nullptr, 0, 3);
        continue;
      }
      mapped = now_ns();
      if (have_damage) damage = XDamageCreate(display, window, XDamageReportNonEmpty);
      XFlush(display);
    }
    bool look = now_ns() - last_look > 50'000'000;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    if (!XPending(display)) poll(&fd, 1, 10);
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (have_damage && event.type == damage_event + XDamageNotify) look = true;
    }
    if (!look) continue;
    if (damage) XDamageSubtract(display, damage, None, None);
    last_look = now_ns();
    Picture picture = look_at(display, window, shot_path != nullptr);
    if (!picture.read) continue;
    if (picture.centre != last_centre) {
      last_centre = picture.centre;
      XColor colour{};
      colour.pixel = picture.centre;
      XQueryColor(display, DefaultColormap(display, DefaultScreen(display)), &colour);
      centres += (centres.empty() ? "" : ">") + std::to_string(colour.red >> 8) + "," +
                 std::to_string(colour.green >> 8) + "," + std::to_string(colour.blue >> 8);
    }
    if (picture.colours > kPaintedColours) {
      painted = last_look;
      if (shot_path) write_ppm(shot_path, picture);
    }
  }
  std::printf("mapped_ms=%s painted_ms=%s centre=%s\n", ms_since(start, mapped).c_str(),
              ms_since(start, painted).c_str(), centres.empty() ? "?" : centres.c_str());
  XCloseDisplay(display);
  return painted ? 0 : 1;
}
