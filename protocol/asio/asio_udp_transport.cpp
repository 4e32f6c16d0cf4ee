#include "protocol/asio/asio_udp_transport.h"

#include "protocol/source_address_send.h"

#ifdef _WIN32
#include <winsock2.h>
#include <mswsock.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tvk {

namespace {

// Interfaces come and go (a cable, a VPN); the list is read again when it
// is older than this, but not for every page of a firmware update.
constexpr auto kInterfaceListLifetime = std::chrono::milliseconds(2000);

#ifdef _WIN32
// SIO_UDP_CONNRESET, which not every MinGW header declares.
constexpr DWORD kUdpConnectionReset = _WSAIOW(IOC_VENDOR, 12);
#endif

Ipv4Address bytes_of(const asio::ip::address_v4& address) { return address.to_bytes(); }

std::int64_t unix_time_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

asio::ip::address_v4 parse_address(const std::string& text) {
  std::error_code error;
  const auto address = asio::ip::make_address_v4(text.c_str(), error);
  return error ? asio::ip::address_v4::any() : address;
}

}  // namespace

AsioUdpTransport::AsioUdpTransport(asio::io_context& loop, NetworkEndpoints endpoints)
    : loop_(loop), endpoints_(std::move(endpoints)), socket_(loop) {
  if (!endpoints_.bind_address.empty()) {
    bind_address_ = parse_address(endpoints_.bind_address);
    has_bind_address_ = !bind_address_.is_unspecified();
  }
}

AsioUdpTransport::~AsioUdpTransport() { close(); }

bool AsioUdpTransport::source_from_bind_address() const {
  return source_address_send_supported() && has_bind_address_;
}

bool AsioUdpTransport::sends_on_every_interface() const {
  return !has_bind_address_ && endpoints_.broadcast_address == kLimitedBroadcast;
}

bool AsioUdpTransport::open(const Destination& destination, std::string& error) {
  close();
  using asio::ip::udp;
  std::error_code failure;
  if (source_from_bind_address()) {
    // Sending from the bind address works only if it is one of ours, which
    // a bind to it tells, as it did when the socket itself was bound there.
    udp::socket probe(loop_);
    probe.open(udp::v4(), failure);
    if (!failure) probe.bind(udp::endpoint(bind_address_, 0), failure);
    if (failure) {
      error = "Local address " + endpoints_.bind_address + " cannot be used: " + failure.message();
      return false;
    }
  }
  const Address local =
      has_bind_address_ && !source_from_bind_address() ? bind_address_ : Address::any();
  socket_.open(udp::v4(), failure);
#ifdef _WIN32
  // Without it Windows lets another socket take the port over.
  if (!failure) {
    BOOL exclusive = TRUE;
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  }
#endif
  if (!failure) socket_.bind(udp::endpoint(local, endpoints_.local_port), failure);
#ifdef _WIN32
  if (!failure) {
    // No "connection reset" on the socket after a datagram to a closed port.
    DWORD off = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(socket_.native_handle(), kUdpConnectionReset, &off, sizeof off, nullptr, 0, &returned,
               nullptr, nullptr);
  }
#endif
  if (failure) {
    error = "UDP port " + std::to_string(endpoints_.local_port) +
            " cannot be opened: " + failure.message() + "\r\nIs another program using it?";
    std::error_code ignored;
    socket_.close(ignored);
    return false;
  }
  socket_.set_option(asio::socket_base::broadcast(true), failure);
  socket_.non_blocking(true, failure);
#ifdef __linux__
  const int on = 1;
  ::setsockopt(socket_.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
#endif
  bound_port_ = socket_.local_endpoint(failure).port();
  remote_ = parse_address(destination.broadcast ? endpoints_.broadcast_address : destination.address);
  enlarge_receive_buffer();
  if (destination.broadcast) refresh_interfaces();
  ++generation_;
  wait_readable();
  return true;
}

void AsioUdpTransport::close() {
  if (!socket_.is_open()) return;
  std::error_code ignored;
  socket_.close(ignored);  // the pending wait comes back aborted
  bound_port_ = 0;
  ++generation_;
}

// Asks for a 1 MiB receive queue. When the kernel caps the request (Linux:
// net.core.rmem_max) and we run as root, SO_RCVBUFFORCE goes past the cap.
void AsioUdpTransport::enlarge_receive_buffer() {
  std::error_code ignored;
  socket_.set_option(asio::socket_base::receive_buffer_size(kWantedReceiveBufferBytes), ignored);
  asio::socket_base::receive_buffer_size granted;
  socket_.get_option(granted, ignored);
  receive_buffer_size_ = granted.value();
#ifdef SO_RCVBUFFORCE
  if (receive_buffer_size_ < kWantedReceiveBufferBytes && ::geteuid() == 0) {
    const int wanted = kWantedReceiveBufferBytes;
    if (::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) == 0) {
      socket_.get_option(granted, ignored);
      receive_buffer_size_ = granted.value();
    }
  }
#endif
}

