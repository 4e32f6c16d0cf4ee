// The IO-port dialog and the network-chip commands on simulated devices:
// requests on the wire, the bit boxes, Auto-Write, "OFF", "ON", "Toggle 8x",
// timeouts and refusals.

#include <gtest/gtest.h>

#include "operations/io_port.h"
#include "tests/core/io_test_fixture.h"

namespace tvk::test {
namespace {

using B = ControlBoard;
using F = IoPortsForm;
using Bytes = std::vector<std::uint8_t>;

// The MAC sits right after the five head bytes of each request.
constexpr Mac kMacA{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};

TEST(IoPortRequests, read_and_write_requests_carry_port_and_value_behind_the_mac) {
  TTVKDevice device;
  device.protocol_version = 3;
  device.mac = kMacA;
  std::array<std::uint8_t, kSendBufferSize> buffer{};
  buffer.fill(0xEE);  // whatever the buffer held before is cleared
  // Returns the length: five head bytes ("TVK", version 3, command 6), six MAC bytes, the port and
  // the XOR checksum make 13.
  const int read = encode_read_io_port(buffer, device, 2);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + read), sealed([] {
              Bytes b = request_head(3, 6, kMacA);
              b.push_back(2);
              return b;
            }()));
  // The 0xEE prefill shows that the byte after the request is zeroed, not left over.
  EXPECT_EQ(buffer[static_cast<std::size_t>(read)], 0);
  // The write adds the value after the port: port at byte 11, value at byte 12, 14 bytes with the
  // checksum; later tests read bytes[11] and bytes[12] by these positions.
  const int write = encode_write_io_port(buffer, device, 3, 0xEF);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + write), sealed([] {
              Bytes b = request_head(3, 7, kMacA);
              b.push_back(3);
              b.push_back(0xEF);
              return b;
            }()));
  // The value is logged as two uppercase hex digits, so 0x0A keeps its leading zero as "0A".
  EXPECT_EQ(write_io_line(3, 0xEF), "write_io port(3) value(EF)");
  EXPECT_EQ(write_io_line(0, 0x0A), "write_io port(0) value(0A)");
}

// ---------------------------------------------------------------- the dialog

using IoDialog = IoFixture;

TEST_F(IoDialog, requests_go_broadcast_to_atmel_and_to_the_device_address_otherwise) {
  // Per case: protocol version, product number, last MAC byte, and whether both requests must go
  // to the broadcast address.
  struct Case { std::uint8_t version; std::uint16_t product; std::uint8_t mac_byte; bool broadcast; };
  const std::vector<Case> cases = {
      {3, 4, 0x21, true},     // Atmel
      {2, 250, 0x22, true},   // Atmel
      {3, 17, 0x23, false},   // Freescale
      {4, 49, 0x24, false},   // ColdFire
      {4, 144, 0x25, false},  // no family
  };
  std::vector<sim::SimDevice*> devices;
  // Distinct MAC bytes let select() find each device in the device table.
  for (const Case& c : cases) devices.push_back(&add(device(c.version, c.product, true, c.mac_byte)));
  start_with();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.product);
    select(*devices[i]);
    // Cleared each round so exactly one read and one write of this device are in the sent log.
    network.clear_sent();
    choose_port(2);
    press(&F::Button1);
    // Boxes 0x5A, written to port 1 below: the write request ends with {1, 0x5A} before its
    // checksum.
    set_boxes(0x5A);
    choose_port(1);
    press(&F::Button2);
    // 10 ms of virtual time lets both requests go out and the simulated device apply the write.
    clock.advance(10);

    const auto reads = sent_of(cmd::ReadIoPort);
    const auto writes = sent_of(cmd::WriteIoPort);
    ASSERT_EQ(reads.size(), 1u);
    ASSERT_EQ(writes.size(), 1u);
    Bytes read = request_head(c.version, 6, devices[i]->mac());
    read.push_back(2);
    Bytes write = request_head(c.version, 7, devices[i]->mac());
    write.insert(write.end(), {1, 0x5A});
    EXPECT_EQ(reads[0].bytes, sealed(read));
    EXPECT_EQ(writes[0].bytes, sealed(write));
    // Broadcast cases must not be addressed; the others go to the device's own IP as text.
    for (const auto& s : {reads[0], writes[0]}) {
      EXPECT_EQ(s.destination.broadcast, c.broadcast);
      if (!c.broadcast) {
        EXPECT_EQ(s.destination.address, devices[i]->ip_text());
      }
    }
    // The simulated latch shows that the write reached the device, not only the wire.
    EXPECT_EQ(devices[i]->io_port(1).latch, 0x5A);
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(IoDialog, reading_p2_as_a5_checks_bits_0_2_5_and_7_and_clears_the_others) {
  sim::SimDevice& d = add(device(4, 49, true, 1));
  start_with();
  // 0xA5 is 1010 0101 in binary: bits 0, 2, 5 and 7 set.
  d.io_port(2).latch = 0xA5;
  set_boxes(0xFF);  // every box that the value clears must be cleared
  choose_port(2);
  press(&F::Button1);
  // Right after the press the read is pending; the reply within 10 ms clears it.
  EXPECT_EQ(engine().pending_op(), cmd::ReadIoPort);
  clock.advance(10);

  EXPECT_EQ(boxes(), 0xA5);
  for (int bit : {0, 2, 5, 7}) EXPECT_TRUE((form().*kBitBox[bit]).checked) << bit;
  EXPECT_EQ(engine().pending_op(), 0);
  EXPECT_FALSE(engine().busy());
  EXPECT_FALSE(form().shown) << "the boxes follow the reply with the dialog closed too";
  EXPECT_TRUE(dialogs.boxes.empty());
  // Reading never writes back.
  EXPECT_EQ(d.requests_of(cmd::WriteIoPort), 0);
}

