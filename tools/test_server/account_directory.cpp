#include "tools/test_server/account_directory.h"

#include "common/text_utils/zv_string.h"
#include "tools/test_server/server_text.h"

#include <cctype>

namespace ZvTestServer {

using ZvManagementClientMessages::DirectoryServiceRecord;

std::vector<DirectoryPage> searchAccounts(const std::vector<std::string>& accounts,
                                          const std::string& term)
{
    DirectoryPage page;
    page.m_sessionComplete = true;
    const std::string wanted = lowerCase(term);
    for (const std::string& account : accounts) {
        const std::string jid = account + "@" + TestConferencingServer::domain();
        if (wanted.empty() || lowerCase(jid).find(wanted) == std::string::npos)
            continue;
        DirectoryServiceRecord record = DirectoryServiceRecord();
        zv_string_copy(record.m_name, sizeof(record.m_name), account.c_str());
        zv_string_copy(record.m_displayName, sizeof(record.m_displayName), account.c_str());
        zv_string_copy(record.m_jid, sizeof(record.m_jid), jid.c_str());
        const std::string key = "account:" + account;
        zv_string_copy(record.m_key, sizeof(record.m_key), key.c_str());
        record.m_dirType = ZvManagementClientMessages::DIRECTORY_TYPE_ORVIK;
        page.m_records.push_back(record);
    }
    return {page};
}

std::string accountDisplayName(const std::string& jid)
{
    std::string account = jid.substr(0, jid.find_first_of("@/"));
    if (account.empty())
        return std::string();
    if (account == "user")
        return "Test User";
    account[0] = char(std::toupper(static_cast<unsigned char>(account[0])));
    return account + " User";
}

} // namespace ZvTestServer
