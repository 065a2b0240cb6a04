#include "library/comm_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/os/clock.h"
#include "platform/os/modem_lines.h"
#include "platform/os/test_peers.h"
#include "platform/os/testing.h"

namespace {

using os::testing::LoopbackListener;
using os::testing::PtyPair;
namespace fs = std::filesystem;

std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// One packet as a device would send it: index, series and the data bytes.
std::string wire_packet(int index, int series, const std::uint8_t* data, const char* marker = "DP") {
    CommPacket p;
    p.head = std::uint8_t((index & 0x0F) | (series << 4));
    std::copy(data, data + 8, p.data);
    p.checksum = p.get_contol_summ();
    for (int j = 0; j < 8; ++j) {
        std::uint8_t code = CommPort::calculate_hamming_code(p.data[j]);
        p.hamming[j / 2] |= std::uint8_t(j % 2 == 0 ? code << 4 : code);
    }
    p.change_bits();
    return std::string(marker) + std::string(reinterpret_cast<const char*>(&p), sizeof p);
}

class SerialCommPort : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(port.open(pty.path())) << port.last_error();
        ASSERT_TRUE(port.configure(57600, CommPort::parity_none, 100, 2048, false)) << port.last_error();
    }
    os::ManualClock clock;
    os::ScopedClock use_clock{clock};
    PtyPair pty;
    CommPort port;
};

TEST(CommPortLife, OpenCloseAndWhatAClosedPortAnswers) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    CommPort port;
    char buf[4];
    int n = -1;
    EXPECT_FALSE(port.is_opened());
    EXPECT_FALSE(port.close());
    EXPECT_TRUE(port.configure(9600, 0, 100));  // nothing to configure
    EXPECT_FALSE(port.read(buf, 4, &n));
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(port.write("x", 1));
    EXPECT_EQ(port.read_byte(), CommPort::read_failed);
    EXPECT_FALSE(port.synchronize("DP"));
    EXPECT_FALSE(port.flush());
    EXPECT_FALSE(port.set_rts());
    EXPECT_FALSE(port.check_cts());
    EXPECT_FALSE(port.read_data2(buf, 4, false, "SP"));
    EXPECT_FALSE(port.send_data2(buf, 4));
    // Nothing to wait on: the read that follows takes its usual course.
    EXPECT_EQ(port.wait_for_input(1000, -1), CommPort::wait_result::input);

    ASSERT_TRUE(port.open(pty.path()));
    EXPECT_TRUE(port.is_opened());
    EXPECT_FALSE(port.is_tcp());
    EXPECT_EQ(port.name(), pty.path());
    EXPECT_FALSE(port.open(pty.path()));
    CommPort other;
    EXPECT_FALSE(other.open(pty.path()));
    EXPECT_NE(other.last_error().find(pty.path()), std::string::npos) << other.last_error();

    EXPECT_TRUE(port.configure(57600, CommPort::parity_even, 100, 2048, false));
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B57600));
    EXPECT_FALSE(port.configure(57601, CommPort::parity_none, 100));
    EXPECT_TRUE(port.close());
    EXPECT_FALSE(port.is_opened());
    EXPECT_TRUE(other.open(pty.path()));

    CommPort missing;
    EXPECT_FALSE(missing.open("/dev/no-such-tty"));
    EXPECT_FALSE(missing.is_opened());
}

TEST_F(SerialCommPort, ReadsEndShortOrFailOnTimeOut) {
    char buf[8];
    int n = -1;
    // Nothing came: a failure, never a successful read of 0 bytes.
    EXPECT_FALSE(port.read(buf, 4, &n));
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(port.short_read());
    EXPECT_TRUE(port.is_opened()) << "a time-out is no reason to reopen";
    EXPECT_TRUE(clock.sleeps().empty());

    port.clear_short_read();
    ASSERT_TRUE(pty.send("ab"));
    EXPECT_TRUE(port.read(buf, 4, &n));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(std::string(buf, 2), "ab");
    EXPECT_TRUE(port.short_read());

    port.clear_short_read();
    ASSERT_TRUE(pty.send("wxyz"));
    EXPECT_TRUE(port.read(buf, 4, &n));
    EXPECT_EQ(n, 4);
    EXPECT_FALSE(port.short_read());
    EXPECT_TRUE(port.read(buf, 0, &n));
    EXPECT_FALSE(port.short_read());

    ASSERT_TRUE(pty.send("\xFE\x7F"));
    EXPECT_EQ(port.read_byte(), -2);  // sign-extended
    EXPECT_EQ(port.read_byte(), 0x7F);
    EXPECT_EQ(port.read_byte(), CommPort::read_timeout);
    EXPECT_TRUE(port.short_read());

    ASSERT_TRUE(pty.send("abc"));
    std::memset(buf, 0, sizeof buf);
    EXPECT_FALSE(port.smart_read(buf, 5));
    EXPECT_EQ(std::string(buf, 3), "abc");
    ASSERT_TRUE(pty.send("abcde"));
    EXPECT_TRUE(port.smart_read(buf, 5));
    EXPECT_EQ(std::string(buf, 5), "abcde");
}

