/*
 * Turns an inventory CSV into per-device network changes and checks them against the devices a
 * search found. read_csv splits the text into records that keep their starting line.
 * parse_inventory maps the header to columns, and read_row checks each cell through the config
 * form's own validation and rewrites addresses in a uniform form. find_twice then reports repeated
 * MACs and IPs, and any error anywhere empties the rows. plan_inventory compares each row with its
 * found device's current details, keeps the fields that differ, and adds refusals for a missing
 * HTTP port, a strict not-found row, or an address another device keeps.
 */
#include "app/fleet/inventory.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>

#include "app/fleet/device_choice.h"
#include "discovery/device_selection.h"
#include "operations/network_config.h"

namespace tvk {

namespace {

// ---- CSV ----

struct CsvRecord {
  // The 1-based line the record starts on; a quoted cell with line breaks makes the record span
  // further lines.
  int line = 0;
  std::vector<std::string> cells;
};

struct CsvText {
  std::vector<CsvRecord> records;
  // Empty on success; reading stops at the first problem, and parse_inventory then discards the
  // records gathered so far.
  std::string error;  // "line 5: a quoted cell is not closed"
};

// Drops only spaces and tabs; a cell of nothing but those becomes the empty string.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

std::string line_prefix(int line) { return "line " + std::to_string(line) + ": "; }

// RFC 4180 as spreadsheets write it. A cell is quoted when its first
// character (after spaces) is a double quote; inside, "" stands for one
// quote, and commas and line breaks are part of the cell.
CsvText read_csv(std::string_view text) {
  // The byte order mark is skipped only at the very start of the text.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());

  CsvText csv;
  CsvRecord record{1, {}};
  std::string cell;
  bool quoted = false;     // the cell started with a quote
  bool in_quotes = false;  // between its quotes
  int line = 1;
  // Quoted cells keep their spaces as written; unquoted ones are trimmed.
  auto end_cell = [&] {
    record.cells.push_back(quoted ? cell : trimmed(cell));
    cell.clear();
    quoted = false;
  };
  // A record whose cells are all empty, such as a blank line or ",,", is dropped. The next
  // record's line is line + 1 because the caller increments line after this.
  auto end_record = [&] {
    end_cell();
    const bool blank = std::all_of(record.cells.begin(), record.cells.end(),
                                   [](const std::string& c) { return c.empty(); });
    if (!blank) csv.records.push_back(std::move(record));
    record = CsvRecord{line + 1, {}};
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_quotes) {
      // A doubled quote inside quotes is one literal quote, and both characters are consumed.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        in_quotes = false;
      } else {
        // Breaks inside quotes still advance the line count, so later records and errors name
        // their true file line.
        if (c == '\n') ++line;
        cell += c;
      }
      continue;
    }
    if (c == ',') {
      end_cell();
    } else if (c == '\n' || c == '\r') {
      // CR LF counts as a single break; a lone CR also ends a record.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_record();
      ++line;
    } else if (quoted) {
      // Only spaces may follow the closing quote.
      if (c != ' ' && c != '\t') {
        // After the closing quote, quoted stays true until a comma or line end; "a"b fails here.
        csv.error = line_prefix(line) + "text after the closing quote of a cell";
        return csv;
      }
    } else if (c == '"' && trimmed(cell).empty()) {
      cell.clear();
      quoted = true;
      in_quotes = true;
    } else {
      cell += c;
    }
  }
  // The text ended inside quotes; the error names the line where that record started.
  if (in_quotes) {
    csv.error = line_prefix(record.line) + "a quoted cell is not closed";
    return csv;
  }
  // Flushes the last record even without a final line break; a trailing break leaves a blank
  // record, which is dropped.
  end_record();
  return csv;
}

// ---- the columns and their values ----

enum class Column { Mac, Ip, Netmask, Gateway, HttpPort, Dhcp };