TEST_F(IoDialog, key_4_with_auto_write_writes_the_whole_port_once_even_when_it_reads_back_otherwise) {
  sim::SimDevice& d = add(device(4, 49, true, 1));
  start_with();
  // Pin 0 of P1 is an input that reads low: the port never reads back what
  // is written to it.
  d.io_port(1).latch = 0x03;
  // Mask 0x01 makes bit 0 an input at level 0, so with latch 0x03 the port reads 0x02: bit 1 from
  // the latch, bit 0 low.
  d.io_port(1).input_mask = 0x01;
  d.io_port(1).input_levels = 0x00;
  choose_port(1);

  click(&F::CheckBox9);  // Auto-Write: reads P1 at once
  clock.advance(10);
  ASSERT_EQ(sent_of(cmd::ReadIoPort).size(), 1u);
  // Byte 11 is the port byte, so ticking Auto-Write read P1, the port chosen above.
  EXPECT_EQ(sent_of(cmd::ReadIoPort)[0].bytes[11], 1);
  // The boxes show the value read, 0x02, not the latch 0x03.
  EXPECT_EQ(boxes(), 0x02);

  // Log length so far; log_since below returns only the lines of the two clicks.
  const std::size_t lines = log().size();
  click(kBitBox[0]);  // the user ticks bit 0: written, reads back 0
  clock.advance(10);
  // Ticking bit 0 made the boxes 0x03, which is written and latched, yet the reply still reads
  // 0x02.
  EXPECT_EQ(d.io_port(1).latch, 0x03);
  EXPECT_EQ(boxes(), 0x02) << "the reply shows what the port reads";

  click(kBitBox[4]);  // the key 4
  // Bit 4 on the shown 0x02 makes 0x12; the 5000 ms leave room for any further write a reply might
  // set off.
  clock.advance(5000);
  const auto writes = sent_of(cmd::WriteIoPort);
  ASSERT_EQ(writes.size(), 2u) << "one write per user action, none from a reply";
  EXPECT_EQ(writes[1].bytes[11], 1);
  EXPECT_EQ(writes[1].bytes[12], 0x12);
  EXPECT_EQ(log_since(lines),
            (std::vector<std::string>{"write_io port(1) value(03)", "write_io port(1) value(12)"}));
  // 0x12 has bit 0 clear, so the low input agrees with the latch and the port reads back 0x12.
  EXPECT_EQ(d.io_port(1).latch, 0x12);
  EXPECT_EQ(boxes(), 0x12);
  // Still only the read from ticking Auto-Write; the write replies set the boxes without a further
  // read.
  EXPECT_EQ(sent_of(cmd::ReadIoPort).size(), 1u);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(IoDialog, auto_write_reads_only_when_ticked_and_boxes_write_only_with_it) {
  sim::SimDevice& d = add(device(3, 4, true, 1));
  start_with();
  choose_port(3);
  click(kBitBox[2]);  // Auto-Write off: a box only changes the box
  click(&F::CheckBox9);
  click(&F::CheckBox9);  // cleared again: nothing
  clock.advance(10);
  // The tick alone sent the one read; neither the box click nor clearing Auto-Write sent anything.
  EXPECT_EQ(d.requests_of(cmd::ReadIoPort), 1);
  EXPECT_EQ(d.requests_of(cmd::WriteIoPort), 0);
  EXPECT_FALSE(form().CheckBox9.checked);
}

TEST_F(IoDialog, menu_item_shows_it_close_hides_it_and_its_state_stays) {
  add(device(4, 49, true, 1));
  start_with();
  EXPECT_FALSE(form().shown);
  EXPECT_EQ(form().ComboBox1.text, "P0") << "P0 is chosen at start";
  // The dialog starts hidden, and the menu item shows it.
  tool->command(&B::ReadWriteIOPort1);
  EXPECT_TRUE(form().shown);
  choose_port(3);
  click(&F::CheckBox9);
  clock.advance(10);
  set_boxes(0x81);
  // Button3 hides the dialog; the port, Auto-Write and the boxes set before it must still be there
  // when it is shown again.
  press(&F::Button3);
  EXPECT_FALSE(form().shown);
  tool->command(&B::ReadWriteIOPort1);
  EXPECT_TRUE(form().shown);
  EXPECT_EQ(form().ComboBox1.text, "P3");
  EXPECT_TRUE(form().CheckBox9.checked);
  EXPECT_EQ(boxes(), 0x81);
}

TEST_F(IoDialog, a_reply_with_either_command_from_the_selected_device_only_is_taken) {
  sim::SimDevice& a = add(device(4, 49, true, 1));
  sim::SimDevice& other = add(device(4, 49, true, 2));
  start_with();
  select(a);
  // Device a never answers the read, so the read stays pending until a matching reply is injected.
  a.switches().no_answer.insert(cmd::ReadIoPort);
  set_boxes(0x00);
  press(&F::Button1);
  clock.advance(5);

  // A read reply from a device other than the selected one: its 0xFF must not reach the boxes.
  network.inject(other.status_reply(cmd::ReadIoPort, 0xFF));
  clock.advance(5);
  EXPECT_EQ(boxes(), 0x00) << "another device's reply";
  EXPECT_EQ(engine().pending_op(), cmd::ReadIoPort);

  network.inject(a.status_reply(cmd::WriteIoPort, 0x3C));  // a write's reply answers a read
  clock.advance(5);
  // The value 0x3C lands in the boxes and the pending read ends.
  EXPECT_EQ(boxes(), 0x3C);
  EXPECT_EQ(engine().pending_op(), 0);
  clock.advance(3000);
  EXPECT_TRUE(dialogs.boxes.empty()) << "no timeout after the answer";
}

TEST_F(IoDialog, an_unanswered_read_or_write_ends_with_its_own_box_after_its_own_timeout) {
  // Each case names the button, the command it sends, its timeout in ms from the settings and the
  // box text.
  struct Case { const char* what; IoControlId button; std::uint8_t command; std::uint32_t timeout; std::string text; };
  const std::vector<Case> cases = {
      {"read", &F::Button1, cmd::ReadIoPort, 1500, "'read IO Port' caused Timeout!"},
      {"write", &F::Button2, cmd::WriteIoPort, 2500, "'write IO Port' caused Timeout!"},
  };
  sim::SimDevice& d = add(device(4, 49, true, 1));
  // TVK_TIMEOUT_06 and TVK_TIMEOUT_07 give the read (command 6) 1500 ms and the write (command 7)
  // 2500 ms; features=32768 is kept as in start_with's default.
  start_with("[Options]\nfeatures=32768\n[Timeouts]\nTVK_TIMEOUT_06=1500\nTVK_TIMEOUT_07=2500\n");
  d.switches().no_answer = {cmd::ReadIoPort, cmd::WriteIoPort};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.boxes.clear();
    set_boxes(0x42);
    press(c.button);
    // One ms short of the timeout nothing is shown and the network stays open.
    clock.advance(c.timeout - 1);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(network.is_open());
    // The last ms ends the operation: one error box, nothing pending, network closed.
    clock.advance(1);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, "ERROR");
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
    EXPECT_EQ(dialogs.boxes[0].text, c.text);
    EXPECT_EQ(engine().pending_op(), 0);
    EXPECT_FALSE(network.is_open());
    // A timeout leaves the boxes as they were.
    EXPECT_EQ(boxes(), 0x42);
    // A single request: nothing is resent before the timeout.
    EXPECT_EQ(d.requests_of(c.command), 1);
  }
}

