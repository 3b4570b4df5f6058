// GLib and GIO keep type data and their worker thread's state for the life of the process, and
// their code is built without frame pointers, so the reports end inside GLib: not our leaks.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n";
}
