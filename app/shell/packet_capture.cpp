/*
 * Keeps the newest datagrams in a deque with a running payload total; every add and every change
 * of limits calls trim, which drops the oldest until both limits hold.
 */
#include "app/shell/packet_capture.h"

namespace tvk {

void PacketCapture::add(const PacketRecord& packet) {
  packets_.push_back(packet);
  payload_bytes_ += packet.payload.size();
  trim();
}

void PacketCapture::clear() {
  packets_.clear();
  payload_bytes_ = 0;
}

void PacketCapture::set_limits(Limits limits) {
  limits_ = limits;
  trim();
}

void PacketCapture::trim() {
  // The count limit always drops. The payload limit drops only while more than one datagram
  // remains: with a 1000-byte limit, 600 + 600 drops the first, and a single 1500-byte datagram
  // stays. A max_packets of 0 empties the capture. clear() does not reset dropped_.
  while (!packets_.empty() &&
         (packets_.size() > limits_.max_packets ||
          (payload_bytes_ > limits_.max_payload_bytes && packets_.size() > 1))) {
    payload_bytes_ -= packets_.front().payload.size();
    packets_.pop_front();
    ++dropped_;
  }
}

}  // namespace tvk