// ---------------------------------------------------------- network chip

using NetworkChip = IoFixture;

TEST_F(NetworkChip, off_on_and_toggle_by_controller_family) {
  // Logged when Toggle 8x is given for one of these products.
  const std::string refusal = "function not available at FreeScale Controllers...";
  struct Case {
    std::uint16_t product;
    ControlId item;
    std::vector<IoWrite> writes;
    std::vector<std::string> lines;
  };
  // ON1 writes 0xFF and OFF1 writes 0xEF (bit 4 clear) on port 3 for products 4 and 189; products
  // 17 and 251 get port 0 values 0x0E and 0x0D; products 49 and 144 get neither a write nor a log
  // line.
  const std::vector<Case> cases = {
      {4, &B::ON1, {{3, 0xFF}}, {"write_io port(3) value(FF)"}},  // captioned "OFF"
      {4, &B::OFF1, {{3, 0xEF}}, {"write_io port(3) value(EF)"}},
      {189, &B::OFF1, {{3, 0xEF}}, {"write_io port(3) value(EF)"}},
      {17, &B::ON1, {{0, 0x0E}}, {"write_io port(0) value(0E)"}},
      {251, &B::OFF1, {{0, 0x0D}}, {"write_io port(0) value(0D)"}},
      {49, &B::ON1, {}, {}},
      {144, &B::OFF1, {}, {}},
      {17, &B::oggle8x1, {}, {refusal}},
      {49, &B::oggle8x1, {}, {refusal}},
      {144, &B::oggle8x1, {}, {refusal}},
  };
  std::vector<sim::SimDevice*> devices;
  std::uint8_t mac = 1;
  // All protocol version 4; MAC bytes 1 to 10 keep the ten devices apart.
  for (const Case& c : cases) devices.push_back(&add(device(4, c.product, true, mac++)));
  start_with();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(c.product) + " " + std::string(control_name(c.item)));
    select(*devices[i]);
    network.clear_sent();
    const std::size_t lines = log().size();
    // Menu commands go straight to the tool, not through the dialog.
    tool->command(c.item);
    clock.advance(10);
    const auto writes = sent_of(cmd::WriteIoPort);
    ASSERT_EQ(writes.size(), c.writes.size());
    for (std::size_t w = 0; w < writes.size(); ++w) {
      EXPECT_EQ(writes[w].bytes[11], c.writes[w].port);
      EXPECT_EQ(writes[w].bytes[12], c.writes[w].value);
      // Each write must also land in the simulated latch.
      EXPECT_EQ(devices[i]->io_port(c.writes[w].port).latch, c.writes[w].value);
    }
    EXPECT_EQ(network.sent().size(), writes.size()) << "nothing else is sent";
    EXPECT_EQ(log_since(lines), c.lines);
  }
  EXPECT_TRUE(dialogs.boxes.empty());
  // Refused toggles must leave the walk at its first step.
  EXPECT_EQ(session().io_port().toggle_step(), 1) << "refused walks do not move on";
}

