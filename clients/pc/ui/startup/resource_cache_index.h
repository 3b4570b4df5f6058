// The index of the downloaded-file cache: one line per cached file, each an empty element
//   <file uri="URL" file="GUID"/>
// naming the URL a file was downloaded from and the file's name in the caches folder.
//
// How to use:
// 1. After a download, append resourceCacheIndexLine(url, name) to the index file.
// 2. At start-up, readResourceCacheIndex(contents) gives the entries in file order (a later
//    entry for the same URL replaces an earlier one).
// The reader takes each line on its own: a line that is not a well-formed element, names
// another element or a file name that is not a GUID text is dropped and the next line is read.
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace PcClient {
namespace Ui {

struct ResourceCacheIndexEntry
{
    std::string url;  // UTF-8
    std::string file; // the 36-character GUID text
};

// The index line (with its line feed) for a download; the URL is escaped, never cut.
std::string resourceCacheIndexLine(const std::string& url, const std::string& file);

// The good entries of an index file's contents, in file order.
std::vector<ResourceCacheIndexEntry> readResourceCacheIndex(const char* data, size_t size);

} // namespace Ui
} // namespace PcClient
