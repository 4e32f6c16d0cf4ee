#include "app/cli/device_report.h"

#include "protocol/product_family.h"

namespace tvk {

namespace {

QString family_text(std::uint16_t product_id) {
  switch (family_of(product_id)) {
    case Family::Atmel: return "Atmel";
    case Family::Freescale: return "Freescale";
    case Family::ColdFire: return "ColdFire";
    case Family::None: break;
  }
  return "-";
}

QString port_text(const TTVKDevice& r) {
  if (r.protocol_version < 3) return "?";
  return r.http_port == 65535 ? "80" : QString::number(r.http_port);
}

}  // namespace

QString device_report(const ControlBoard& board, const DeviceTable& table) {
  QString out;
  const auto& items = board.ListBox1.items;
  for (std::size_t i = 0; i < items.size() && i < table.records.size(); ++i) {
    const TTVKDevice& r = table.records[i];
    out += QStringLiteral("%1. %2\n").arg(i + 1).arg(QString::fromStdString(items[i]));
    out += QStringLiteral("   MAC %1  IP %2  netmask %3  gateway %4  HTTP port %5\n")
               .arg(QString::fromStdString(r.mac_text), QString::fromStdString(r.ip_text),
                    QString::fromStdString(r.netmask_text), QString::fromStdString(r.gateway_text),
                    port_text(r));
    out += QStringLiteral("   %1  boot loader %2.%3  firmware %4.%5  TVK v%6  uC %7  product %8\n")
               .arg(r.bootloader_mode ? "boot-loader mode" : "firmware running")
               .arg(r.bl_version_major)
               .arg(r.bl_version_minor)
               .arg(r.fw_version_major)
               .arg(r.fw_version_minor)
               .arg(r.protocol_version)
               .arg(family_text(r.product_id))
               .arg(r.product_id);
    if (!r.arrival_interface.empty())
      out += QStringLiteral("   interface %1\n").arg(QString::fromStdString(r.arrival_interface));
    if (board.ListBox1.has_warning(static_cast<int>(i)))
      for (const std::string& warning : board.ListBox1.warnings[i])
        out += QStringLiteral("   Warning: %1\n").arg(QString::fromStdString(warning));
  }
  return out;
}

}  // namespace tvk
