// The media engine's optional tuning and debugging switches, and where its trace and dump files
// go.
//
// 1. At start-up the application sets the media debug directory (with a trailing separator) and
//    the company name. Both must be set before the first configuration query: that query fixes
//    the configuration file's path (directory + company name + "config.txt") and the trace-file
//    prefix (directory + "zv_trace_" + the local time in letters, digits and underscores + "_").
// 2. Queries from any thread read the file from its start each time. Lines starting with "#"
//    are comments; a line sets a parameter when the parameter's name occurs anywhere in it and a
//    "=" follows; the value runs from after the "=" and its spaces to the end of the line. The
//    first matching line wins. A missing file or parameter is "not found".
#pragma once

#include <cstdio>

void media_set_debug_file_path(const char* path);
void media_set_company_name(const char* name);
// The debug directory followed by file_name.
void media_get_debug_file_path(char* out, int size, const char* file_name);
void media_get_company_name(char* out, int size);

// Copies at most size - 1 characters of the value. When not found, value becomes empty.
bool zv_configfile_get_string_parameter(const char* name, char* value, int size);
// atoi of at most 15 characters; *value unchanged when not found.
bool zv_configfile_get_int_parameter(const char* name, int* value);
// "true", "on", "1", "yes" and "false", "off", "0", "no"; any other value counts as not found
// and leaves *value unchanged.
bool zv_configfile_get_bool_parameter(const char* name, bool* value);
// When the boolean parameter name is true: writes the trace-file prefix followed by name and
// returns its length; otherwise 0 and nothing written.
unsigned zv_configfile_get_file_prefix(const char* name, char* path, unsigned size);
// When the boolean parameter name is true: opens the trace file prefix + name for writing (the
// caller closes it); otherwise null.
FILE* zv_configfile_debug_open(const char* name);
