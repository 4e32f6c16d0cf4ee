// The interface list on Windows: GetAdaptersAddresses(), the IPv4 unicast
// addresses of every adapter, the netmask from the prefix length.
#include "platform/network_interfaces.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

namespace tvk::platform {

namespace {

// Prefix length to a mask in host order: 24 gives ~(2^8 - 1) = 0xFFFFFF00. Lengths 0 and 32 or
// more are handled first, since shifting a 32-bit value by 32 is undefined.
std::uint32_t netmask_of(unsigned prefix_length) {
  if (prefix_length == 0) return 0;
  if (prefix_length >= 32) return 0xFFFFFFFFu;
  return ~((1u << (32 - prefix_length)) - 1u);
}

}  // namespace

std::vector<InterfaceAddress> interface_addresses() {
  std::vector<InterfaceAddress> found;
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // Starts at 16 KiB; on ERROR_BUFFER_OVERFLOW the call writes the size it needs into size, so the
  // next try resizes to that.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the two calls: a few tries.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = ::GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // Any other error, or an overflow still left after three tries, gives an empty list.
  if (result != NO_ERROR) return found;
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) continue;
      InterfaceAddress a;
      a.index = static_cast<int>(adapter->IfIndex);
      // AdapterName is used, not FriendlyName; a null one becomes empty.
      a.name = adapter->AdapterName != nullptr ? adapter->AdapterName : "";
      a.address = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
      a.netmask = netmask_of(unicast->OnLinkPrefixLength);
      a.up = adapter->OperStatus == IfOperStatusUp;
      // Both flags come from the one operational status, and every adapter that is not loopback is
      // taken as broadcast-capable.
      a.running = a.up;
      a.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
      a.broadcast = !a.loopback;
      found.push_back(std::move(a));
    }
  }
  return found;
}

std::string interface_name_of(int index) {
  if (index <= 0) return {};
  // Builds the whole list again for each lookup and returns the name of the first IPv4 address on
  // that adapter; an adapter without one is not found.
  for (const InterfaceAddress& a : interface_addresses())
    if (a.index == index) return a.name;
  return {};
}

}  // namespace tvk::platform