// Kept in the same order as Column, so read_row can take a column's name as kColumns[column].
constexpr std::array<std::pair<std::string_view, Column>, 6> kColumns{{
    {"mac", Column::Mac},
    {"ip", Column::Ip},
    {"netmask", Column::Netmask},
    {"gateway", Column::Gateway},
    {"http_port", Column::HttpPort},
    {"dhcp", Column::Dhcp},
}};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Case-insensitive, so a header cell "MAC" or "Ip" matches.
std::optional<Column> column_named(const std::string& name) {
  for (const auto& [text, column] : kColumns)
    if (lower(name) == text) return column;
  return std::nullopt;
}

// Rebuilds an address from its four bytes, so equal addresses compare equal as text.
std::string dotted(const std::array<std::uint8_t, 4>& b) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

// A value as the "config" command checks it: the window's form with this
// one field set and valid values in every other, so the rules and the
// messages are the window's own.
std::optional<std::string> form_problem(Column column, const std::string& value) {
  // Placeholder values that pass validation, so any problem reported comes from the one field
  // replaced below.
  NetConfigForm form;
  form.ip = "10.0.0.1";
  form.netmask = "255.255.255.0";
  form.port = "80";
  form.mac = "00:00:00:00:00:00";
  switch (column) {
    case Column::Ip: form.ip = value; break;
    case Column::Netmask: form.netmask = value; break;
    case Column::Gateway: form.gateway = value; break;
    case Column::HttpPort: form.port = value; break;
    // Mac and Dhcp are checked by read_row before cell_value is reached.
    case Column::Mac:
    case Column::Dhcp: break;
  }
  const std::vector<NetConfigProblem> problems = validate_net_config(form);
  if (problems.empty()) return std::nullopt;
  return problems.front().message;
}

// Case-insensitive; any other word yields nullopt, which read_row reports.
std::optional<bool> on_or_off(const std::string& value) {
  const std::string v = lower(value);
  if (v == "on" || v == "yes" || v == "true" || v == "1") return true;
  if (v == "off" || v == "no" || v == "false" || v == "0") return false;
  return std::nullopt;
}

// The cell's value as the device request carries it; nullopt after adding
// the problem to `errors`.
std::optional<std::string> cell_value(Column column, const std::string& cell, const std::string& where,
                                      std::vector<std::string>& errors) {
  if (const auto problem = form_problem(column, cell)) {
    errors.push_back(where + *problem);
    return std::nullopt;
  }
  // stoul runs only after the form accepted the port, and its output drops any leading zeros.
  if (column == Column::HttpPort) return std::to_string(std::stoul(cell));
  // Ip, netmask and gateway are rewritten from their bytes, the same form address_of gives device
  // values.
  return dotted(dotted_ip_bytes(cell));
}

void read_row(const CsvRecord& record, const std::vector<Column>& columns, Inventory& inventory,
              std::vector<std::string>& errors) {
  const std::string at = line_prefix(record.line);
  // A row with the wrong cell count yields one error, and none of its cells are checked.
  if (record.cells.size() != columns.size()) {
    errors.push_back(at + std::to_string(record.cells.size()) + " cells, the header names " +
                     std::to_string(columns.size()) + " columns");
    return;
  }
  InventoryRow row;
  row.line = record.line;
  bool ok = true;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string& cell = record.cells[i];
    const Column column = columns[i];
    const std::string where = at + std::string(kColumns[static_cast<std::size_t>(column)].first) + ": ";
    // The MAC is checked even when empty, because every row needs one.
    if (column == Column::Mac) {
      const auto mac = parse_mac(cell);
      if (!mac) {
        errors.push_back(where + (cell.empty() ? std::string("the MAC address is missing")
                                               : "'" + cell + "' is not a MAC address"));
        ok = false;
      } else {
        row.mac = *mac;
      }
      continue;
    }
    // The field stays unset in the change, so the plan never touches it.
    if (cell.empty()) continue;  // the device keeps its value
    if (column == Column::Dhcp) {
      row.change.dhcp = on_or_off(cell);
      if (!row.change.dhcp) {
        errors.push_back(where + "'" + cell + "' is neither on nor off");
        ok = false;
      }
      continue;
    }
    const std::optional<std::string> value = cell_value(column, cell, where, errors);
    if (!value) {
      ok = false;
      continue;
    }
    switch (column) {
      case Column::Ip: row.change.ip = value; break;
      case Column::Netmask: row.change.netmask = value; break;
      case Column::Gateway: row.change.gateway = value; break;
      case Column::HttpPort: row.change.http_port = value; break;
      case Column::Mac:
      case Column::Dhcp: break;
    }
  }
  // Every cell is checked, so a row can report several problems; a row with any bad cell is left
  // out.
  if (ok) inventory.rows.push_back(std::move(row));
}

