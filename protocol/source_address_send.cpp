/*
 * On Linux, sends one UDP datagram to an IPv4 address and port with a single sendmsg call,
 * attaching an IP_PKTINFO control message only when a source address or interface index is asked
 * for; on other platforms the function does nothing.
 */
#include "protocol/source_address_send.h"

#ifdef __linux__
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#endif

namespace tvk {

#ifdef __linux__

void send_from_source(int socket, std::uint32_t to, std::uint16_t port, std::uint32_t from,
                      int interface_index, std::span<const std::uint8_t> datagram) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = htonl(to);
  iovec part{const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
  msghdr message{};
  message.msg_name = &target;
  message.msg_namelen = sizeof target;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // The buffer is aligned for cmsghdr and sized with CMSG_SPACE, so CMSG_FIRSTHDR finds room for
  // exactly one in_pktinfo.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  // With both values zero no control data is attached and the send behaves like a plain sendto.
  if (from != 0 || interface_index != 0) {
    in_pktinfo info{};
    info.ipi_ifindex = interface_index;
    info.ipi_spec_dst.s_addr = htonl(from);
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof info);
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
  }
  // Only EINTR is retried; any other failure drops the datagram without a report.
  while (::sendmsg(socket, &message, 0) < 0 && errno == EINTR) {
  }
}

#else

void send_from_source(int, std::uint32_t, std::uint16_t, std::uint32_t, int, std::span<const std::uint8_t>) {}

#endif

}  // namespace tvk
