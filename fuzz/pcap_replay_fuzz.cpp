// Feeds arbitrary files to the capture reader, as a capture from a site
// would come, and replays whatever it reads: every request of the capture
// is asked twice, and the file's own first bytes once as a request.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/replay/capture_replay.h"
#include "sim/replay/pcap_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tvk::sim;
  const std::span<const std::uint8_t> file(data, size);
  const PcapReadResult capture = read_pcap(file);
  if (!capture.ok()) return 0;
  const std::uint16_t port = capture_device_port(capture.datagrams);
  CaptureReplay replay(capture.datagrams, port);
  for (int round = 0; round < 2; ++round)
    for (const CapturedDatagram& datagram : capture.datagrams)
      if (datagram.packet.destination_port == port) (void)replay.answer(datagram.packet.payload);
  (void)replay.answer(file.first(std::min<std::size_t>(size, 64)));
  (void)replay.device_addresses();
  return 0;
}