// A silent line is waited on with the stop request; the byte that ends the
// wait is left for the read.
TEST_F(SerialCommPort, WaitsForInputOrTheStopRequest) {
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    EXPECT_EQ(port.wait_for_input(20, stop[0]), CommPort::wait_result::timeout);
    ASSERT_TRUE(pty.send("Q"));
    EXPECT_EQ(port.wait_for_input(-1, -1), CommPort::wait_result::input);
    EXPECT_EQ(port.read_byte(), 'Q');
    ASSERT_EQ(::write(stop[1], "s", 1), 1);
    EXPECT_EQ(port.wait_for_input(-1, stop[0]), CommPort::wait_result::woken);
    ::close(stop[0]);
    ::close(stop[1]);
}

TEST_F(SerialCommPort, SynchronizeMatchesMarkersAsUnsignedBytes) {
    struct Case {
        const char* marker;
        std::string line;
        bool matched;
        bool short_read;
    } cases[] = {
        {"\xFE\xFF", "\xFE\xFF", true, false},
        {"\xFE\xFF", std::string("\xFE\x00", 2), false, false},
        {"SP", "SP", true, false},
        {"SP", "xSP", false, false},  // no search past the first wrong byte
        {"MMV", "MM", false, true},
        {"", "", true, false},
    };
    for (const auto& c : cases) {
        port.purge_input();
        port.clear_short_read();
        ASSERT_TRUE(pty.send(c.line));
        EXPECT_EQ(port.synchronize(c.marker), c.matched) << c.line;
        EXPECT_EQ(port.short_read(), c.short_read) << c.line;
    }
}

TEST_F(SerialCommPort, WritesFlushesAndPurges) {
    ASSERT_TRUE(port.write("\r\n\x11\x13\x00", 5));
    EXPECT_TRUE(port.flush());
    EXPECT_EQ(pty.receive(5), std::string("\r\n\x11\x13\x00", 5));
    ASSERT_TRUE(pty.send("stale"));
    ASSERT_TRUE(pty.wait_delivered(5));  // in the input before it is dropped
    EXPECT_TRUE(port.purge_input());
    EXPECT_EQ(port.read_byte(), CommPort::read_timeout);
}

TEST_F(SerialCommPort, ModemLinesReachTheDeviceAndCtsIsReadFromIt) {
    os::RecordingModemControl lines;
    os::ScopedModemControl use(lines);
    EXPECT_TRUE(port.set_rts());
    EXPECT_TRUE(port.set_dtr());
    EXPECT_TRUE(port.clear_rts());
    EXPECT_TRUE(port.clear_dtr());
    using C = os::RecordingModemControl::Change;
    const std::vector<C> want = {{os::ModemLine::rts, true},
                                 {os::ModemLine::dtr, true},
                                 {os::ModemLine::rts, false},
                                 {os::ModemLine::dtr, false}};
    EXPECT_EQ(lines.changes(), want);
    lines.set_input(os::ModemLine::cts, true);
    EXPECT_TRUE(port.check_cts());
    lines.set_input(os::ModemLine::cts, false);
    EXPECT_FALSE(port.check_cts());

    // A line state that cannot be read is no CTS, and the cause is kept.
    lines.set_input(os::ModemLine::cts, true);
    lines.fail_with("line unplugged");
    EXPECT_FALSE(port.check_cts());
    EXPECT_NE(port.last_error().find(pty.path()), std::string::npos) << port.last_error();
    EXPECT_NE(port.last_error().find("line unplugged"), std::string::npos) << port.last_error();
    EXPECT_FALSE(port.set_rts());
}