void AsioUdpTransport::refresh_interfaces() {
  if (!sends_on_every_interface()) {
    interfaces_.clear();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (interfaces_valid_ && now - interfaces_read_ < kInterfaceListLifetime) return;
  interfaces_read_ = now;
  interfaces_valid_ = true;
  interfaces_ = list_broadcast_interfaces();
}

void AsioUdpTransport::wait_readable() {
  socket_.async_wait(asio::socket_base::wait_read,
                     [this, generation = generation_](const std::error_code& error) {
                       // Aborted: closed, perhaps destroyed; touch nothing.
                       if (error || generation != generation_) return;
                       drain();
                     });
}

// Reads every waiting datagram. The handler may close (and reopen) the
// socket; the drain then stops, and the new socket has its own wait.
void AsioUdpTransport::drain() {
  const std::uint64_t generation = generation_;
  for (;;) {
    bool would_block = false;
    const int length = receive_one(would_block);
    if (would_block) break;
    deliver(length);
    if (generation != generation_) return;
  }
  wait_readable();
}

// One datagram into the buffer: its length, -1 for a receive error or a
// datagram larger than kReceiveBufferSize.
int AsioUdpTransport::receive_one(bool& would_block) {
#ifdef __linux__
  sockaddr_in from{};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
  iovec part{buffer_.data(), static_cast<std::size_t>(kReceiveBufferSize)};
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n = 0;
  while ((n = ::recvmsg(socket_.native_handle(), &message, MSG_TRUNC)) < 0 && errno == EINTR) {
  }
  if (n < 0) {
    would_block = errno == EAGAIN || errno == EWOULDBLOCK;
    return -1;
  }
  sender_ = Address(ntohl(from.sin_addr.s_addr));
  sender_port_ = ntohs(from.sin_port);
  destination_ = Address::any();
  arrival_index_ = 0;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_PKTINFO) continue;
    in_pktinfo info{};
    std::memcpy(&info, CMSG_DATA(header), sizeof info);
    destination_ = Address(ntohl(info.ipi_addr.s_addr));
    arrival_index_ = info.ipi_ifindex;
  }
  return n > kReceiveBufferSize ? -1 : static_cast<int>(n);
#else
  // Winsock itself: Asio's receive_from reports a datagram larger than the
  // buffer as a success (WSAEMSGSIZE swallowed).
  sockaddr_in from{};
  int from_length = sizeof from;
  const int n = ::recvfrom(socket_.native_handle(), reinterpret_cast<char*>(buffer_.data()),
                           static_cast<int>(buffer_.size()), 0, reinterpret_cast<sockaddr*>(&from),
                           &from_length);
  if (n == SOCKET_ERROR) {
    would_block = ::WSAGetLastError() == WSAEWOULDBLOCK;
    return -1;  // WSAEMSGSIZE: larger than the buffer, discarded whole
  }
  sender_ = Address(ntohl(from.sin_addr.s_addr));
  sender_port_ = ntohs(from.sin_port);
  destination_ = has_bind_address_ ? bind_address_ : Address::any();
  arrival_index_ = 0;
  return n > kReceiveBufferSize ? -1 : n;
#endif
}

