-- tvk.lua: Wireshark/tshark dissector for the TVK device protocol (UDP).
--
-- Every datagram: magic "TVK", protocol version, command, MAC, payload and
-- an XOR checksum. Requests go to the devices' port 50123 from the tool's
-- port 50124; both ports are registered, and any other port works with
-- "Decode As..." (tshark: -d udp.port==PORT,tvk). A datagram that starts
-- with "TVK", a version from 2 to 4 and carries a correct checksum is also
-- found on any port by a heuristic (Analyze > Enabled Protocols: tvk_udp).
--
--   tshark -X lua_script:tools/wireshark/tvk.lua -r run.pcap
--   tshark -X lua_script:tools/wireshark/tvk.lua -r run.pcap -2 -T fields -e tvk.page
--
-- Installed into Wireshark's global Lua plugin folder it loads by itself.
-- Requests and replies are linked ("Response in" / "Request in"); the
-- two-pass mode of tshark (-2) fills in "Response in" too.

local DEVICE_PORT = 50123
local TOOL_PORT = 50124

local tvk = Proto("tvk", "TVK device protocol")

-- --- tables ---------------------------------------------------------------

local command_names = {
  [1] = "Search", [2] = "Save configuration", [3] = "Firmware prepare",
  [4] = "Firmware page write", [5] = "Reset to factory settings", [6] = "Read IO port",
  [7] = "Write IO port", [8] = "Device name", [9] = "Ping", [10] = "Set MAC address",
  [11] = "Not used", [12] = "Format EEPROM", [13] = "EEPROM read", [14] = "EEPROM write",
  [15] = "Enter firmware",
}

-- Product names by the low byte of the product id.
local product_names = {
  [1] = "Stellar Power Node", [2] = "Time Beacon", [3] = "Field Meter Pro",
  [4] = "Net Relay Box", [5] = "Net Control Box", [6] = "Partner Relay Box",
  [7] = "Net Switch Box", [17] = "Stellar Power Node", [33] = "Field Meter Pro",
  [49] = "Stellar Power Node", [50] = "Stellar Power Node 8x", [51] = "Partner Relay Box",
  [52] = "Partner Relay Box 8x", [53] = "orla*pdu", [54] = "Net Relay Box",
  [55] = "Net Control Box", [64] = "Field Meter Pro", [65] = "Partner Time Server",
  [80] = "orlaswitch", [96] = "StellarLoadMeter", [112] = "StellarSourceSelector",
  [113] = "AutoSwapSwitch", [128] = "Stellar Power Node 24x", [144] = "Stellar Power Node 2X6",
  [187] = "Varno BootLoader", [188] = "Varno BootLoader", [189] = "Varno BootLoader",
  [250] = "Template Board", [251] = "Template Fw B", [252] = "Template Fw C",
}
local UNKNOWN_PRODUCT = "unkown TVK hardware"

local function product_name(id)
  return product_names[id % 256] or UNKNOWN_PRODUCT
end

-- Firmware family by the whole product id: 1 = Atmel (128-byte pages,
-- page numbers and count low byte first), 2 = Freescale and ColdFire
-- (512-byte pages, high byte first).
local family_of_product = {}
for _, id in ipairs({ 1, 2, 3, 4, 5, 6, 7, 189, 250 }) do family_of_product[id] = 1 end
for _, id in ipairs({ 17, 33, 188, 251, 49, 50, 51, 52, 53, 54, 55, 64, 65, 80, 96, 112,
  113, 128, 187, 252 }) do family_of_product[id] = 2 end

local family_names = {
  [1] = "Atmel: 128-byte pages, numbers low byte first",
  [2] = "Freescale, ColdFire: 512-byte pages, numbers high byte first",
}
local port_names = { [0] = "P0", [1] = "P1", [2] = "P2", [3] = "P3" }

local NAME_QUERY_ADDRESS = 40
local NAME_QUERY_COUNT = 32
local PING_FILLER_LENGTH = 64

-- --- fields ---------------------------------------------------------------