// A pseudo-terminal has no modem lines: the kernel's answer is the port's.
TEST_F(SerialCommPort, ModemLinesADeviceLacksAreFailuresWithTheCause) {
    EXPECT_FALSE(port.set_rts());
    EXPECT_NE(port.last_error().find(std::strerror(ENOTTY)), std::string::npos) << port.last_error();
    EXPECT_FALSE(port.check_cts());
}

TEST(CommPortReopen, AFailedReadReopensTheDeviceWithItsSettings) {
    os::ManualClock clock;
    os::ScopedClock use_clock(clock);
    auto dir = fs::temp_directory_path() / ("commport_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto link = dir / "ttyLINK";
    auto first = std::make_unique<PtyPair>();
    PtyPair second;
    ASSERT_TRUE(first->ok() && second.ok());
    fs::create_symlink(first->path(), link);

    CommPort port;
    ASSERT_TRUE(port.open(link.string()));
    ASSERT_TRUE(port.configure(19200, CommPort::parity_none, 100));
    // The cable is pulled and another device answers under the same name.
    first.reset();
    fs::remove(link);
    fs::create_symlink(second.path(), link);

    char buf[4];
    EXPECT_FALSE(port.read(buf, 4));
    EXPECT_EQ(clock.sleeps(), std::vector<int>{CommPort::reopen_pause_ms});
    ASSERT_TRUE(port.is_opened()) << port.last_error();
    termios t{};
    ASSERT_EQ(::tcgetattr(second.slave(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    ASSERT_TRUE(second.send("ok"));
    int n = 0;
    EXPECT_TRUE(port.read(buf, 2, &n));
    EXPECT_EQ(std::string(buf, 2), "ok");

    // A device that stays away leaves the port closed, and each later read
    // waits its pause before trying again, never spinning.
    second.close();
    fs::remove(link);
    EXPECT_EQ(port.read_byte(), CommPort::read_failed);
    EXPECT_FALSE(port.is_opened());
    EXPECT_TRUE(port.is_lost());
    EXPECT_FALSE(port.read(buf, 4));
    EXPECT_FALSE(port.read(buf, 4));
    EXPECT_EQ(clock.sleeps(), (std::vector<int>{CommPort::reopen_pause_ms, CommPort::reopen_pause_ms,
                                                CommPort::lost_retry_ms, CommPort::lost_retry_ms}));
    EXPECT_NE(port.last_error().find("still away"), std::string::npos) << port.last_error();

    // When it comes back under its name, the next try gets the line again,
    // with the settings last given.
    PtyPair third;
    ASSERT_TRUE(third.ok());
    fs::create_symlink(third.path(), link);
    EXPECT_TRUE(port.try_recover()) << port.last_error();
    ASSERT_TRUE(third.send("up"));
    n = 0;
    EXPECT_TRUE(port.read(buf, 2, &n)) << port.last_error();
    EXPECT_EQ(std::string(buf, std::size_t(n)), "up");
    EXPECT_FALSE(port.is_lost());
    ASSERT_EQ(::tcgetattr(third.slave(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    fs::remove_all(dir);
}

// The packet protocol through a real line.

TEST_F(SerialCommPort, SentPacketsMatchTheReferenceEncoder) {
    std::ifstream vectors(STATION_SOURCE_DIR "/library/testdata/comm_packets.txt");
    ASSERT_TRUE(vectors) << "comm_packets.txt";
    std::string message_hex, wire_hex;
    int count = 0;
    while (vectors >> message_hex >> wire_hex) {
        std::string message = message_hex == "-" ? "" : from_hex(message_hex);
        std::string wire = from_hex(wire_hex);
        clock.clear();
        ASSERT_TRUE(port.send_data2(message.data(), int(message.size())));
        EXPECT_EQ(pty.receive(wire.size()), wire) << message_hex;
        EXPECT_EQ(clock.sleeps(), std::vector<int>(message.size() / 8 + 1, CommPort::packet_pause_ms));
        ++count;
    }
    EXPECT_GE(count, 8);
    EXPECT_FALSE(port.send_data2("x", 128));
    EXPECT_FALSE(port.send_data2("x", -1));
    EXPECT_EQ(pty.receive(1, 50), "");
}

TEST_F(SerialCommPort, MessagesOfEveryLengthRoundTrip) {
    for (int length = 0; length <= CommPort::max_message; ++length) {
        std::string message;
        for (int i = 0; i < length; ++i) message += char((i * 73 + length * 11) & 0xFF);
        ASSERT_TRUE(port.send_data2(message.data(), length));
        std::string wire = pty.receive(std::size_t(length / 8 + 1) * 16);
        ASSERT_EQ(wire.size(), std::size_t(length / 8 + 1) * 16);
        ASSERT_TRUE(pty.send(wire));
        std::string back(std::size_t(length) + 1, '#');  // one byte more: must stay untouched
        ASSERT_TRUE(port.read_data2(back.data(), length, false, "DP")) << length;
        EXPECT_EQ(back.substr(0, std::size_t(length)), message);
        EXPECT_EQ(back.back(), '#');
    }
    EXPECT_EQ(port.get_corrected_error_counter(), 0);
    EXPECT_EQ(port.get_uncorrected_error_counter(), 0);
    EXPECT_EQ(pty.receive(1, 20), "") << "no acknowledgement was asked for";
}

TEST_F(SerialCommPort, SingleBitErrorsAreRepairedWhereThePacketPinsThemDown) {
    const std::uint8_t data[8] = {0x12, 0x80, 0xFF, 0x00, 0x41, 0x7E, 0xC3, 0x99};
    const std::string good = wire_packet(0, 0, data);
    int accepted = 0, refused = 0;
    for (std::size_t byte = 2; byte < good.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string bad = good;
            bad[byte] = char(bad[byte] ^ (1 << bit));
            ASSERT_TRUE(pty.send(bad));
            CommPacket p;
            bool ok = port.read_packet(p, "DP");
            ok ? ++accepted : ++refused;
            EXPECT_EQ(port.get_corrected_error_counter(), accepted);
            EXPECT_EQ(port.get_uncorrected_error_counter(), refused);
            if (ok) {
                // Whatever is taken is the packet that was sent.
                EXPECT_EQ(p.head, 0) << byte << ":" << bit;
                EXPECT_TRUE(std::equal(p.data, p.data + 8, data)) << byte << ":" << bit;
            }
            std::size_t offset = byte - 2;
            if (offset >= 2 && offset < 10) {
                // Packet byte 2+i carries bit 7-i of every data byte.
                int data_bit = 7 - int(offset - 2), data_byte = 7 - bit;
                bool low_byte_of_word = data_byte % 2 == 0;
                // Flips in the low byte of a checksum word, and the upper bits
                // of the high byte, always show in the checksum: repaired.
                if (low_byte_of_word || data_bit >= 4 || data_bit == 2) {
                    EXPECT_TRUE(ok) << "data byte " << data_byte << " bit " << data_bit;
                }
            }
        }
    }
    // The checksum misses flips of bits 0, 1 and 3 of a high byte, which then
    // read the same as a flip of the matching code bit: refused, not guessed.
    EXPECT_GE(accepted, 80);
    EXPECT_LE(refused, 32);

    // Two bits of one data byte: past repair.
    port.reset_error_counters();
    CommPacket p;
    std::string two_in_one = good;
    // Bits 0 and 1 of data byte 2 travel in wire rows 7 and 6, column 2.
    two_in_one[2 + 2 + 7] = char(two_in_one[2 + 2 + 7] ^ (0x80 >> 2));
    two_in_one[2 + 2 + 6] = char(two_in_one[2 + 2 + 6] ^ (0x80 >> 2));
    ASSERT_TRUE(pty.send(two_in_one));
    EXPECT_FALSE(port.read_packet(p, "DP"));
    EXPECT_EQ(port.get_uncorrected_error_counter(), 1);
    EXPECT_EQ(port.get_corrected_error_counter(), 0);
}

TEST_F(SerialCommPort, AMessageNeedsSlotsZeroToNMinusOneOfOneSeries) {
    std::uint8_t a[8], b[8], c[8];
    for (int i = 0; i < 8; ++i) {
        a[i] = std::uint8_t('a' + i);
        b[i] = std::uint8_t('A' + i);
        c[i] = std::uint8_t('0' + i);
    }
    std::uint8_t buf[16];

    // A stale packet of a longer message never stands in for a missing one.
    ASSERT_TRUE(pty.send(wire_packet(2, 0, c) + wire_packet(0, 0, a)));
    EXPECT_FALSE(port.read_data2(buf, 12, false, "SP")) << "marker differs";
    port.purge_input();
    ASSERT_TRUE(pty.send(wire_packet(2, 0, c, "SP") + wire_packet(0, 0, a, "SP")));
    EXPECT_FALSE(port.read_data2(buf, 12, false, "SP"));
    EXPECT_TRUE(port.short_read()) << "ended by the time-out waiting for packet 1";

    ASSERT_TRUE(pty.send(wire_packet(2, 0, c, "SP") + wire_packet(0, 0, a, "SP") + wire_packet(1, 0, b, "SP")));
    EXPECT_TRUE(port.read_data2(buf, 12, false, "SP"));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 12), "abcdefghABCD");

    // Five packets that do not belong make the read give up.
    std::string strays;
    for (int i = 0; i < 5; ++i) strays += wire_packet(3 + i, 0, c, "SP");
    ASSERT_TRUE(pty.send(strays + wire_packet(0, 0, a, "SP") + wire_packet(1, 0, b, "SP")));
    EXPECT_FALSE(port.read_data2(buf, 12, false, "SP"));
    EXPECT_FALSE(port.short_read());
    port.purge_input();

    // Series: a full set of one series replaces a mixed one.
    ASSERT_TRUE(pty.send(wire_packet(0, 1, c, "SP") + wire_packet(1, 2, b, "SP") + wire_packet(0, 2, a, "SP")));
    EXPECT_TRUE(port.read_data2(buf, 15, false, "SP"));  // two packets
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 15), "abcdefghABCDEFG");
    ASSERT_TRUE(pty.send(wire_packet(0, 1, a, "SP") + wire_packet(1, 2, b, "SP")));
    EXPECT_FALSE(port.read_data2(buf, 8, false, "SP"));
    EXPECT_TRUE(port.short_read());

    EXPECT_FALSE(port.read_data2(buf, 128, false, "SP"));
}

TEST_F(SerialCommPort, ACompleteMessageIsAcknowledgedTwice) {
    std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint8_t zero[8] = {};
    ASSERT_TRUE(pty.send(wire_packet(0, 5, data, "SP") + wire_packet(1, 5, zero, "SP")));
    clock.clear();
    std::uint8_t buf[8];
    ASSERT_TRUE(port.read_data2(buf, 8, true, "SP"));
    EXPECT_EQ(pty.receive(4), "CFCF");
    EXPECT_EQ(clock.sleeps(), (std::vector<int>{CommPort::packet_pause_ms, CommPort::packet_pause_ms}));
    EXPECT_TRUE(std::equal(buf, buf + 8, data));

    // A packet cut short is a failed read, and not a damaged packet.
    ASSERT_TRUE(pty.send(wire_packet(0, 0, data, "SP").substr(0, 12)));
    EXPECT_FALSE(port.read_data2(buf, 4, true, "SP"));
    EXPECT_TRUE(port.short_read());
    EXPECT_EQ(port.get_uncorrected_error_counter(), 0);
    EXPECT_EQ(pty.receive(1, 20), "");
}

// A device that never reads: the line's queue is full (the helper's own end
// of the line filled it), so a write cannot go. It ends at the write's bound
// as a line fault: the port is reopened after its pause, and works again
// once the device takes bytes.
TEST_F(SerialCommPort, AWriteTheDeviceNeverTakesIsALineFaultAndTheLineIsReopened) {
    ASSERT_GT(pty.fill_toward_master(), 0u);
    clock.clear();
    auto written = std::async(std::launch::async, [&] { return port.write("CF", 2); });
    if (written.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the write did not end at its bound";
        pty.close();
    }
    EXPECT_FALSE(written.get());
    EXPECT_EQ(port.line_faults(), 1);
    EXPECT_NE(port.last_error().find("write timed out"), std::string::npos) << port.last_error();
    EXPECT_EQ(clock.sleeps(), std::vector<int>{CommPort::reopen_pause_ms});
    EXPECT_TRUE(port.is_opened());
    EXPECT_FALSE(port.is_lost());

    // The device reads again.
    char drop[4096];
    for (bool more = true; more; ::usleep(20000)) {
        more = false;
        while (::read(pty.master(), drop, sizeof drop) > 0) more = true;
    }
    EXPECT_TRUE(port.write("ok", 2)) << port.last_error();
    EXPECT_EQ(pty.receive(2), "ok");
    EXPECT_EQ(port.line_faults(), 1);

    // A stop request is no line fault.
    ASSERT_GT(pty.fill_toward_master(), 0u);
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    ASSERT_EQ(::write(wake[1], "s", 1), 1);
    port.set_wake_fd(wake[0]);
    EXPECT_FALSE(port.write("CF", 2));
    EXPECT_EQ(port.line_faults(), 1);
    port.set_wake_fd(-1);
    ::close(wake[0]);
    ::close(wake[1]);
}

// A frame the caller's deadline cut mid-way is read whole on the next try,
// from the bytes that came before the cut and those after; its repaired
// packet counts once. A frame taken, or one whose exchange wrote to the
// line, is never given back.
TEST_F(SerialCommPort, AFrameCutByTheDeadlineIsReadWholeNextTime) {
    std::uint8_t a[8], b[8];
    for (int i = 0; i < 8; ++i) {
        a[i] = std::uint8_t('a' + i);
        b[i] = std::uint8_t('A' + i);
    }
    std::string first = wire_packet(0, 0, a, "SP");
    first[2 + 5] ^= 0x10;  // one flipped bit, repaired
    const std::string second = wire_packet(1, 0, b, "SP");
    std::uint8_t buf[16] = {};

    ASSERT_TRUE(pty.send(first + second.substr(0, 5)));
    ASSERT_TRUE(pty.wait_delivered(first.size() + 5));
    port.begin_frame();
    port.set_deadline(0);
    EXPECT_FALSE(port.read_data2(buf, 12, false, "SP"));
    port.clear_deadline();
    EXPECT_TRUE(port.end_frame(false));

    ASSERT_TRUE(pty.send(second.substr(5)));
    port.begin_frame();
    EXPECT_TRUE(port.read_data2(buf, 12, false, "SP")) << port.last_error();
    EXPECT_FALSE(port.end_frame(true));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 12), "abcdefghABCD");
    EXPECT_EQ(port.get_corrected_error_counter(), 1);

    // Without a deadline a time-out spends what came.
    ASSERT_TRUE(pty.send(first));
    port.begin_frame();
    EXPECT_FALSE(port.read_data2(buf, 12, false, "SP"));
    EXPECT_FALSE(port.end_frame(false));
    // A cut exchange that wrote (a request) is not read twice.
    ASSERT_TRUE(pty.send(first));
    ASSERT_TRUE(pty.wait_delivered(first.size()));
    port.begin_frame();
    ASSERT_TRUE(port.write("RQ", 2));
    port.set_deadline(0);
    EXPECT_FALSE(port.read_data2(buf, 12, false, "SP"));
    port.clear_deadline();
    EXPECT_FALSE(port.end_frame(false));
    EXPECT_EQ(pty.receive(2), "RQ");
    EXPECT_EQ(port.wait_for_input(0, -1), CommPort::wait_result::timeout) << "nothing was given back";
}

