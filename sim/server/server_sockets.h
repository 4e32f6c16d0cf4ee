#pragma once
// What the device servers share about their sockets: binding one, reading
// every datagram that arrives on it into one buffer, and how a request is
// logged.

#include <asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "sim/device_state.h"
#include "sim/text_fields.h"

namespace tvk::sim {

using SocketEndpoint = asio::ip::udp::endpoint;

// The request faults draw from their own sequence: the seed with this mask.
inline constexpr std::uint32_t kRequestSeedMask = 0x5EED;

asio::ip::address_v4 to_asio(const Ipv4& address);

// Opens socket and binds it to address:port for this server alone, not
// blocking; false with the reason.
bool bind_server_socket(asio::ip::udp::socket& socket, const Ipv4& address, std::uint16_t port,
                        std::string& error);

// From now until the socket closes, hands every datagram that arrives on it
// to sink: whenever it is readable, every waiting datagram in turn, each read
// into buffer (which must outlive the socket's reading and stays the same
// from datagram to datagram, so reading allocates nothing).
using DatagramSink =
    std::function<void(const std::uint8_t* datagram, std::size_t size, const SocketEndpoint& from)>;
void receive_datagrams(asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
                       DatagramSink sink);

// "127.0.0.1:50124"
std::string endpoint_text(const SocketEndpoint& endpoint);

// "rx 127.0.0.1:50124 > 127.0.1.1:50123 13 bytes cmd 6 to 02:00:00:00:00:01"
std::string request_log_prefix(const std::uint8_t* request, std::size_t size,
                               const SocketEndpoint& from, const asio::ip::udp::socket& arrival);

}  // namespace tvk::sim
