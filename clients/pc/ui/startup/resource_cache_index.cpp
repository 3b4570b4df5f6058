#include "clients/pc/ui/startup/resource_cache_index.h"

#include "common/text_utils/text_writer.h"
#include "common/xml/xml_parser.h"
#include "common/xml/xml_parser_client.h"
#include "common/zv_random/zv_guid.h"

#include <cstring>

namespace PcClient {
namespace Ui {

namespace {

const char kIndexOpening[] = "<?xml version='1.0'?><resourceCache>";
const char kIndexClosing[] = "</resourceCache>";
// No URL the cache fetches comes near this; a longer line is not an entry of ours.
const size_t kIndexLineLimit = 64 * 1024;

// The entries of one line; kept only when the whole line parses.
class IndexLineReader : public Xml::XmlParserClient
{
public:
    void elementStart(const char* nameSpace, unsigned long, const char* name, unsigned long,
                      const ElementAttribute* attributes, unsigned int count) override
    {
        if (nameSpace || std::strcmp(name, "file") != 0)
            return;
        const char* url = nullptr;
        const char* file = nullptr;
        unsigned long fileLength = 0;
        for (unsigned int i = 0; i < count; ++i) {
            if (attributes[i].m_namespace)
                continue;
            if (std::strcmp(attributes[i].m_name, "uri") == 0)
                url = attributes[i].m_value;
            else if (std::strcmp(attributes[i].m_name, "file") == 0) {
                file = attributes[i].m_value;
                fileLength = attributes[i].m_valueLength;
            }
        }
        // Only a GUID text names a file of ours: nothing else can reach outside the folder.
        ZvGuid guid;
        if (!url || !file || fileLength != ZV_GUID_STRING_LENGTH ||
            !zv_guid_from_string(&guid, file, unsigned(fileLength)))
            return;
        m_entries.push_back(ResourceCacheIndexEntry{url, file});
    }
    void payloadComplete() override {}
    void payloadAborted() override {}

    std::vector<ResourceCacheIndexEntry> m_entries;
};

bool readIndexLine(Xml::XmlParser* parser, const char* line, size_t length,
                   std::vector<ResourceCacheIndexEntry>* entries)
{
    IndexLineReader reader;
    parser->reset();
    parser->setClient(&reader);
    const bool good =
        parser->parse(kIndexOpening, sizeof(kIndexOpening) - 1, false, nullptr, nullptr) &&
        parser->parse(line, length, false, nullptr, nullptr) &&
        parser->parse(kIndexClosing, sizeof(kIndexClosing) - 1, true, nullptr, nullptr);
    parser->setClient(nullptr);
    if (!good)
        return false;
    entries->insert(entries->end(), reader.m_entries.begin(), reader.m_entries.end());
    return true;
}

} // namespace

std::string resourceCacheIndexLine(const std::string& url, const std::string& file)
{
    StringTextWriter writer;
    writer.stringCopyTerminated("<file uri=\"");
    writer.writeAsEscapedXml(url.data(), url.size());
    writer.stringCopyTerminated("\" file=\"");
    writer.writeAsEscapedXml(file.data(), file.size());
    writer.stringCopyTerminated("\"/>\n");
    return writer.text();
}

std::vector<ResourceCacheIndexEntry> readResourceCacheIndex(const char* data, size_t size)
{
    std::vector<ResourceCacheIndexEntry> entries;
    Xml::XmlParser parser;
    size_t start = 0;
    while (start < size) {
        const void* end = std::memchr(data + start, '\n', size - start);
        const size_t stop = end ? size_t(static_cast<const char*>(end) - data) : size;
        const size_t length = stop - start;
        if (length > 0 && length <= kIndexLineLimit)
            readIndexLine(&parser, data + start, length, &entries);
        start = stop + 1;
    }
    return entries;
}

} // namespace Ui
} // namespace PcClient