// TCP.

class TcpCommPort : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(server.port(), 0); }
    void TearDown() override {
        if (peer >= 0) ::close(peer);
    }
    bool accept_peer() {
        if (peer >= 0) ::close(peer);
        peer = server.accept();
        return peer >= 0;
    }
    os::ManualClock clock;
    os::ScopedClock use_clock{clock};
    LoopbackListener server;
    CommPort port;
    int peer = -1;
};

TEST_F(TcpCommPort, ConnectsOnOpenAndCarriesBytesAndPackets) {
    ASSERT_TRUE(port.open(server.address()));
    EXPECT_TRUE(port.is_tcp());
    EXPECT_TRUE(port.is_connected()) << port.last_error();
    EXPECT_EQ(clock.sleeps(), std::vector<int>{CommPort::connect_pause_ms});
    ASSERT_TRUE(accept_peer());
    EXPECT_TRUE(port.configure(57600, 0, 100)) << "nothing to configure";
    EXPECT_EQ(port.wait_for_input(1000, -1), CommPort::wait_result::input);  // a socket is read as before
    EXPECT_FALSE(port.set_rts());
    EXPECT_TRUE(port.flush());
    EXPECT_FALSE(port.open(server.address()));

    ASSERT_EQ(::write(peer, "\xFE\xFFpq", 4), 4);
    EXPECT_TRUE(port.synchronize("\xFE\xFF"));
    char buf[200];
    int n = 0;
    EXPECT_TRUE(port.read(buf, 2, &n));
    EXPECT_EQ(std::string(buf, 2), "pq");

    std::string message = "station to device";
    ASSERT_TRUE(port.send_data2(message.data(), int(message.size())));
    std::string wire(48, '\0');
    std::size_t got = 0;
    while (got < wire.size()) {
        ssize_t r = ::read(peer, wire.data() + got, wire.size() - got);
        ASSERT_GT(r, 0);
        got += std::size_t(r);
    }
    for (std::size_t i = 0; i < wire.size(); i += 16) wire[i] = 'S';  // answer behind "SP"
    ASSERT_EQ(::write(peer, wire.data(), wire.size()), ssize_t(wire.size()));
    ASSERT_TRUE(port.read_data2(buf, int(message.size()), true, "SP"));
    EXPECT_EQ(std::string(buf, message.size()), message);
    char ack[4];
    ASSERT_EQ(::read(peer, ack, 4), 4);
    EXPECT_EQ(std::string(ack, 4), "CFCF");
    auto sleeps = clock.sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), CommPort::connect_pause_ms), 1)
        << "no reconnect while the link held";
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), CommPort::packet_pause_ms), 5)
        << "three packets sent, two acknowledgements";
}

