// Default sanitizer options compiled into every executable of the checked and
// fuzz builds (a user's ASAN_OPTIONS still override them).
//
// intercept_tls_get_addr=0: with it on, the leak checker of gcc 12's (and
// clang 14's) sanitizer runtime records the thread-local block of every
// library loaded at run time. When such a block starts 16 bytes into a page
// (libLLVM, loaded by Mesa's software renderer, does this for some lengths of
// the paths the process uses) the recorded range is garbage and the leak scan
// at exit dies with a SEGV inside the checker. Without the interception the
// checker still scans the static TLS of every thread, so leaks in the
// runner's own code are reported as before.
//
// detect_stack_use_after_return=0: the collection that allocation calls for
// takes the objects named by the native stack as roots; with this check on,
// locals whose address is taken live in blocks of the sanitizer's heap that
// the scan does not see (it is off by default in gcc 12's runtime; this keeps
// it so whatever the runtime's default).
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0:detect_stack_use_after_return=0";
}
