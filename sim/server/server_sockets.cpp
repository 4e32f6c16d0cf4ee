/*
 * Socket plumbing shared by the device servers. It binds a non-blocking UDP socket and runs a read
 * loop that re-arms an Asio readiness wait and drains every queued datagram into one reused
 * buffer. It also builds the text of a request log line.
 */
#include "sim/server/server_sockets.h"

#include <utility>

#include "protocol/command_codes.h"

namespace tvk::sim {

asio::ip::address_v4 to_asio(const Ipv4& address) { return asio::ip::address_v4(address); }

bool bind_server_socket(asio::ip::udp::socket& socket, const Ipv4& address, std::uint16_t port,
                        std::string& error) {
  std::error_code failure;
  socket.open(asio::ip::udp::v4(), failure);
  // Each step runs only if the previous one succeeded, and the error_code overloads keep failures
  // out of exceptions; the message names address:port and the step's failure.
  if (!failure) socket.bind({to_asio(address), port}, failure);
  // Non-blocking, so drain's last read returns would_block instead of stalling the event loop.
  if (!failure) socket.non_blocking(true, failure);
  if (!failure) return true;
  error = "cannot bind " + ipv4_text(address) + ":" + std::to_string(port) + ": " + failure.message();
  return false;
}

namespace {

// Every waiting datagram, one after the other, into the one buffer.
void drain(asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer, const DatagramSink& sink) {
  for (;;) {
    SocketEndpoint from;
    std::error_code error;
    const std::size_t size =
        socket.receive_from(asio::buffer(buffer.data(), buffer.size()), from, 0, error);
    // The queue is empty: return and let receive_datagrams wait again.
    if (error == asio::error::would_block || error == asio::error::try_again) return;
    if (error == asio::error::bad_descriptor) return;  // closed meanwhile
    if (error) continue;  // e.g. an ICMP error reported on Windows; read on
    // The datagram points into the shared buffer, so its bytes are valid only until the next read
    // overwrites them.
    sink(buffer.data(), size, from);
  }
}

}  // namespace

void receive_datagrams(asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
                       DatagramSink sink) {
  // Waits for readability, not for a datagram, so reading happens synchronously in drain; the
  // socket is captured by reference and must outlive the wait.
  socket.async_wait(asio::socket_base::wait_read,
                    [&socket, buffer, sink = std::move(sink)](const std::error_code& error) mutable {
                      if (error) return;  // closed: the server is going away
                      drain(socket, buffer, sink);
                      receive_datagrams(socket, buffer, std::move(sink));
                    });
}

std::string endpoint_text(const SocketEndpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

std::string request_log_prefix(const std::uint8_t* request, std::size_t size,
                               const SocketEndpoint& from, const asio::ip::udp::socket& arrival) {
  std::error_code ignored;
  std::string line = "rx " + endpoint_text(from) + " > " + endpoint_text(arrival.local_endpoint(ignored)) +
                     " " + std::to_string(size) + " bytes";
  if (size > 4) line += " cmd " + std::to_string(request[4]);
  // Bytes 5 to 10 hold the target MAC and are read only when the datagram has at least 11 bytes
  // and is not a search; e.g. 13 bytes of command 6 gives "... cmd 6 to 02:00:00:00:00:01".
  if (size > 4 && request[4] != cmd::Search && size >= 11) line += " to " + format_mac(request + 5);
  return line;
}

}  // namespace tvk::sim