// A MAC or a new IP address that two rows give.
void find_twice(const Inventory& inventory, std::vector<std::string>& errors) {
  std::map<Mac, int> macs;
  std::map<std::string, int> ips;
  for (const InventoryRow& row : inventory.rows) {
    const std::string at = line_prefix(row.line);
    if (const auto [it, added] = macs.emplace(row.mac, row.line); !added)
      errors.push_back(at + "MAC " + format_mac(row.mac) + " twice in the file (also line " +
                       std::to_string(it->second) + ")");
    // Only rows that set an IP are compared; clashes with devices that keep theirs are found by
    // plan_inventory.
    if (!row.change.ip) continue;
    if (const auto [it, added] = ips.emplace(*row.change.ip, row.line); !added)
      errors.push_back(at + "ip " + *row.change.ip + " twice in the file (also line " +
                       std::to_string(it->second) + ")");
  }
}

// ---- the plan ----

std::string on_off(bool on) { return on ? "on" : "off"; }

// The device's address as the request would carry it, for comparing.
std::string address_of(const std::string& text) {
  // Text that is not a dotted address, such as "?", is compared as it stands, trimmed.
  return is_dotted_ip(text) ? dotted(dotted_ip_bytes(text)) : trimmed(text);
}

}  // namespace

InventoryParse parse_inventory(std::string_view text) {
  InventoryParse parse;
  const CsvText csv = read_csv(text);
  // A CSV error is reported alone; no header or row checks run after it.
  if (!csv.error.empty()) {
    parse.errors.push_back(csv.error);
    return parse;
  }
  if (csv.records.empty()) {
    parse.errors.push_back("the file is empty: it needs a header line such as mac,ip");
    return parse;
  }
  // The first non-blank record is the header, even when blank lines come before it.
  const CsvRecord& header = csv.records.front();
  std::vector<Column> columns;
  for (const std::string& name : header.cells) {
    const auto column = column_named(name);
    if (!column) {
      parse.errors.push_back(line_prefix(header.line) + "unknown column '" + name +
                             "' (known: mac, ip, netmask, gateway, http_port, dhcp)");
    } else if (std::find(columns.begin(), columns.end(), *column) != columns.end()) {
      parse.errors.push_back(line_prefix(header.line) + "column '" + name + "' twice");
    } else {
      columns.push_back(*column);
    }
  }
  if (std::find(columns.begin(), columns.end(), Column::Mac) == columns.end())
    parse.errors.push_back(line_prefix(header.line) + "the column 'mac' is missing");
  // With a bad header the columns cannot be trusted, so no rows are read.
  if (!parse.ok()) return parse;

  for (std::size_t r = 1; r < csv.records.size(); ++r)
    read_row(csv.records[r], columns, parse.inventory, parse.errors);
  find_twice(parse.inventory, parse.errors);
  // Any error clears the rows, so a caller cannot act on part of a file.
  if (!parse.ok()) parse.inventory.rows.clear();
  return parse;
}

