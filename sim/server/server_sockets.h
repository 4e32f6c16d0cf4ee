#pragma once
// What the device servers share about their sockets: binding one, draining
// it, addresses in Qt's form, and how a request is logged.

#include <QHostAddress>
#include <QUdpSocket>
#include <cstdint>
#include <functional>
#include <string>

#include "sim/device_state.h"
#include "sim/text_fields.h"

namespace tvk::sim {

// The request faults draw from their own sequence: the seed with this mask.
inline constexpr std::uint32_t kRequestSeedMask = 0x5EED;

QHostAddress to_qt(const Ipv4& address);

// Binds socket to address:port for this server alone; false with the reason.
bool bind_server_socket(QUdpSocket& socket, const Ipv4& address, std::uint16_t port,
                        std::string& error);

// Reads every datagram waiting on the socket.
using DatagramSink = std::function<void(Bytes datagram, const QHostAddress& from, quint16 from_port)>;
void drain_datagrams(QUdpSocket& socket, const DatagramSink& sink);

// "127.0.0.1:50124"
std::string endpoint_text(const QHostAddress& address, quint16 port);

// "rx 127.0.0.1:50124 > 127.0.1.1:50123 13 bytes cmd 6 to 02:00:00:00:00:01"
std::string request_log_prefix(const Bytes& request, const QHostAddress& from, quint16 from_port,
                               const QUdpSocket& arrival);

}  // namespace tvk::sim
