// What the UI shell's tests share beyond their fixtures: the leak checker is told about the
// memory that Qt, the font library and GLib keep for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n"
           "leak:libQt5Gui.so\n"
           "leak:libQt5Widgets.so\n"
           "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n";
}
