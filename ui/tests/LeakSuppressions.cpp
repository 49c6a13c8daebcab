// fontconfig keeps a few allocations of its own until the process ends; Qt loads it for fonts.
// LeakSanitizer asks this hook for suppressions before it reports.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
