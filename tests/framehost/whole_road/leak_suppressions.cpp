// The whole road's known leak (see whole_road_leaks.supp) is suppressed in this executable only:
// the sanitizer runtime asks the executable for its default options (hence visible).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
    return "print_suppressions=0:suppressions=" XT_WHOLE_ROAD_LEAKS;
}
