// Plain functions over counted or terminated byte strings: bounded copies that always
// terminate, comparisons and searches with explicit lengths, and a field splitter with quoting.
//
// Every function that takes a length reads at most that many bytes, so callers may hand in
// attribute values and line fields that are not terminated. Outputs are (pointer, capacity in
// bytes); a terminated output holds at most capacity - 1 characters. Nothing here allocates.
#pragma once

// Copying.

// Copies min(n, cap - 1) bytes (embedded NULs included) and terminates; returns the count
// copied. A capacity of 0 writes nothing and returns 0.
unsigned zv_string_copy(char* dst, unsigned cap, const char* src, unsigned n);
unsigned zv_string_copy(char* dst, unsigned cap, const char* src);
unsigned long zv_string_length(const char* text);
// As zv_string_copy after dropping leading and trailing blanks (' ' only).
unsigned zv_string_copy_trim_whitespace(char* dst, unsigned cap, const char* src, unsigned n);
unsigned zv_string_copy_trim_whitespace(char* dst, unsigned cap, const char* src);
// Copies until delim, a NUL or cap - 1 bytes and terminates; returns the count copied.
unsigned long zv_string_copy_until(char* out, unsigned long cap, const char* in, char delim);
// Copies the terminated input replacing every `from` by `to`; returns the count copied.
unsigned zv_string_replace(char* out, unsigned cap, const char* in, char from, char to);

// Comparing: -1 or 1 at the first differing byte (compared as the platform's signed char),
// 0 when both reach a NUL at the same place, otherwise aLen - bLen.

int zv_string_compare_case_sensitive(const char* a, unsigned long aLen, const char* b,
                                     unsigned long bLen);
int zv_string_compare_case_sensitive(const char* a, unsigned long aLen, const char* b);
int zv_string_compare_case_sensitive(const char* a, const char* b);
int zv_string_compare_case_insensitive(const char* a, unsigned long aLen, const char* b,
                                       unsigned long bLen);
int zv_string_compare_case_insensitive(const char* a, unsigned long aLen, const char* b);
int zv_string_compare_case_insensitive(const char* a, const char* b);

// Searching: the first place in hay[0 .. hayLen) where needle starts, or null.

const char* zv_string_find(const char* hay, unsigned long hayLen, const char* needle,
                           unsigned long needleLen, bool caseSensitive);
char* zv_string_find(char* hay, unsigned long hayLen, const char* needle, unsigned long needleLen,
                     bool caseSensitive);
const char* zv_string_find(const char* hay, unsigned long hayLen, const char* needle);
char* zv_string_find(char* hay, unsigned long hayLen, const char* needle);
const char* zv_string_find(const char* hay, const char* needle);
char* zv_string_find(char* hay, const char* needle);
const char* zv_string_find_insensitive(const char* hay, unsigned long hayLen, const char* needle);
char* zv_string_find_insensitive(char* hay, unsigned long hayLen, const char* needle);
const char* zv_string_find_insensitive(const char* hay, const char* needle);
char* zv_string_find_insensitive(char* hay, const char* needle);
// True when the list, or the text after any separator in it, begins with token (ignoring case).
bool zv_string_find_insensitive_from_token(const char* list, const char* token, char separator);
// The text after the last delim, or the whole text when there is none.
const char* zv_string_split_last(const char* str, char delim);

bool zv_string_is_whitespace(const char* text, unsigned long len);
bool zv_character_is_whitespace(char c);

// Splitting.

// Receives one field: not terminated; quoted when it stood between double quotes; more is false
// for the last field of the text.
typedef void (*ZvStringSeparateCallback)(void* user, const char* field, unsigned fieldLen,
                                         bool quoted, bool more);
// Splits text at separator, honouring double-quoted fields (no escape inside quotes). With
// emptyFields, two separators in a row give an empty field; otherwise they count as one.
void zv_string_separate(const char* text, unsigned len, ZvStringSeparateCallback callback,
                        void* user, char separator, bool emptyFields);

typedef void (*ZvStringFilterCallback)(void* user, const char* run, unsigned runLen);
// Each marker toggles between outside and inside; non-empty runs go to the matching callback
// (null skips them). An inside run without its closing marker is dropped.
void zv_string_filter(const char* text, unsigned len, char marker, ZvStringFilterCallback outside,
                      ZvStringFilterCallback inside, void* user);
