// Default sanitizer options for every test binary, so that a plain `ctest` run
// behaves like CI. Unused in builds without sanitizers.
extern "C" {

__attribute__((used)) const char* __lsan_default_options() {
    return "suppressions=" NORVALY_SANITIZER_SUPP;
}

__attribute__((used)) const char* __ubsan_default_options() {
    return "print_stacktrace=1";
}

}  // extern "C"
