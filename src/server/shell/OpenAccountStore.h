// The account store the options ask for: PostgreSQL when given a connection string, else the
// SQLite file.
#pragma once

#include "AccountStore.h"
#include "ServerOptions.h"

#include <memory>

namespace server {

// Throws StoreError when the store cannot be opened or the password file read.
std::unique_ptr<AccountStore> openAccountStore(const ServerOptions& options);

} // namespace server
