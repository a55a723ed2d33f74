#pragma once

#include <httplib.h>

namespace vk::test {

// Stops an httplib server without waiting for its idle connections: the library's stop()
// closes only the listening socket, and a worker that waits for a request on an accepted
// connection the client keeps open holds the stop for its keep-alive time (5 s).
// Shuts down every accepted connection of `port` so those workers end at once.
void stopServerAndConnections(httplib::Server &server, int port);

} // namespace vk::test
