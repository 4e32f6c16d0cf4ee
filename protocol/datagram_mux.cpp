/*
 * Shares one DatagramTransport among channels: the constructor takes over its receive handler, and
 * route() passes each datagram to the channel for the MAC its frame carries, or else to the
 * default channel. A closed channel counts and drops what reaches it, and the destructor clears
 * the handler.
 */
#include "protocol/datagram_mux.h"

#include <algorithm>

namespace tvk {

bool DatagramMux::Channel::open(const Destination& destination, std::string& error) {
  // The first channel to open opens the socket; later ones share it, whatever their destination.
  if (!mux_.socket_.is_open() && !mux_.socket_.open(destination, error)) {
    open_ = false;
    return false;
  }
  destination_ = destination;
  open_ = true;
  return true;
}

void DatagramMux::Channel::send_to(const Destination& destination,
                                   std::span<const std::uint8_t> datagram) {
  // As on a closed socket, nothing leaves.
  if (!is_open()) return;
  mux_.socket_.send_to(destination, datagram);
}

void DatagramMux::Channel::receive(const std::uint8_t* bytes, int length) {
  if (!open_) {
    ++dropped_while_closed_;
    return;
  }
  if (handler_) handler_(bytes, length);
}

DatagramMux::DatagramMux(DatagramTransport& socket) : socket_(socket) {
  socket_.set_receive_handler([this](const std::uint8_t* bytes, int length) { route(bytes, length); });
}

DatagramMux::~DatagramMux() { socket_.set_receive_handler(nullptr); }

DatagramMux::Channel& DatagramMux::device_channel(const Mac& mac) {
  auto& channel = devices_[mac];
  if (!channel) channel = std::make_unique<Channel>(*this);
  return *channel;
}

void DatagramMux::route(const std::uint8_t* bytes, int length) {
  // Errors (null bytes, length -1), empty datagrams, or a mux with no device channels go to the
  // default channel.
  if (bytes != nullptr && length > 0 && !devices_.empty()) {
    const auto mac = frame_mac({bytes, static_cast<std::size_t>(length)});
    if (auto it = mac ? devices_.find(*mac) : devices_.end(); it != devices_.end()) {
      it->second->receive(bytes, length);
      return;
    }
  }
  default_.receive(bytes, length);
}

}  // namespace tvk
