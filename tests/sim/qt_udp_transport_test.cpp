// The transport contract on the Qt transport, which the window uses.

#include "protocol/qt/qt_udp_transport.h"

#include <QTest>

#include "tests/sim/udp_transport_contract.h"

namespace tvk::test {
namespace {

struct QtKind {
  using Transport = QtUdpTransport;
  static constexpr bool kReadsArrivalInterface = true;
  static constexpr bool kSendsFromBindAddress = true;
  std::unique_ptr<Transport> make(NetworkEndpoints endpoints) {
    return std::make_unique<QtUdpTransport>(std::move(endpoints));
  }
  void pump() { QTest::qWait(1); }
  static int wanted_receive_buffer() { return QtUdpTransport::kWantedReceiveBufferBytes; }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, UdpTransportContract, QtKind);

}  // namespace tvk::test
