// The transport contract on the Asio transport (Linux and Windows).

#include "protocol/asio/asio_udp_transport.h"

#include "tests/sim/udp_transport_contract.h"

namespace tvk::test {
namespace {

// Adapter that the typed contract suite is instantiated with: it builds each transport on the one
// io_context it owns and lets the suite drive that loop.
struct AsioKind {
  using Transport = AsioUdpTransport;
#ifdef __linux__
  // Both capabilities are declared true only on Linux builds and false on every other platform.
  static constexpr bool kReadsArrivalInterface = true;
  static constexpr bool kSendsFromBindAddress = true;
#else
  static constexpr bool kReadsArrivalInterface = false;
  static constexpr bool kSendsFromBindAddress = false;
#endif
  std::unique_ptr<Transport> make(NetworkEndpoints endpoints) {
    return std::make_unique<AsioUdpTransport>(loop, std::move(endpoints));
  }
  void pump() {
    // restart is needed because an io_context that has once run out of work stays stopped, and
    // run_one_for would then return at once; each pump runs at most one handler, waiting up to 2
    // ms for it.
    loop.restart();
    loop.run_one_for(std::chrono::milliseconds(2));
  }
  static int wanted_receive_buffer() { return AsioUdpTransport::kWantedReceiveBufferBytes; }
  asio::io_context loop;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Asio, UdpTransportContract, AsioKind);

}  // namespace tvk::test