// What a device sent and nobody read is dropped on a socket too; a peer
// gone by then shows as a purge that failed.
TEST_F(TcpCommPort, PurgeDropsWhatCameAndNotWhatComesAfter) {
    ASSERT_TRUE(port.open(server.address()));
    ASSERT_TRUE(accept_peer());
    ASSERT_EQ(::write(peer, "\x55\x55\x55stale", 8), 8);
    char buf[8];
    int n = 0;
    ASSERT_TRUE(port.read(buf, 1, &n));  // the bytes are there to drop
    EXPECT_TRUE(port.purge_input());
    ASSERT_EQ(::write(peer, "\xFE\xFFok", 4), 4);
    EXPECT_TRUE(port.synchronize("\xFE\xFF"));
    ASSERT_TRUE(port.read(buf, 2, &n));
    EXPECT_EQ(std::string(buf, 2), "ok");
    ::close(peer);
    peer = -1;
    EXPECT_FALSE(port.purge_input());
    EXPECT_FALSE(port.is_connected());
}

TEST_F(TcpCommPort, APeerThatClosesIsReconnectedAfterThePause) {
    ASSERT_TRUE(port.open(server.address()));
    ASSERT_TRUE(accept_peer());
    ::close(peer);
    peer = -1;

    char buf[4];
    EXPECT_FALSE(port.read(buf, 4));
    EXPECT_TRUE(port.short_read());
    EXPECT_FALSE(port.is_connected());
    EXPECT_EQ(clock.sleeps().size(), 1u) << "the failed read itself does not wait";

    std::thread device([&] {
        if (accept_peer()) (void)!::write(peer, "back", 4);
    });
    int n = 0;
    EXPECT_TRUE(port.read(buf, 4, &n));
    device.join();
    EXPECT_EQ(std::string(buf, 4), "back");
    EXPECT_TRUE(port.is_connected());
    EXPECT_EQ(clock.sleeps(), (std::vector<int>{CommPort::connect_pause_ms, CommPort::connect_pause_ms}));

    // Writing into a closed connection fails, quietly (no SIGPIPE).
    ::close(peer);
    peer = -1;
    bool failed = false;
    char block[4096] = {};
    for (int i = 0; i < 50 && !failed; ++i) failed = !port.write(block, sizeof block);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(port.is_connected());
}

