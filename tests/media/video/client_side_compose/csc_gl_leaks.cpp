// Mesa's driver and its LLVM back end keep allocations for the life of the process once a
// context has existed; they are not the compositor's leaks.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\nleak:libLLVM\nleak:libGLX_mesa.so\n";
}
