// A server that is the only one on its port.
#pragma once

#include <httplib.h>

namespace stand_in {

// Address reuse only, so that a restart binds at once over connections still
// closing; not the HTTP library's default port sharing, under which a second
// server on a busy port listens too and takes a share of the requests,
// instead of failing to listen.
void listen_alone(httplib::Server& server);

}  // namespace stand_in