TEST_F(TcpCommPort, AnUnreachableDeviceIsRetriedAtThePausesPace) {
    int port_number = server.port();
    server.stop();
    ASSERT_TRUE(port.open("127.0.0.1:" + std::to_string(port_number))) << "a TCP name always opens";
    EXPECT_FALSE(port.is_connected());
    char buf[4];
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(port.read(buf, 4));
    EXPECT_EQ(port.read_byte(), CommPort::read_failed);
    EXPECT_FALSE(port.write("x", 1));
    EXPECT_FALSE(port.read_data2(buf, 4, false, "SP"));
    // One pause before every attempt: open, three reads, one byte, one write,
    // one message read (which gives up on the first failed read).
    EXPECT_EQ(clock.sleeps(), std::vector<int>(7, CommPort::connect_pause_ms));
    EXPECT_TRUE(port.close());
    EXPECT_FALSE(port.is_opened());
}

// A silent peer holds a read no longer than the caller's deadline, or a
// stop request; the connection stays.
TEST_F(TcpCommPort, ADeadlineOrAStopEndsTheWaitForASilentPeer) {
    ASSERT_TRUE(port.open(server.address()));
    ASSERT_TRUE(accept_peer());
    const auto took_ms = [](auto since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
    };
    auto start = std::chrono::steady_clock::now();
    port.set_deadline(50);
    EXPECT_EQ(port.read_byte(), CommPort::read_failed);
    port.clear_deadline();
    // Well short of the 3 s wait, however loaded the machine.
    EXPECT_LT(took_ms(start), CommPort::tcp_wait_ms - 500);
    EXPECT_TRUE(port.is_connected());

    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    ASSERT_EQ(::write(wake[1], "s", 1), 1);
    port.set_wake_fd(wake[0]);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.read_byte(), CommPort::read_failed);
    EXPECT_LT(took_ms(start), CommPort::tcp_wait_ms - 500);
    EXPECT_TRUE(port.is_connected());
    ASSERT_EQ(::write(peer, "q", 1), 1);
    // What has come is still read while the stop is pending.
    EXPECT_TRUE(os::testing::wait_until([&] { return port.read_byte() == 'q'; }, 10000, 1));
    port.set_wake_fd(-1);
    ::close(wake[0]);
    ::close(wake[1]);
}

