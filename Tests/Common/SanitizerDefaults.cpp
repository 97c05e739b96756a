// The address sanitizer's defaults for every test executable (ASAN_OPTIONS in the environment still overrides
// them). Unused in builds without the sanitizer.
//
// intercept_tls_get_addr=0: the leak check at exit walks each thread's dynamic thread-local blocks as the
// sanitizer recorded them through __tls_get_addr. With Debian 12's toolchain and glibc, the blocks it recorded for
// the GL driver's LLVM (loaded at run time, its thread-locals used by shader compiles on the test's thread) can
// be stale, and the leak checker's thread then faults reading them ("Tracer caught signal 11", "LeakSanitizer has
// encountered a fatal error") after every test has passed; which executable meets it moves with code layout
// (seen on a 2D message test under ctest). Without the interception the check keeps the threads' stacks, static
// thread-locals and registers as roots and skips those blocks.
extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options()
{
	return "intercept_tls_get_addr=0";
}
