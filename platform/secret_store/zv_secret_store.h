// Remembered secrets (sign-in passwords) in the desktop's Secret Service, over libsecret: one
// schema whose items are told apart by two attributes, "service" and "account". The calls are
// synchronous and meant for the UI thread; each says whether an item was there, was not, or
// whether no Secret Service answered (no session bus, or no provider on it).
//
// How to use:
//   1. zv_secret_store_lookup(service, account, &secret) when the secret is needed.
//   2. zv_secret_store_store(...) to remember a secret: an item with the same service and
//      account is replaced, never duplicated.
//   3. zv_secret_store_clear(...) to forget it.
// Items are matched by their two attributes only, so an item made by another tool with the same
// attributes (for example `secret-tool store service orvik account user@example.com`) is found.
#pragma once

#include <stddef.h>

#include <string>

// Constants

enum ZvSecretStoreStatus {
    ZV_SECRET_STORE_STATUS_FOUND = 0,      // an item with these attributes was there
    ZV_SECRET_STORE_STATUS_NOT_FOUND = 1,  // no such item
    ZV_SECRET_STORE_STATUS_NO_SERVICE = 2, // no session bus, no provider, or the provider failed
};

// Functions

// The secret of the item, as stored (bytes, not necessarily terminated); secret is left empty
// unless the answer is FOUND.
ZvSecretStoreStatus zv_secret_store_lookup(const char* service, const char* account,
                                           std::string* secret);

// Stores the secret's length bytes under the two attributes in the default collection, with the
// label keyring managers show. FOUND: an existing item was replaced; NOT_FOUND: a new item was
// made; NO_SERVICE: nothing was stored.
ZvSecretStoreStatus zv_secret_store_store(const char* service, const char* account,
                                          const char* secret, size_t length, const char* label);

// Removes the items with these attributes. FOUND: something was removed.
ZvSecretStoreStatus zv_secret_store_clear(const char* service, const char* account);