TEST_F(NetworkChip, nine_toggles_walk_the_eight_outputs_and_start_again) {
  // The value each press leaves on P3 and P1: one output low, all others high.
  struct Step { int p3; int p1; IoWrite last; };
  // Presses 1 to 3 pull P3 bits 3, 4 and 5 low; presses 4 to 8 pull P1 bits 5, 6, 7, 0 and 1 low;
  // press 9 starts again at P3 bit 3.
  const std::vector<Step> steps = {
      {0xF7, 0xFF, {3, 0xF7}}, {0xEF, 0xFF, {3, 0xEF}}, {0xDF, 0xFF, {3, 0xDF}},
      {0xFF, 0xDF, {1, 0xDF}}, {0xFF, 0xBF, {1, 0xBF}}, {0xFF, 0x7F, {1, 0x7F}},
      {0xFF, 0xFE, {1, 0xFE}}, {0xFF, 0xFD, {1, 0xFD}}, {0xF7, 0xFF, {3, 0xF7}},
  };
  sim::SimDevice& d = add(device(3, 4, true, 1));
  start_with();
  for (std::size_t press = 0; press < steps.size(); ++press) {
    SCOPED_TRACE(press + 1);
    const Step& s = steps[press];
    network.clear_sent();
    const std::size_t lines = log().size();
    tool->command(&B::oggle8x1);
    clock.advance(10);
    const auto writes = sent_of(cmd::WriteIoPort);
    ASSERT_EQ(writes.size(), 3u);
    // Every press first sets both ports to 0xFF, then writes the one low output.
    const std::vector<IoWrite> expected = {{3, 0xFF}, {1, 0xFF}, s.last};
    for (std::size_t w = 0; w < 3; ++w) {
      EXPECT_EQ(writes[w].bytes[11], expected[w].port);
      EXPECT_EQ(writes[w].bytes[12], expected[w].value);
    }
    std::vector<std::string> expected_lines;
    for (const IoWrite& w : expected) expected_lines.push_back(write_io_line(w.port, w.value));
    EXPECT_EQ(log_since(lines), expected_lines);
    EXPECT_EQ(d.io_port(3).latch, s.p3);
    EXPECT_EQ(d.io_port(1).latch, s.p1);
  }
  // Nine presses are the eight outputs plus one, so the next press is the second step.
  EXPECT_EQ(session().io_port().toggle_step(), 2);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(NetworkChip, the_service_commands_do_nothing_outside_service_mode) {
  sim::SimDevice& d = add(device(3, 4, true, 1));
  // Empty settings lack features=32768, so the service commands stay off.
  start_with("");
  for (ControlId item : {&B::ReadWriteIOPort1, &B::ON1, &B::OFF1, &B::oggle8x1}) tool->command(item);
  clock.advance(3000);
  EXPECT_TRUE(network.sent().empty());
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_FALSE(form().shown);
  EXPECT_EQ(session().io_port().toggle_step(), 1);
  // The latch still holds its reset value: no write reached the device.
  EXPECT_EQ(d.io_port(3).latch, sim::kIoPortResetValue);
}

TEST_F(NetworkChip, the_older_program_uses_port_3_for_every_product_and_logs_only_the_step) {
  // The older program's profile, in service mode through its argument rather than the settings.
  profile = &yoq_conf_profile();
  service_mode_argument = true;
  // Product 17, which the case table above drives on port 0.
  sim::SimDevice& freescale = add(device(3, 17, true, 1));
  start_with("");
  ASSERT_FALSE(items().empty());
  const std::size_t lines = log().size();

  tool->command(&B::ON1);  // "OFF"
  clock.advance(10);
  EXPECT_EQ(freescale.io_port(3).latch, 0xFF);
  tool->command(&B::OFF1);  // "ON"
  clock.advance(10);
  EXPECT_EQ(freescale.io_port(3).latch, 0xEF);
  // Port 0 untouched despite the product.
  EXPECT_EQ(freescale.io_port(0).latch, sim::kIoPortResetValue);
  tool->command(&B::oggle8x1);
  clock.advance(10);
  EXPECT_EQ(freescale.io_port(3).latch, 0xF7);
  EXPECT_EQ(freescale.io_port(1).latch, 0xFF);
  // Of the OFF, ON and three toggle writes, only the toggle's last write is logged.
  EXPECT_EQ(log_since(lines), std::vector<std::string>{"write_io port(3) value(F7)"});

  click(&F::CheckBox9);  // Auto-Write does not read here
  click(kBitBox[1]);     // but a box still writes
  clock.advance(10);
  EXPECT_EQ(freescale.requests_of(cmd::ReadIoPort), 0);
  // Six writes: one each for OFF and ON, three for the toggle, one for the box.
  EXPECT_EQ(freescale.requests_of(cmd::WriteIoPort), 6);
  // The box write adds no log line either.
  EXPECT_EQ(log_since(lines).size(), 1u);
  // Every request is broadcast, this product included.
  for (const auto& s : network.sent()) EXPECT_TRUE(s.destination.broadcast);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// ---------------------------------------------------------- refusals

using IoRefusals = IoFixture;

// Every command that sends, as the user gives it.
struct Command {
  // Label for SCOPED_TRACE.
  const char* what;
  // Gives the command through the fixture, as a test would.
  std::function<void(IoFixture&)> give;
};
// Seven commands: the dialog's Read, Write and a bit box, the three network-chip items and the YOQ
// ping.
std::vector<Command> sending_commands() {
  return {
      {"Read", [](IoFixture& f) { f.press(&F::Button1); }},
      {"Write", [](IoFixture& f) { f.press(&F::Button2); }},
      {"bit box with Auto-Write",
       [](IoFixture& f) {
         // Setting the flag directly skips the read that ticking Auto-Write sends, so only the box
         // click tries to send; clearing it afterwards leaves Auto-Write off for the commands that
         // follow.
         f.form().CheckBox9.checked = true;
         f.click(kBitBox[3]);
         f.form().CheckBox9.checked = false;
       }},
      {"OFF", [](IoFixture& f) { f.tool->command(&B::ON1); }},
      {"ON", [](IoFixture& f) { f.tool->command(&B::OFF1); }},
      {"Toggle 8x", [](IoFixture& f) { f.tool->command(&B::oggle8x1); }},
      {"YOQ ping", [](IoFixture& f) { f.tool->command(&B::YOQping1); }},
  };
}

TEST_F(IoRefusals, without_a_selected_device_nothing_is_sent_and_the_user_is_told) {
  start_with();  // nothing found
  ASSERT_TRUE(items().empty());
  // Captured to show that no refused command starts an operation.
  const std::uint8_t pending = engine().pending_op();
  for (const Command& c : sending_commands()) {
    SCOPED_TRACE(c.what);
    dialogs.boxes.clear();
    c.give(*this);
    // Each command gives exactly one box, the no-device message.
    EXPECT_EQ(box_texts(), std::vector<std::string>{kNoDevice});
  }
  clock.advance(3000);
  EXPECT_TRUE(network.sent().empty());
  EXPECT_EQ(engine().pending_op(), pending);
  // The refused ping leaves its sequence at 0.
  EXPECT_EQ(session().ping().ping_sequence(), 0u);
}

TEST_F(IoRefusals, a_selection_outside_the_device_table_or_not_the_engines_is_refused) {
  add(device(3, 4, true, 1));
  add(device(3, 4, true, 2));
  start_with();
  struct Stale { const char* what; std::function<void(IoFixture&)> make; };
  // Three ways a selection can go stale with two devices found.
  const std::vector<Stale> stale = {
      {"entry without a record",
       [](IoFixture& f) {
         // A third list entry that matches none of the two records.
         f.board().ListBox1.items.push_back("ghost");
         f.board().ListBox1.item_index = 2;
       }},
      {"entry index far outside", [](IoFixture& f) { f.board().ListBox1.item_index = 100000; }},
      {"engine matches replies against another device",
       [](IoFixture& f) { f.engine().set_selected_mac(Mac{2, 0, 0, 0, 0, 9}); }},
  };
  for (const Stale& s : stale) {
    // Drops the ghost entry of an earlier round and selects the first device again, so each stale
    // state is made from a good selection.
    board().ListBox1.items.resize(2);
    tool->list_click(0);
    s.make(*this);
    for (const Command& c : sending_commands()) {
      SCOPED_TRACE(std::string(s.what) + ": " + c.what);
      dialogs.boxes.clear();
      c.give(*this);
      EXPECT_EQ(box_texts(), std::vector<std::string>{kNoDevice});
    }
  }
  clock.advance(3000);
  EXPECT_TRUE(network.sent().empty());
}

TEST_F(IoRefusals, commands_wait_for_a_running_search_which_then_ends_as_usual) {
  add(device(3, 4, true, 1));
  start_with();
  // Starts a search; 100 ms in, it still runs and a device is already listed.
  tool->command(&B::AllDevices1);
  clock.advance(100);
  ASSERT_TRUE(tool->searching());
  ASSERT_FALSE(items().empty()) << "a device is selected while the search runs";
  network.clear_sent();
  for (const Command& c : sending_commands()) {
    SCOPED_TRACE(c.what);
    dialogs.boxes.clear();
    c.give(*this);
    // Each command is refused with one information box instead of a send.
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Information);
    EXPECT_EQ(dialogs.boxes[0].text, "Please wait until a device search has ended.");
  }
  EXPECT_TRUE(network.sent().empty());
  // The refused commands do not cut the search short: it ends normally, enables the menu item
  // again and logs its count.
  finish_search();
  EXPECT_FALSE(tool->searching());
  EXPECT_TRUE(board().AllDevices1.enabled);
  EXPECT_TRUE(logged("1 devices found"));
}

}  // namespace
}  // namespace tvk::test
