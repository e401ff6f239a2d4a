// The account and ban stores the options ask for: PostgreSQL when given a connection string,
// else the SQLite file. The bans always sit beside the accounts, so that servers sharing
// accounts share bans too.
#pragma once

#include "logic/accounts/AccountStore.h"
#include "logic/moderation/BanStore.h"
#include "shell/config/ServerOptions.h"

#include <memory>

namespace server {

// Throws StoreError when the store cannot be opened or the password file read.
std::unique_ptr<AccountStore> openAccountStore(const ServerOptions& options);
std::unique_ptr<BanStore> openBanStore(const ServerOptions& options);

} // namespace server