// A silent peer: a byte that does not come is a failed read over TCP (not
// a time-out, nor a byte 0), the connection stays, and a read byte by byte
// ends there, false, keeping what came before it and inventing nothing.
TEST_F(TcpCommPort, ATimeOutIsNeitherDataNorADisconnection) {
    ASSERT_TRUE(port.open(server.address()));
    ASSERT_TRUE(accept_peer());
    ASSERT_EQ(::write(peer, "ab", 2), 2);
    char buf[4];
    int n = 0;
    EXPECT_FALSE(port.read(buf, 4, &n));  // waits the 3 s for the rest
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(port.short_read());
    EXPECT_TRUE(port.is_connected());
    port.clear_short_read();
    port.set_deadline(50);
    EXPECT_EQ(port.read_byte(), CommPort::read_failed);
    EXPECT_TRUE(port.short_read());
    EXPECT_TRUE(port.is_connected());
    ASSERT_EQ(::write(peer, "cd", 2), 2);
    char got[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_FALSE(port.smart_read(got, 5));
    EXPECT_EQ(std::string(got, 5), "cdxxx") << "nothing stored past the byte that did not come";
    EXPECT_TRUE(port.is_connected());
    port.clear_deadline();
    ASSERT_EQ(::write(peer, "e", 1), 1);
    EXPECT_EQ(port.read_byte(), 'e');
    EXPECT_EQ(clock.sleeps().size(), 1u);
}

// A converter that never answers (its queue full: the connect neither made
// nor refused) holds no read past the caller's deadline, and a stop request
// ends the wait at once; the attempt goes on across the reads and connects
// once the converter takes connections again.
TEST(TcpCommPortHung, AConnectThatNeverEndsHoldsNoReadPastItsDeadline) {
    os::testing::FullListener unit;
    ASSERT_NE(unit.port(), 0) << "the listener's queue could not be filled";
    CommPort port;
    const auto took_ms = [](std::int64_t since) { return os::steady_now_ms() - since; };
    std::int64_t start = os::steady_now_ms();
    port.set_deadline(0);
    ASSERT_TRUE(port.open(unit.address())) << "a TCP name always opens";
    EXPECT_LT(took_ms(start), 500);
    EXPECT_FALSE(port.is_connected());
    // Through the pause and well into the attempt.
    char buf[4];
    for (start = os::steady_now_ms(); took_ms(start) < 2000;) {
        const std::int64_t read_start = os::steady_now_ms();
        port.set_deadline(150);
        EXPECT_FALSE(port.read(buf, 4));
        EXPECT_LT(took_ms(read_start), 650);
        EXPECT_TRUE(port.short_read());
        EXPECT_FALSE(port.is_connected());
    }
    port.clear_deadline();

    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    ASSERT_EQ(::write(wake[1], "s", 1), 1);
    port.set_wake_fd(wake[0]);
    start = os::steady_now_ms();
    EXPECT_EQ(port.read_byte(), CommPort::read_failed);
    EXPECT_LT(took_ms(start), 500) << "a stop ends the wait";
    port.set_wake_fd(-1);
    ::close(wake[0]);
    ::close(wake[1]);

    // Taken in: the attempt in progress (or the next one) connects.
    EXPECT_TRUE(os::testing::wait_until(
        [&] {
            unit.drain();
            port.set_deadline(100);
            (void)port.read_byte();
            return port.is_connected();
        },
        20000, 1))
        << port.last_error();
}

}  // namespace
