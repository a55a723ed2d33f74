#include "tests/fakes/server_stop.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace vk::test {

namespace {

// The accepted sockets are the ones whose own end is the server's port; the listening
// socket is already closed and the clients' ends have other local ports.
void shutDownAcceptedConnections(int port)
{
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    const int own = dirfd(fds);
    while (const dirent *entry = readdir(fds)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        sockaddr_storage local{};
        socklen_t length = sizeof(local);
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&local), &length) != 0)
            continue;
        int localPort = -1;
        if (local.ss_family == AF_INET)
            localPort = ntohs(reinterpret_cast<const sockaddr_in *>(&local)->sin_port);
        else if (local.ss_family == AF_INET6)
            localPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&local)->sin6_port);
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof(peer);
        if (localPort == port
            && getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0)
            shutdown(static_cast<int>(fd), SHUT_RDWR);
    }
    closedir(fds);
}

} // namespace

void stopServerAndConnections(httplib::Server &server, int port)
{
    server.stop();
    if (port > 0)
        shutDownAcceptedConnections(port);
}

} // namespace vk::test
