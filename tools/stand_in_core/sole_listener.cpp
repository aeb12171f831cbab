/*
 * Installs a socket-options hook that sets only SO_REUSEADDR on each server socket.
 */
#include "sole_listener.hpp"

#include <sys/socket.h>

namespace stand_in {

void listen_alone(httplib::Server& server) {
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

}  // namespace stand_in