void AsioUdpTransport::deliver(int length) {
  if (length >= 0) {
    arrival_.sender_address = sender_.to_string();
    arrival_.interface_name.clear();
    if (arrival_index_ > 0) {
      auto name = interface_names_.find(arrival_index_);
      if (name == interface_names_.end())
        name = interface_names_.emplace(arrival_index_, interface_name_of(arrival_index_)).first;
      arrival_.interface_name = name->second;
      // The device's interface, for its next broadcast.
      device_interfaces_.learn({buffer_.data(), static_cast<std::size_t>(length)}, arrival_index_);
    }
    if (tapping()) {
      record_.direction = PacketRecord::Direction::Received;
      record_.unix_time_us = unix_time_us();
      record_.source = bytes_of(sender_);
      record_.source_port = sender_port_;
      record_.destination = bytes_of(destination_);
      record_.destination_port = bound_port_;
      record_.payload.assign(buffer_.begin(), buffer_.begin() + length);
      tap(record_);
    }
  }
  if (handler_) {
    if (length < 0)
      handler_(nullptr, -1);
    else
      handler_(buffer_.data(), length);
  }
  arrival_.sender_address.clear();
  arrival_.interface_name.clear();
}

void AsioUdpTransport::send(std::span<const std::uint8_t> datagram) {
  send_to_address(remote_, datagram);
}

void AsioUdpTransport::send_to(const Destination& destination, std::span<const std::uint8_t> datagram) {
  send_to_address(
      parse_address(destination.broadcast ? endpoints_.broadcast_address : destination.address),
      datagram);
}

void AsioUdpTransport::send_to_address(const Address& to, std::span<const std::uint8_t> datagram) {
  if (!is_open()) return;  // a closed socket sends nothing
  if (source_from_bind_address()) {
    send_native(to, bind_address_, 0, datagram);
    tap_sent(bind_address_, to, datagram);
    return;
  }
  if (to == Address::broadcast() && !interfaces_.empty()) {
    send_on_interfaces(to, datagram);
    return;
  }
  send_native(to, Address::any(), 0, datagram);
  // Where the socket itself is bound to the bind address, that is the source.
  tap_sent(has_bind_address_ ? bind_address_ : Address::any(), to, datagram);
}

// A request for a device that answered before leaves through the interface
// its answer came in on; everything else (the search) through every one.
void AsioUdpTransport::send_on_interfaces(const Address& to, std::span<const std::uint8_t> datagram) {
  const int only_index = device_interfaces_.only_interface_for(datagram, [&](int index) {
    return std::any_of(interfaces_.begin(), interfaces_.end(),
                       [&](const BroadcastInterface& nic) { return nic.index == index; });
  });
  for (const BroadcastInterface& nic : interfaces_) {
    if (only_index != 0 && nic.index != only_index) continue;
    const Address from(nic.address);
    send_native(to, from, nic.index, datagram);
    tap_sent(from, to, datagram);
  }
}

// One datagram, from the given source address and out of the given
// interface where those are set; like the Qt socket, a datagram the system
// does not take is lost.
void AsioUdpTransport::send_native(const Address& to, const Address& from, int interface_index,
                                   std::span<const std::uint8_t> datagram) {
  if constexpr (source_address_send_supported()) {
    send_from_source(static_cast<int>(socket_.native_handle()), to.to_uint(), endpoints_.device_port,
                     from.to_uint(), interface_index, datagram);
  } else {
    std::error_code ignored;
    socket_.send_to(asio::buffer(datagram.data(), datagram.size()),
                    asio::ip::udp::endpoint(to, endpoints_.device_port), 0, ignored);
  }
}

void AsioUdpTransport::tap_sent(const Address& from, const Address& to,
                                std::span<const std::uint8_t> datagram) {
  if (!tapping()) return;
  record_.direction = PacketRecord::Direction::Sent;
  record_.unix_time_us = unix_time_us();
  record_.source = bytes_of(from);
  record_.source_port = bound_port_;
  record_.destination = bytes_of(to);
  record_.destination_port = endpoints_.device_port;
  record_.payload.assign(datagram.begin(), datagram.end());
  tap(record_);
}

}  // namespace tvk
