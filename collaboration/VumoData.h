// The remote collaboration module's public face: the class ids, command
// numbers, property ids, result codes and control ids of its users, groups
// and rights, messages, remote client and server and message centre, for
// the host and every other folder that creates its objects, runs its
// commands or drives its windows. Those include this header, never the
// module's inner id files, which keep the one definition of each id.
#pragma once

#include "collaboration/centre/centre_ids.h"
#include "collaboration/client/remote_client_ids.h"
#include "collaboration/messages/message_ids.h"
#include "collaboration/server/remote_server_ids.h"
#include "collaboration/users/remote_user_ids.h"