local pf = {
  magic = ProtoField.string("tvk.magic", "Magic"),
  version = ProtoField.uint8("tvk.version", "Protocol version"),
  command = ProtoField.uint8("tvk.command", "Command", base.DEC, command_names),
  reply = ProtoField.bool("tvk.reply", "Reply"),
  mac = ProtoField.ether("tvk.mac", "MAC"),
  status = ProtoField.uint8("tvk.status", "Status"),
  checksum = ProtoField.uint8("tvk.checksum", "Checksum", base.HEX),
  checksum_calculated = ProtoField.uint8("tvk.checksum.calculated", "Calculated checksum", base.HEX),
  checksum_good = ProtoField.bool("tvk.checksum.good", "Checksum good"),
  response_in = ProtoField.framenum("tvk.response_in", "Response in", base.NONE, frametype.RESPONSE),
  request_in = ProtoField.framenum("tvk.request_in", "Request in", base.NONE, frametype.REQUEST),

  -- search reply
  product_id = ProtoField.uint16("tvk.product_id", "Product id", base.DEC),
  product_name = ProtoField.string("tvk.product_name", "Product"),
  family = ProtoField.uint8("tvk.family", "Firmware family", base.DEC, family_names),
  variant_count = ProtoField.uint8("tvk.variant_count", "Variant count"),
  bl_version = ProtoField.string("tvk.bl_version", "Boot-loader version"),
  bl_version_major = ProtoField.uint8("tvk.bl_version.major", "Boot-loader version major"),
  bl_version_minor = ProtoField.uint8("tvk.bl_version.minor", "Boot-loader version minor"),
  fw_version = ProtoField.string("tvk.fw_version", "Firmware version"),
  fw_version_major = ProtoField.uint8("tvk.fw_version.major", "Firmware version major"),
  fw_version_minor = ProtoField.uint8("tvk.fw_version.minor", "Firmware version minor"),
  bootloader_mode = ProtoField.uint8("tvk.bootloader_mode", "Boot-loader mode"),
  ip = ProtoField.ipv4("tvk.ip", "IP address"),
  netmask = ProtoField.ipv4("tvk.netmask", "Netmask"),
  gateway = ProtoField.ipv4("tvk.gateway", "Gateway"),
  link_mode = ProtoField.uint8("tvk.link_mode", "Link mode", base.DEC),
  link_mode_10 = ProtoField.bool("tvk.link_mode.10mbps", "10 Mbps", 8, nil, 0x01),
  link_mode_100 = ProtoField.bool("tvk.link_mode.100mbps", "100 Mbps", 8, nil, 0x02),
  link_mode_fd = ProtoField.bool("tvk.link_mode.full_duplex", "Full duplex", 8, nil, 0x04),
  link_status = ProtoField.uint8("tvk.link_status", "Link status", base.HEX),
  link_status_known = ProtoField.bool("tvk.link_status.known", "Link state known", 8, nil, 0x01),
  link_status_100 = ProtoField.bool("tvk.link_status.100mbps", "100 Mbps (else 10 Mbps)", 8, nil, 0x02),
  link_status_fd = ProtoField.bool("tvk.link_status.full_duplex", "Full duplex (else half)", 8, nil, 0x04),
  flags = ProtoField.uint8("tvk.flags", "Flags", base.HEX),
  flag_dhcp = ProtoField.bool("tvk.flags.dhcp", "Settings by DHCP", 8, nil, 0x01),
  flag_password = ProtoField.bool("tvk.flags.http_password", "HTTP password in use", 8, nil, 0x02),
  flag_acl = ProtoField.bool("tvk.flags.ip_acl", "IP access list enabled", 8, nil, 0x04),
  flag_debug = ProtoField.bool("tvk.flags.serial_debug", "Serial debug output", 8, nil, 0x10),
  http_port = ProtoField.uint16("tvk.http_port", "HTTP port"),
  device_text = ProtoField.string("tvk.device_text", "Device list entry"),

  -- firmware
  page_count = ProtoField.uint16("tvk.page_count", "Page count"),
  page_count_be = ProtoField.uint16("tvk.page_count.high_first", "Page count, if high byte first"),
  page_count_le = ProtoField.uint16("tvk.page_count.low_first", "Page count, if low byte first"),
  image_xor = ProtoField.uint8("tvk.image_xor", "Image XOR", base.HEX),
  page = ProtoField.uint16("tvk.page", "Page"),
  page_be = ProtoField.uint16("tvk.page.high_first", "Page, if high byte first"),
  page_le = ProtoField.uint16("tvk.page.low_first", "Page, if low byte first"),
  page_size = ProtoField.uint16("tvk.page_size", "Page size"),
  page_data = ProtoField.bytes("tvk.page_data", "Page data"),
  ack_form = ProtoField.uint8("tvk.ack_form", "Acknowledgement form", base.DEC,
    { [13] = "13 bytes: no page number", [15] = "15 bytes: with page number" }),

  -- EEPROM
  eeprom_address = ProtoField.uint16("tvk.eeprom_address", "EEPROM address", base.DEC_HEX),
  eeprom_count = ProtoField.uint16("tvk.eeprom_count", "Byte count"),
  eeprom_data = ProtoField.bytes("tvk.eeprom_data", "EEPROM data"),
  eeprom_error = ProtoField.uint8("tvk.eeprom_error", "Error code"),
  stored_name = ProtoField.string("tvk.eeprom_name", "Name in the EEPROM"),

  -- IO ports
  io_port = ProtoField.uint8("tvk.io_port", "IO port", base.DEC, port_names),
  io_value = ProtoField.uint8("tvk.io_value", "Value", base.HEX),
  io_binary = ProtoField.string("tvk.io_binary", "Value in binary (bit 7 first)"),

  -- ping
  ping_filler_length = ProtoField.uint16("tvk.ping_filler_length", "Filler length"),
  ping_sequence = ProtoField.uint32("tvk.ping_sequence", "Sequence number"),
  ping_filler = ProtoField.bytes("tvk.ping_filler", "Filler"),

  -- branding, names
  new_mac = ProtoField.ether("tvk.new_mac", "New MAC"),
  brand_date = ProtoField.string("tvk.brand_date", "Branding date"),
  device_name = ProtoField.string("tvk.device_name", "Device name"),
  name_request = ProtoField.uint16("tvk.name_request", "Name request value"),

  payload = ProtoField.bytes("tvk.payload", "Payload"),
}
local field_list = {}
for _, field in pairs(pf) do field_list[#field_list + 1] = field end
tvk.fields = field_list

local ef = {
  checksum_bad = ProtoExpert.new("tvk.checksum.bad", "Wrong checksum", expert.group.CHECKSUM,
    expert.severity.WARN),
  short = ProtoExpert.new("tvk.short", "Datagram shorter than its command's form",
    expert.group.MALFORMED, expert.severity.WARN),
  bad_frame = ProtoExpert.new("tvk.bad_frame", "Not a TVK datagram of version 2 to 4",
    expert.group.MALFORMED, expert.severity.WARN),
  error_status = ProtoExpert.new("tvk.error_status", "The device reports an error",
    expert.group.RESPONSE_CODE, expert.severity.NOTE),
  no_request = ProtoExpert.new("tvk.no_request", "No request for this reply in the capture",
    expert.group.SEQUENCE, expert.severity.NOTE),
  family_unknown = ProtoExpert.new("tvk.family_unknown",
    "Product family unknown (no search reply of this MAC before): number shown both ways",
    expert.group.ASSUMPTION, expert.severity.NOTE),
}
tvk.experts = { ef.checksum_bad, ef.short, ef.bad_frame, ef.error_status, ef.no_request,
  ef.family_unknown }

-- --- capture state ----------------------------------------------------------
--
-- Filled on the first pass over the capture, in frame order; later passes
-- (and a GUI's re-dissection) read what the first one decided per frame.

local state

local function reset_state()
  state = {
    frames = {},       -- [frame number] = what the first pass found
    product_of = {},   -- [MAC text] = product id of its latest search reply
    requests = {},     -- [key] = frame record of the latest such request
    device_ports = {}, -- ports search requests went to
    tool_ports = {},   -- ports search requests left from
  }
end
reset_state()

function tvk.init()
  reset_state()
end

-- --- small helpers --------------------------------------------------------

local function binary8(v)
  local s = ""
  for bit = 7, 0, -1 do s = s .. ((bit32.band(v, bit32.lshift(1, bit)) ~= 0) and "1" or "0") end
  return s
end

-- "02:00:00:12:AB:FF", as the tool writes a MAC (never a vendor's name).
local function mac_text(tvb, offset)
  local parts = {}
  for i = offset, offset + 5 do parts[#parts + 1] = string.format("%02X", tvb(i, 1):uint()) end
  return table.concat(parts, ":")
end

local function version_text(major, minor)
  return "v" .. major .. "." .. minor
end

-- Text as the tool reads it: up to the first 0 (or 255), at most max
-- characters, never into the checksum.
local function text_at(tvb, first, max, stop_at_255)
  local last = math.min(first + max, tvb:len() - 1) - 1
  local chars = {}
  for i = first, last do
    local c = tvb(i, 1):uint()
    if c == 0 or (stop_at_255 and c == 255) then break end
    if c < 32 or c == 127 then c = 63 end -- "?"
    chars[#chars + 1] = string.char(c)
  end
  return table.concat(chars)
end

local function xor_of(tvb, count)
  local x = 0
  local raw = tvb:raw(0, count)
  for i = 1, #raw do x = bit32.bxor(x, raw:byte(i)) end
  return x
end

local function port_maps_to_tvk(port)
  local handle = DissectorTable.get("udp.port"):get_dissector(port)
  return handle ~= nil and tostring(handle) == tostring(Dissector.get("tvk"))
end

-- Request or reply: by the standard ports, then by the ports the capture's
-- search requests used, then by the port "Decode As" (or the port table)
-- gives to this protocol, and last by the form of the datagram.
local function is_reply_datagram(tvb, pinfo)
  local src, dst = pinfo.src_port, pinfo.dst_port
  local command = tvb(4, 1):uint()
  if command == 1 and tvb:len() == 6 then return false end
  if dst == DEVICE_PORT and src ~= DEVICE_PORT then return false end
  if src == DEVICE_PORT and dst ~= DEVICE_PORT then return true end
  if src == TOOL_PORT and dst ~= TOOL_PORT then return false end
  if dst == TOOL_PORT and src ~= TOOL_PORT then return true end
  if state.device_ports[dst] or state.tool_ports[src] then return false end
  if state.device_ports[src] or state.tool_ports[dst] then return true end
  local dst_mapped, src_mapped = port_maps_to_tvk(dst), port_maps_to_tvk(src)
  if dst_mapped and not src_mapped then return false end
  if src_mapped and not dst_mapped then return true end
  if command == 1 then return tvb:len() > 6 end
  if command == 8 then return tvb:len() ~= 14 end
  return false
end

-- --- request and reply matching --------------------------------------------

local function request_keys(command, mac, key)
  local keys = { command .. "|" .. mac }
  if key ~= nil then keys[2] = command .. "|" .. mac .. "|" .. key end
  return keys
end

local function remember_request(record, command, mac, key)
  if command == 1 then
    state.requests["1"] = record
    return
  end
  for _, k in ipairs(request_keys(command, mac, key)) do state.requests[k] = record end
end

-- The latest request the reply answers: with a key (page number, ping
-- sequence) the request with that key, else the latest of its command to
-- that MAC.
local function find_request(command, mac, key)
  if command == 1 then return state.requests["1"] end
  if key ~= nil then
    local keyed = state.requests[command .. "|" .. mac .. "|" .. key]
    if keyed then return keyed end
  end
  return state.requests[command .. "|" .. mac]
end

local function link(reply_record, request_record)
  reply_record.request = request_record
  request_record.responses[#request_record.responses + 1] = reply_record.number
end

-- --- payload decoders ---------------------------------------------------------
--
-- Each takes (tvb, tree, ctx) and returns the info text; ctx holds the
-- frame's record (rec), the MAC text, the version, the length and, for a
-- reply, the matched request record (ctx.request, may be nil).

local function short_note(ctx, tree, needed)
  if ctx.len < needed then
    tree:add_proto_expert_info(ef.short, "Datagram of " .. ctx.len .. " bytes, its form has "
      .. needed .. ": missing bytes read as 0")
  end
end

local function add_status(tvb, tree, offset, what)
  if tvb:len() <= offset + 1 then return nil end
  local status = tvb(offset, 1):uint()
  local item = tree:add(pf.status, tvb(offset, 1))
  if status == 0 then
    item:append_text(" (done)")
  else
    item:append_text(" (error)")
    item:add_proto_expert_info(ef.error_status, what .. ": status " .. status)
  end
  return status
end

local function u16(tvb, offset, low_first)
  if tvb:len() < offset + 2 then return 0 end
  if low_first then return tvb(offset, 2):le_uint() end
  return tvb(offset, 2):uint()
end

-- A page number or page count in the family's byte order; both readings
-- when the family is unknown. Returns the number (nil when unknown) and the
-- info text of the number.
local function add_family_word(tvb, tree, ctx, offset, field, field_be, field_le)
  if tvb:len() < offset + 3 then return nil, "?" end
  local range = tvb(offset, 2)
  if ctx.rec.family == 1 or ctx.rec.family == 2 then
    local value = u16(tvb, offset, ctx.rec.family == 1)
    tree:add(field, range, value):append_text(ctx.rec.family == 1 and " (low byte first)" or " (high byte first)")
    return value, tostring(value)
  end
  local be, le = u16(tvb, offset, false), u16(tvb, offset, true)
  tree:add(field_be, range, be)
  tree:add(field_le, range, le)
  tree:add_proto_expert_info(ef.family_unknown)
  return nil, be .. " (or " .. le .. " low byte first)"
end

local function add_family(tree, ctx)
  if ctx.rec.family then
    tree:add(pf.family, ctx.rec.family):set_generated()
    tree:add(pf.page_size, ctx.rec.family == 1 and 128 or 512):set_generated()
  end
end

local function add_network_settings(tvb, tree, offset)
  tree:add(pf.ip, tvb(offset, 4))
  tree:add(pf.netmask, tvb(offset + 4, 4))
  tree:add(pf.gateway, tvb(offset + 8, 4))
  local a = tvb(offset, 4):ipv4()
  return tostring(a), tostring(tvb(offset + 4, 4):ipv4()), tostring(tvb(offset + 8, 4):ipv4())
end

local function link_mode_text(mode)
  if mode == 0 then return "no link setting" end
  if mode == 255 then return "auto-negotiation" end
  local parts = {}
  if bit32.band(mode, 1) ~= 0 then parts[#parts + 1] = "10 Mbps" end
  if bit32.band(mode, 2) ~= 0 then parts[#parts + 1] = "100 Mbps" end
  if bit32.band(mode, 4) ~= 0 then parts[#parts + 1] = "full duplex" end
  if #parts == 0 then return "manual, nothing chosen" end
  return "manual: " .. table.concat(parts, ", ")
end

local function add_link_mode(tvb, tree, offset)
  local mode = tvb(offset, 1):uint()
  local item = tree:add(pf.link_mode, tvb(offset, 1))
  item:append_text(" (" .. link_mode_text(mode) .. ")")
  if mode ~= 0 and mode ~= 255 then
    item:add(pf.link_mode_10, tvb(offset, 1))
    item:add(pf.link_mode_100, tvb(offset, 1))
    item:add(pf.link_mode_fd, tvb(offset, 1))
  end
  return mode
end

local function add_flags(tvb, tree, offset)
  local item = tree:add(pf.flags, tvb(offset, 1))
  item:add(pf.flag_dhcp, tvb(offset, 1))
  item:add(pf.flag_password, tvb(offset, 1))
  item:add(pf.flag_acl, tvb(offset, 1))
  item:add(pf.flag_debug, tvb(offset, 1))
  return tvb(offset, 1):uint()
end

-- Search reply of versions 2 and 3 (30 and 32 bytes) and 4 (36 bytes).
local function search_reply(tvb, tree, ctx)
  local v = ctx.version
  local r = { variant_count = 0 }
  local next
  if v >= 4 then
    short_note(ctx, tree, 36)
    if ctx.len < 36 then return "Search reply (short)" end
    r.product_id = tvb(11, 2):uint()
    tree:add(pf.product_id, tvb(11, 2))
    r.bl_major, r.bl_minor = tvb(13, 1):uint(), tvb(14, 1):uint()
    r.fw_major, r.fw_minor = tvb(15, 1):uint(), tvb(16, 1):uint()
    tree:add(pf.bl_version, tvb(13, 2), version_text(r.bl_major, r.bl_minor))
    tree:add(pf.bl_version_major, tvb(13, 1))
    tree:add(pf.bl_version_minor, tvb(14, 1))
    local fw = tree:add(pf.fw_version, tvb(15, 2), version_text(r.fw_major, r.fw_minor))
    if r.fw_major == 255 and r.fw_minor == 255 then fw:append_text(" (no firmware present)") end
    tree:add(pf.fw_version_major, tvb(15, 1))
    tree:add(pf.fw_version_minor, tvb(16, 1))
    next = 17
  else
    local needed = v == 3 and 32 or 30
    short_note(ctx, tree, needed)
    if ctx.len < needed then return "Search reply (short)" end
    r.product_id = tvb(13, 1):uint()
    local in_boot_loader = tvb(15, 1):uint() ~= 0
    local major, minor = tvb(11, 1):uint(), tvb(12, 1):uint()
    -- One version pair: the boot loader's in boot-loader mode, else the firmware's.
    if in_boot_loader then
      r.bl_major, r.bl_minor, r.fw_major, r.fw_minor = major, minor, 0, 0
      tree:add(pf.bl_version, tvb(11, 2), version_text(major, minor))
      tree:add(pf.bl_version_major, tvb(11, 1))
      tree:add(pf.bl_version_minor, tvb(12, 1))
    else
      r.bl_major, r.bl_minor, r.fw_major, r.fw_minor = 0, 0, major, minor
      tree:add(pf.fw_version, tvb(11, 2), version_text(major, minor))
      tree:add(pf.fw_version_major, tvb(11, 1))
      tree:add(pf.fw_version_minor, tvb(12, 1))
    end
    tree:add(pf.product_id, tvb(13, 1), r.product_id)
    r.variant_count = tvb(14, 1):uint()
    tree:add(pf.variant_count, tvb(14, 1))
    next = 15
  end
  tree:add(pf.product_name, product_name(r.product_id)):set_generated()
  if family_of_product[r.product_id] then
    tree:add(pf.family, family_of_product[r.product_id]):set_generated()
  end
  r.mode = tvb(next, 1):uint()
  local mode_item = tree:add(pf.bootloader_mode, tvb(next, 1))
  mode_item:append_text(r.mode ~= 0 and " (boot loader running)" or " (firmware running)")
  local ip = add_network_settings(tvb, tree, next + 1)
  next = next + 13
  if v >= 4 then
    add_link_mode(tvb, tree, next)
    local status = tvb(next + 1, 1):uint()
    local item = tree:add(pf.link_status, tvb(next + 1, 1))
    if bit32.band(status, 1) ~= 0 then
      item:append_text(" (" .. (bit32.band(status, 2) ~= 0 and "100 Mbps" or "10 Mbps")
        .. (bit32.band(status, 4) ~= 0 and " full-duplex" or " half-duplex") .. ")")
    else
      item:append_text(" (unkown)")
    end
    item:add(pf.link_status_known, tvb(next + 1, 1))
    item:add(pf.link_status_100, tvb(next + 1, 1))
    item:add(pf.link_status_fd, tvb(next + 1, 1))
    next = next + 2
  end
  add_flags(tvb, tree, next)
  if v >= 3 then
    local item = tree:add(pf.http_port, tvb(next + 1, 2))
    if tvb(next + 1, 2):uint() == 65535 then item:append_text(" (none: the tool shows 80)") end
  end

  -- The device list's entry, as the tool writes it.
  local text = product_name(r.product_id)
  local id = r.product_id
  if (id == 1 or id == 6 or id == 17) and r.variant_count >= 2 then
    text = text .. " " .. r.variant_count .. "x"
  end
  local bl, fw = version_text(r.bl_major, r.bl_minor), version_text(r.fw_major, r.fw_minor)
  if r.mode == 0 then
    text = text .. " - " .. fw
  elseif v < 4 then
    text = text .. ", BOOT-LDR (" .. bl .. ")"
  elseif r.fw_major == 255 and r.fw_minor == 255 then
    text = text .. " " .. bl
  else
    text = text .. " " .. fw .. ", BOOT-LDR (" .. bl .. ")"
  end
  tree:add(pf.device_text, text):set_generated()
  return "Search reply: " .. text .. ", " .. ip
end

-- Save configuration: addresses, [link mode (v4)], flags, [HTTP port (v3, v4)].
local function save_config_request(tvb, tree, ctx)
  local v = ctx.version
  local needed = (v >= 4 and 28) or (v == 3 and 27) or 25
  short_note(ctx, tree, needed)
  if ctx.len < needed then return "Save config (short)" end
  local ip, mask, gw = add_network_settings(tvb, tree, 11)
  local next = 23
  local text = "Save config: IP " .. ip .. ", netmask " .. mask .. ", gateway " .. gw
  if v >= 4 then
    text = text .. ", link mode: " .. link_mode_text(add_link_mode(tvb, tree, next))
    next = next + 1
  end
  text = text .. string.format(", flags 0x%02X", add_flags(tvb, tree, next))
  if v >= 3 then
    tree:add(pf.http_port, tvb(next + 1, 2))
    text = text .. ", HTTP port " .. tvb(next + 1, 2):uint()
  end
  return text
end

local function status_text(status, ok_text, error_text)
  if status == nil then return error_text .. " (no status)" end
  if status == 0 then return ok_text end
  return error_text .. " (Error " .. status .. ")"
end

local function firmware_prepare_request(tvb, tree, ctx)
  short_note(ctx, tree, 15)
  if ctx.len < 15 then return "Firmware prepare (short)" end
  add_family(tree, ctx)
  local _, count_text = add_family_word(tvb, tree, ctx, 11, pf.page_count, pf.page_count_be, pf.page_count_le)
  tree:add(pf.image_xor, tvb(13, 1))
  return string.format("Firmware prepare: %s pages, image XOR 0x%02X", count_text, tvb(13, 1):uint())
end

local function page_write_request(tvb, tree, ctx)
  short_note(ctx, tree, 14)
  if ctx.len < 14 then return "Firmware page write (short)" end
  add_family(tree, ctx)
  local _, page_text = add_family_word(tvb, tree, ctx, 11, pf.page, pf.page_be, pf.page_le)
  local data_length = ctx.len - 14
  if data_length > 0 then tree:add(pf.page_data, tvb(13, data_length)) end
  local expected = (ctx.rec.family == 1 and 128) or (ctx.rec.family == 2 and 512) or nil
  if expected and data_length ~= expected then
    tree:add_proto_expert_info(ef.short, "Page of " .. data_length .. " bytes, the family's pages have "
      .. expected)
  end
  return "Writing Page " .. page_text .. "..."
end

-- Page acknowledgement: versions below 4 carry the status at 11 and the
-- page at 12-13 low byte first, version 4 the page at 11-12 high byte first
-- and the status at 13. A 13-byte acknowledgement names no page: it
-- acknowledges the page of its request.
local function page_ack(tvb, tree, ctx)
  local v4 = ctx.version >= 4
  local status_offset = v4 and 13 or 11
  local page
  if ctx.len == 13 then
    tree:add(pf.ack_form, 13):set_generated()
    if ctx.request and ctx.request.page then
      page = ctx.request.page
      tree:add(pf.page, page):set_generated():append_text(" (the page of the request)")
    end
  elseif ctx.len >= 15 then
    tree:add(pf.ack_form, 15):set_generated()
    if v4 then
      page = tvb(11, 2):uint()
      tree:add(pf.page, tvb(11, 2)):append_text(" (high byte first)")
    else
      page = tvb(12, 2):le_uint()
      tree:add(pf.page, tvb(12, 2), page):append_text(" (low byte first)")
    end
  else
    page = 0
    tree:add_proto_expert_info(ef.short, "Acknowledgement of " .. ctx.len
      .. " bytes: the tool reads page number 0")
  end
  local status = 0
  if ctx.len - 1 > status_offset then
    status = add_status(tvb, tree, status_offset, "Page write")
  else
    -- A 13-byte version-4 acknowledgement: its status byte is beyond the end and reads as 0.
    tree:add(pf.status, 0):set_generated():append_text(" (beyond the end, read as 0)")
  end
  local page_text = page and tostring(page) or "?"
  if status == 0 then return "Page " .. page_text .. " ... OK" end
  return "Page write Error (" .. status .. "), Pagenum " .. page_text
end

local function io_request(tvb, tree, ctx, write)
  short_note(ctx, tree, write and 14 or 13)
  if ctx.len < (write and 14 or 13) then return "IO port (short)" end
  local port = tvb(11, 1):uint()
  tree:add(pf.io_port, tvb(11, 1))
  local name = port_names[port] or ("port " .. port)
  if not write then return "read IO port " .. name end
  local value = tvb(12, 1):uint()
  tree:add(pf.io_value, tvb(12, 1)):append_text(" (" .. binary8(value) .. ")")
  tree:add(pf.io_binary, tvb(12, 1), binary8(value))
  return string.format("write IO port %s = 0x%02X (%s)", name, value, binary8(value))
end

local function io_reply(tvb, tree, ctx, write)
  short_note(ctx, tree, 13)
  if ctx.len < 13 then return "IO port reply (short)" end
  local name = "?"
  if ctx.request and ctx.request.io_port then
    tree:add(pf.io_port, ctx.request.io_port):set_generated()
    name = port_names[ctx.request.io_port] or ("port " .. ctx.request.io_port)
  end
  local value = tvb(11, 1):uint()
  tree:add(pf.io_value, tvb(11, 1)):append_text(" (" .. binary8(value) .. ")")
  tree:add(pf.io_binary, tvb(11, 1), binary8(value))
  if write then return string.format("write IO port %s: reads 0x%02X (%s)", name, value, binary8(value)) end
  return string.format("read IO port %s = 0x%02X (%s)", name, value, binary8(value))
end

-- Ping: filler length (64), sequence number, filler 1..64. The reply may
-- echo all of it.
local function ping_fields(tvb, tree, ctx)
  if ctx.len < 18 then return nil end
  tree:add(pf.ping_filler_length, tvb(11, 2))
  tree:add(pf.ping_sequence, tvb(13, 4))
  local filler = math.min(tvb(11, 2):uint(), ctx.len - 18)
  if filler > 0 then tree:add(pf.ping_filler, tvb(17, filler)) end
  return tvb(13, 4):uint()
end

local function ping_request(tvb, tree, ctx)
  short_note(ctx, tree, 82)
  local sequence = ping_fields(tvb, tree, ctx)
  return "tvk ping, sequence " .. (sequence and tostring(sequence) or "?")
end

local function ping_reply(tvb, tree, ctx)
  local sequence = ping_fields(tvb, tree, ctx)
  if sequence == nil and ctx.request and ctx.request.sequence then
    sequence = ctx.request.sequence
    tree:add(pf.ping_sequence, sequence):set_generated()
  end
  return "tvk ping reply, sequence " .. (sequence and tostring(sequence) or "?")
end

local function set_mac_request(tvb, tree, ctx)
  short_note(ctx, tree, 21)
  if ctx.len < 21 then return "set MAC address (short)" end
  tree:add(pf.new_mac, tvb(11, 6))
  local day, month, year = tvb(17, 1):uint(), tvb(18, 1):uint(), tvb(19, 1):uint()
  local date = string.format("%02d.%02d.%04d", day, month, 2000 + year)
  tree:add(pf.brand_date, tvb(17, 3), date)
  return "set MAC address " .. mac_text(tvb, 11) .. ", date " .. date
end

local function eeprom_request(tvb, tree, ctx, write)
  short_note(ctx, tree, 16)
  if ctx.len < 16 then return "EEPROM block (short)" end
  local address, count = tvb(11, 2):uint(), tvb(13, 2):uint()
  tree:add(pf.eeprom_address, tvb(11, 2))
  tree:add(pf.eeprom_count, tvb(13, 2))
  local text = string.format("%s EEPROM 0x%04X, %d bytes", write and "write" or "read", address, count)
  if write then
    local carried = ctx.len - 16
    if carried > 0 then tree:add(pf.eeprom_data, tvb(15, carried)) end
    if carried ~= count then
      tree:add_proto_expert_info(ef.short, "Carries " .. carried .. " bytes for a count of " .. count)
    end
  elseif address == NAME_QUERY_ADDRESS and count == NAME_QUERY_COUNT then
    text = text .. " (name query)"
  end
  return text
end

local function eeprom_read_reply(tvb, tree, ctx)
  local request = ctx.request
  local prefix = "EEPROM"
  if request and request.address then
    tree:add(pf.eeprom_address, request.address):set_generated()
    tree:add(pf.eeprom_count, request.count):set_generated()
    prefix = string.format("EEPROM 0x%04X", request.address)
  end
  -- A 13-byte reply with a non-zero byte 11 is the device's error code
  -- (unless a single byte was asked for).
  if ctx.len == 13 and tvb(11, 1):uint() ~= 0 and not (request and request.count == 1) then
    local code = tvb(11, 1):uint()
    tree:add(pf.eeprom_error, tvb(11, 1)):add_proto_expert_info(ef.error_status, "EEPROM read: error " .. code)
    return prefix .. ": got TVK Error " .. code
  end
  local data = ctx.len - 12
  if data > 0 then tree:add(pf.eeprom_data, tvb(11, data)) end
  if request and request.count and data ~= request.count then
    tree:add_proto_expert_info(ef.short, data .. " data bytes for a request of " .. request.count)
  end
  local text = prefix .. ": " .. math.max(data, 0) .. " bytes"
  if request and request.address == NAME_QUERY_ADDRESS and request.count == NAME_QUERY_COUNT then
    local name = text_at(tvb, 11, NAME_QUERY_COUNT, false)
    if ctx.len > 11 and tvb(11, 1):uint() == 255 then name = "" end
    tree:add(pf.stored_name, tvb(11, math.max(math.min(data, NAME_QUERY_COUNT), 0)), name)
    text = text .. ", name \"" .. name .. "\""
  end
  return text
end

local function eeprom_write_reply(tvb, tree, ctx)
  local prefix = "EEPROM write"
  if ctx.request and ctx.request.address then
    tree:add(pf.eeprom_address, ctx.request.address):set_generated()
    tree:add(pf.eeprom_count, ctx.request.count):set_generated()
    prefix = string.format("EEPROM write 0x%04X", ctx.request.address)
  end
  local status = add_status(tvb, tree, 11, "EEPROM write")
  if status == 0 then return prefix .. " OK" end
  return prefix .. ": got TVK Error " .. tostring(status)
end

-- Device name datagram (from a device) and the older tool's name request.
local function name_datagram(tvb, tree, ctx)
  local name = text_at(tvb, 11, 15, true)
  tree:add(pf.device_name, tvb(11, math.max(math.min(15, ctx.len - 12), 0)), name)
  return "Device name \"" .. name .. "\""
end

local function name_request(tvb, tree, ctx)
  short_note(ctx, tree, 14)
  if ctx.len < 14 then return "Device name request (short)" end
  tree:add_le(pf.name_request, tvb(11, 2))
  return "Device name request"
end

local function bare_request(name)
  return function(_, tree, ctx)
    short_note(ctx, tree, 12)
    return name
  end
end

local function status_reply(what, ok_text, error_text)
  return function(tvb, tree, ctx)
    short_note(ctx, tree, 13)
    return status_text(add_status(tvb, tree, 11, what), ok_text, error_text)
  end
end

local request_decoders = {
  [1] = function(_, _, ctx) return "Search request, protocol version " .. ctx.version end,
  [2] = save_config_request,
  [3] = firmware_prepare_request,
  [4] = page_write_request,
  [5] = bare_request("Reset to factory settings"),
  [6] = function(tvb, tree, ctx) return io_request(tvb, tree, ctx, false) end,
  [7] = function(tvb, tree, ctx) return io_request(tvb, tree, ctx, true) end,
  [8] = name_request,
  [9] = ping_request,
  [10] = set_mac_request,
  [12] = bare_request("Format EEPROM"),
  [13] = function(tvb, tree, ctx) return eeprom_request(tvb, tree, ctx, false) end,
  [14] = function(tvb, tree, ctx) return eeprom_request(tvb, tree, ctx, true) end,
  [15] = bare_request("Enter firmware"),
}

local reply_decoders = {
  [1] = search_reply,
  [2] = status_reply("Save config", "Config saved!", "Config not saved"),
  [3] = status_reply("Firmware prepare", "Firmware prepare OK: Starting Firmware Upload...",
    "Firmware prepare failed"),
  [4] = page_ack,
  [5] = status_reply("Reset to factory settings", "Reset: EEProm sucessfully deleted!",
    "Reset: Deleting EEProm failed"),
  [6] = function(tvb, tree, ctx) return io_reply(tvb, tree, ctx, false) end,
  [7] = function(tvb, tree, ctx) return io_reply(tvb, tree, ctx, true) end,
  [8] = name_datagram,
  [9] = ping_reply,
  [10] = function(tvb, tree, ctx)
    short_note(ctx, tree, 13)
    local status = add_status(tvb, tree, 11, "Set MAC address")
    if status == 0 then return "Mac Address branded!" end
    return "Error - Mac Adress already branded (status " .. tostring(status) .. ")"
  end,
  [12] = status_reply("Format EEPROM", "Format: EEProm sucessfully deleted!",
    "Format: Deleting EEProm failed"),
  [13] = eeprom_read_reply,
  [14] = eeprom_write_reply,
  [15] = function(tvb, tree, ctx)
    if ctx.len > 12 then add_status(tvb, tree, 11, "Enter firmware") end
    return "Error - Cannot enter Firmware (checksum failed)"
  end,
}

-- --- first pass: direction, family, matching ------------------------------------

-- The fields of a request a reply is matched (or decoded) by.
local function request_details(tvb, command, rec)
  local len = tvb:len()
  if command == 4 and len >= 14 then
    if rec.family == 1 then rec.page = tvb(11, 2):le_uint()
    elseif rec.family == 2 then rec.page = tvb(11, 2):uint() end
    rec.page_be, rec.page_le = tvb(11, 2):uint(), tvb(11, 2):le_uint()
  elseif (command == 6 or command == 7) and len >= 13 then
    rec.io_port = tvb(11, 1):uint()
  elseif command == 9 and len >= 18 then
    rec.sequence = tvb(13, 4):uint()
  elseif (command == 13 or command == 14) and len >= 16 then
    rec.address, rec.count = tvb(11, 2):uint(), tvb(13, 2):uint()
  end
end

local function first_pass(tvb, pinfo, command, mac)
  local rec = { number = pinfo.number, responses = {} }
  rec.is_reply = is_reply_datagram(tvb, pinfo)
  local len = tvb:len()
  if not rec.is_reply then
    if command == 1 and len == 6 then
      state.device_ports[pinfo.dst_port] = true
      state.tool_ports[pinfo.src_port] = true
    end
    if command == 3 or command == 4 then
      local product = state.product_of[mac]
      rec.family = product and family_of_product[product] or nil
    end
    request_details(tvb, command, rec)
    local key
    if command == 4 then key = rec.page or rec.page_be end
    if command == 9 then key = rec.sequence end
    remember_request(rec, command, mac, key)
    if command == 4 and rec.page == nil and rec.page_le ~= rec.page_be then
      remember_request(rec, command, mac, rec.page_le)
    end
    return rec
  end

  if command == 1 and len >= 14 then
    local product = tvb(3, 1):uint() >= 4 and tvb(11, 2):uint() or tvb(13, 1):uint()
    state.product_of[mac] = product
  end
  local key
  if command == 4 and len >= 15 then
    key = tvb(3, 1):uint() >= 4 and tvb(11, 2):uint() or tvb(12, 2):le_uint()
  elseif command == 9 and len >= 18 and tvb(11, 2):uint() == PING_FILLER_LENGTH then
    key = tvb(13, 4):uint()
  end
  local request = find_request(command, mac, key)
  if request then link(rec, request) end
  return rec
end

-- --- the dissector ----------------------------------------------------------------

function tvk.dissector(tvb, pinfo, tree)
  local len = tvb:len()
  if len < 5 then return 0 end
  pinfo.cols.protocol = "TVK"
  local subtree = tree:add(tvk, tvb())

  subtree:add(pf.magic, tvb(0, 3))
  subtree:add(pf.version, tvb(3, 1))
  local version = tvb(3, 1):uint()
  if tvb(0, 3):string() ~= "TVK" or version < 2 or version > 4 or len < 6 then
    subtree:add_proto_expert_info(ef.bad_frame)
    pinfo.cols.info = "Not a TVK datagram (the tool drops it)"
    return len
  end
  local command = tvb(4, 1):uint()
  subtree:add(pf.command, tvb(4, 1))

  local mac = len >= 12 and mac_text(tvb, 5) or ""
  local rec = state.frames[pinfo.number]
  if rec == nil then
    rec = first_pass(tvb, pinfo, command, mac)
    state.frames[pinfo.number] = rec
  end
  subtree:add(pf.reply, rec.is_reply):set_generated()

  -- The search request carries no MAC: "TVK", version, 1, checksum.
  local has_mac = not (command == 1 and not rec.is_reply) and len >= 12
  if has_mac then subtree:add(pf.mac, tvb(5, 6)) end

  -- Request and reply links.
  if rec.is_reply then
    if rec.request then
      subtree:add(pf.request_in, rec.request.number):set_generated()
    elseif command ~= 8 then
      subtree:add_proto_expert_info(ef.no_request)
    end
  else
    for _, number in ipairs(rec.responses) do
      subtree:add(pf.response_in, number):set_generated()
    end
  end

  local name = command_names[command] or ("unknown command " .. command)
  local kind = rec.is_reply and " reply" or " request"
  if command == 8 and rec.is_reply then kind = " datagram" end
  subtree:append_text(", " .. name .. kind)

  local decoders = rec.is_reply and reply_decoders or request_decoders
  local decoder = decoders[command]
  local info
  if decoder then
    local ctx = { rec = rec, mac = mac, version = version, len = len, request = rec.request }
    local ok, result = pcall(decoder, tvb, subtree, ctx)
    if ok then
      info = result
    else
      subtree:add_proto_expert_info(ef.short, "Cannot decode: " .. tostring(result))
      info = name .. (rec.is_reply and " reply" or "") .. " (undecodable)"
    end
  else
    if len > 12 then subtree:add(pf.payload, tvb(11, len - 12)) end
    info = name .. (rec.is_reply and " reply" or " request")
  end
  -- Checksum: the XOR of every byte before it.
  local checksum = tvb(len - 1, 1):uint()
  local calculated = xor_of(tvb, len - 1)
  local item = subtree:add(pf.checksum, tvb(len - 1, 1))
  if checksum == calculated then
    item:append_text(" [correct]")
  else
    item:append_text(string.format(" [wrong, should be 0x%02X]", calculated))
    item:add_proto_expert_info(ef.checksum_bad, string.format(
      "Wrong checksum 0x%02X, the XOR of the bytes before it is 0x%02X: the tool logs \"Checksum Error!\" and drops the datagram",
      checksum, calculated))
  end
  subtree:add(pf.checksum_calculated, calculated):set_generated()
  subtree:add(pf.checksum_good, checksum == calculated):set_generated()

  if has_mac and command ~= 1 then info = info .. " [" .. mac .. "]" end
  if checksum ~= calculated then info = info .. " [Checksum Error!]" end
  pinfo.cols.info = info
  return len
end

-- --- registration ---------------------------------------------------------------

local udp_port = DissectorTable.get("udp.port")
udp_port:add(DEVICE_PORT, tvk)
udp_port:add(TOOL_PORT, tvk)

-- Any port: "TVK", a version from 2 to 4 and a correct checksum.
local function heuristic(tvb, pinfo, tree)
  local len = tvb:len()
  if len < 6 or tvb(0, 3):string() ~= "TVK" then return false end
  local version = tvb(3, 1):uint()
  if version < 2 or version > 4 then return false end
  if xor_of(tvb, len - 1) ~= tvb(len - 1, 1):uint() then return false end
  tvk.dissector(tvb, pinfo, tree)
  return true
end
tvk:register_heuristic("udp", heuristic)