std::vector<std::string> InventoryPlan::dry_run_lines() const {
  std::vector<std::string> lines;
  // Devices in plan order; each device's changes in the order ip, netmask, gateway, http_port,
  // dhcp.
  for (const DevicePlan& plan : devices)
    for (const FieldChange& c : plan.changes)
      lines.push_back(format_mac(plan.device.mac) + ": " + c.field + " " + c.from + " -> " + c.to);
  return lines;
}

InventoryPlan plan_inventory(const Inventory& inventory, std::span<const TTVKDevice> found, bool strict) {
  InventoryPlan plan;
  // Returns the first found device with this MAC, or null.
  auto find = [&](const Mac& mac) -> const TTVKDevice* {
    const auto it = std::find_if(found.begin(), found.end(), [&](const TTVKDevice& d) { return d.mac == mac; });
    return it == found.end() ? nullptr : &*it;
  };

  for (const InventoryRow& row : inventory.rows) {
    const std::string at = line_prefix(row.line) + format_mac(row.mac) + ": ";
    const TTVKDevice* device = find(row.mac);
    // Always listed as not found; with strict it is also a refusal that stops the whole plan.
    if (!device) {
      plan.not_found.push_back(at + "no such device was found");
      if (strict) plan.refusals.push_back(at + "no such device was found (strict)");
      continue;
    }
    const DeviceDetails now = describe_device(*device);
    DevicePlan p{*device, row.line, {}, {}};
    auto address = [&](const char* field, const std::optional<std::string>& to, const std::string& from,
                       std::optional<std::string>& into) {
      // Skipped when the row leaves the field empty or gives the device's current address. A
      // device without a value shows "(none)" as its old one.
      if (!to || *to == address_of(from)) return;
      into = to;
      p.changes.push_back({field, from.empty() ? "(none)" : from, *to});
    };
    address("ip", row.change.ip, now.ip, p.change.ip);
    address("netmask", row.change.netmask, now.netmask, p.change.netmask);
    address("gateway", row.change.gateway, now.gateway, p.change.gateway);
    if (row.change.http_port && *row.change.http_port != now.port) {
      // A port of "?" means the device has none: the row is refused and appears in neither devices
      // nor unchanged.
      if (now.port == "?") {
        plan.refusals.push_back(at + "http_port: the device (protocol version " +
                                std::to_string(device->protocol_version) + ") has no HTTP port");
        continue;
      }
      p.change.http_port = row.change.http_port;
      p.changes.push_back({"http_port", now.port, *row.change.http_port});
    }
    if (row.change.dhcp && *row.change.dhcp != now.dhcp) {
      p.change.dhcp = row.change.dhcp;
      p.changes.push_back({"dhcp", on_off(now.dhcp), on_off(*row.change.dhcp)});
    }
    // Rows that change nothing are reported rather than sent.
    if (p.changes.empty())
      plan.unchanged.push_back(at + "no change");
    else
      plan.devices.push_back(std::move(p));
  }

  // A new address must not be one that another found device keeps: one
  // without a row, or whose row leaves its address as it is.
  for (const DevicePlan& p : plan.devices) {
    // Only devices that get a new IP can take another device's address.
    if (!p.change.ip) continue;
    for (const TTVKDevice& other : found) {
      // Looks for another found device that now holds the target address.
      if (other.mac == p.device.mac || address_of(other.ip_text) != *p.change.ip) continue;
      // A device that is itself given a new IP is taken as moving away, so it is no clash.
      const bool moves = std::any_of(plan.devices.begin(), plan.devices.end(), [&](const DevicePlan& q) {
        return q.device.mac == other.mac && q.change.ip.has_value();
      });
      if (moves) continue;
      const bool listed = std::any_of(inventory.rows.begin(), inventory.rows.end(),
                                      [&](const InventoryRow& r) { return r.mac == other.mac; });
      plan.refusals.push_back(line_prefix(p.line) + format_mac(p.device.mac) + ": ip " + *p.change.ip +
                              " is the address of " + format_mac(other.mac) +
                              (listed ? ", whose row keeps it" : ", which is not in the file"));
    }
  }
  return plan;
}

}  // namespace tvk
