#pragma once
// One open socket shared by several users, each of which sees a transport of
// its own (a channel). The tool that services many devices at once runs one
// request engine per device; each engine talks through the channel of its
// device, and all of them share the one bound local port.
//
//  - A channel's open() remembers its destination and opens the shared
//    socket if it is not open yet; its close() closes only the channel. The
//    shared socket stays open until close_socket(), so an engine that closes
//    and reopens its socket before every request never disturbs the others.
//  - A channel sends through the shared socket's send_to() to its own
//    destination.
//  - Every datagram received goes to the channel of the device whose MAC it
//    carries (bytes 5 to 10 of the frame); what no device channel claims
//    (search replies, datagrams shorter than a MAC, receive errors) goes to
//    the default channel. A closed channel drops what it gets, as a closed
//    socket would.

#include <map>
#include <memory>
#include <string>

#include "protocol/datagram_transport.h"
#include "protocol/frame.h"

namespace tvk {

class DatagramMux {
 public:
  class Channel final : public DatagramTransport {
   public:
    explicit Channel(DatagramMux& mux) : mux_(mux) {}

    bool open(const Destination& destination, std::string& error) override;
    void close() override { open_ = false; }
    bool is_open() const override { return open_ && mux_.socket_.is_open(); }
    void send(std::span<const std::uint8_t> datagram) override { send_to(destination_, datagram); }
    void send_to(const Destination& destination, std::span<const std::uint8_t> datagram) override;
    void set_receive_handler(ReceiveHandler handler) override { handler_ = std::move(handler); }
    Arrival current_arrival() const override { return mux_.socket_.current_arrival(); }

    const Destination& destination() const { return destination_; }
    // Datagrams that reached this channel while it was closed.
    int dropped_while_closed() const { return dropped_while_closed_; }

   private:
    friend class DatagramMux;
    void receive(const std::uint8_t* bytes, int length);

    DatagramMux& mux_;
    Destination destination_;
    ReceiveHandler handler_;
    bool open_ = false;
    int dropped_while_closed_ = 0;
  };

  explicit DatagramMux(DatagramTransport& socket);
  ~DatagramMux();
  DatagramMux(const DatagramMux&) = delete;
  DatagramMux& operator=(const DatagramMux&) = delete;

  // The channel of everything no device claims: the search.
  Channel& default_channel() { return default_; }
  // The channel of one device, made on first use; it claims the datagrams
  // that carry this MAC from then on.
  Channel& device_channel(const Mac& mac);
  // Removes the channel of a device: its datagrams go to the default
  // channel again. Its user must be gone.
  void release_device_channel(const Mac& mac) { devices_.erase(mac); }
  // Whether a device channel exists for this MAC.
  bool has_device_channel(const Mac& mac) const { return devices_.count(mac) != 0; }

  // Closes the shared socket (and with it every channel).
  void close_socket() { socket_.close(); }
  bool socket_open() const { return socket_.is_open(); }

 private:
  void route(const std::uint8_t* bytes, int length);

  DatagramTransport& socket_;
  Channel default_{*this};
  std::map<Mac, std::unique_ptr<Channel>> devices_;
};

}  // namespace tvk
