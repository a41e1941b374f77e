// Linked into every program of a sanitizer build (KIVO_SANITIZE): leaks that
// LeakSanitizer reports inside system libraries, which keep their caches in ways it
// cannot follow, are not ours to mend.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
