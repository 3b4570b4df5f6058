#include "protocols/auth_client/claim_request.h"

#include <cjson/cJSON.h>

#include <cstdlib>

namespace AuthProvider {

ClaimRequest::ClaimRequest() : validity(DEFAULT_VALIDITY) {}

std::string ClaimRequest::toString() const
{
    cJSON* root = cJSON_CreateObject();
    cJSON_AddItemToObject(root, "validity", cJSON_CreateNumber(validity));
    cJSON* array = cJSON_CreateArray();
    cJSON_AddItemToObject(root, "claims", array);
    for (const Claim& claim : claims) {
        cJSON* item = cJSON_CreateObject();
        if (claim.type == CLAIM_TYPE_USER) {
            cJSON_AddItemToObject(item, "type", cJSON_CreateString("user"));
            cJSON_AddItemToObject(item, "userId", cJSON_CreateString(claim.userId.c_str()));
        } else {
            char guid[ZV_GUID_STRING_SIZE];
            zv_guid_to_string(guid, &claim.meetroomId);
            cJSON_AddItemToObject(item, "type", cJSON_CreateString("meetroom"));
            cJSON_AddItemToObject(item, "meetroomId", cJSON_CreateString(guid));
        }
        cJSON_AddItemToArray(array, item);
    }
    std::string text;
    char* printed = cJSON_Print(root);
    if (printed != nullptr) {
        text = printed;
        free(printed);
    }
    cJSON_Delete(root);
    return text;
}

ClaimRequest& ClaimRequest::fromString(const char* json)
{
    validity = DEFAULT_VALIDITY;
    claims.clear();
    cJSON* root = json != nullptr ? cJSON_Parse(json) : nullptr;
    if (root == nullptr) {
        return *this;
    }
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(root, "validity");
    if (cJSON_IsNumber(value)) {
        validity = value->valueint;
    }
    const cJSON* array = cJSON_GetObjectItemCaseSensitive(root, "claims");
    if (!cJSON_IsArray(array)) {
        array = nullptr;
    }
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, array)
    {
        const cJSON* type = cJSON_GetObjectItemCaseSensitive(item, "type");
        if (!cJSON_IsString(type)) {
            continue;
        }
        Claim claim{};
        std::string name = type->valuestring;
        if (name == "user") {
            const cJSON* user = cJSON_GetObjectItemCaseSensitive(item, "userId");
            if (!cJSON_IsString(user)) {
                continue;
            }
            claim.type = CLAIM_TYPE_USER;
            claim.userId = user->valuestring;
        } else if (name == "meetroom") {
            const cJSON* room = cJSON_GetObjectItemCaseSensitive(item, "meetroomId");
            if (!cJSON_IsString(room) ||
                !zv_guid_from_string(&claim.meetroomId, room->valuestring)) {
                continue;
            }
            claim.type = CLAIM_TYPE_MEETROOM;
        } else {
            continue;
        }
        claims.push_back(claim);
    }
    cJSON_Delete(root);
    return *this;
}

} // namespace AuthProvider
