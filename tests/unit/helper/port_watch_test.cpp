/*
 * Tests how the helper finds the game's UDP ports in a /proc tree and how PortWatch passes changes
 * on. FakeProc builds a throwaway tree in a temporary directory, with each process's comm, cmdline
 * and fd links plus a net/udp table. The scans take its root, so they read this tree. A scan picks
 * the first game process it finds, collects the inodes of that process's socket links and returns
 * the ports of the table rows with those inodes. PortWatch keeps the latest list and problem,
 * counts changes in generation and signals them on a pollable descriptor until cleared.
 */
#include "helper/port_watch.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include "common/helper_datagram.hpp"
#include "support/temp_dir.hpp"

namespace {

const char* const udp_header =
    "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n";

// Builds a row in the /proc/net/udp layout. Only the slot, the hex local address and port, and the
// inode vary; the inode sits after the uid and timeout columns.
std::string udp_row(int slot, const char* local, std::uint64_t inode) {
  return "  " + std::to_string(slot) + ": " + local +
         " 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 " + std::to_string(inode) +
         " 2 0000000000000000 0\n";
}

// A fake /proc: processes with a name, argv[0] and socket descriptors.
class FakeProc {
 public:
  void process(int pid, const std::string& comm, std::vector<std::uint64_t> sockets,
               const std::string& argv0 = "") {
    const fs::path dir = root_ / std::to_string(pid);
    fs::create_directories(dir / "fd");
    spit(dir / "comm", comm + "\n");
    // cmdline holds NUL-terminated arguments, so argv0 followed by one NUL is a one-argument
    // command line.
    spit(dir / "cmdline", argv0 + std::string(1, '\0'));
    int fd = 3;
    // fd 0 links to /dev/null, a non-socket link the scan must pass over; socket links start at 3.
    fs::create_symlink("/dev/null", dir / "fd" / "0");
    for (const auto inode : sockets) {
      fs::create_symlink("socket:[" + std::to_string(inode) + "]", dir / "fd" / std::to_string(fd++));
    }
  }
  void udp(const std::string& rows) {
    fs::create_directories(root_ / "net");
    spit(root_ / "net" / "udp", udp_header + rows);
  }
  const fs::path& root() const { return root_.path(); }

 private:
  TempDir root_;
};

TEST(PortWatch, GameNameIsACaseInsensitivePrefix) {
  // comm keeps at most 15 bytes, so the match must hold for a cut name. It needs the full prefix
  // at the start, in any case.
  EXPECT_TRUE(is_game_process_name("TheIsleClient-W"));  // comm is cut to 15 bytes
  EXPECT_TRUE(is_game_process_name("THEISLECLIENT"));
  EXPECT_TRUE(is_game_process_name("theisleclient-win64-shipping.exe"));
  EXPECT_FALSE(is_game_process_name("TheIsleClien"));
  EXPECT_FALSE(is_game_process_name("xTheIsleClient"));
}

TEST(PortWatch, ParsesTheUdpTable) {
  // Local address "0100007F:1F90" is hex, so port 0x1F90 is 8080. The garbage line is dropped
  // without ending the parse.
  const auto rows = parse_proc_net_udp(std::string(udp_header) + udp_row(0, "0100007F:1F90", 111) +
                                       "garbage line\n" + udp_row(1, "00000000:0000", 222));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].port, 8080);
  EXPECT_EQ(rows[0].inode, 111u);
  EXPECT_EQ(rows[1].port, 0);
  // Only the exact socket:[N] link form, closing bracket included, yields an inode.
  EXPECT_EQ(socket_inode("socket:[4242]"), 4242u);
  EXPECT_FALSE(socket_inode("pipe:[4242]"));
  EXPECT_FALSE(socket_inode("socket:[42"));
}

TEST(PortWatch, ScanListsTheFirstGamesPortsInTableOrderWithDuplicates) {
  FakeProc proc;
  proc.process(7, "bash", {500});
  proc.process(20, "TheIsleClient-W", {300, 100});
  proc.process(100, "theisleclient", {400});  // a later game process does not count
  // Only the rows for pid 20's inodes 100 and 300 count. Inode 300 appears twice with port 0x1E61
  // (7777), and both rows are kept. The result follows row order, not descriptor order, which
  // lists 300 before 100.
  proc.udp(udp_row(0, "0100007F:1F90", 100) + udp_row(1, "00000000:0050", 500) + udp_row(2, "0A090902:1E61", 300) +
           udp_row(3, "0100007F:1E61", 300) + udp_row(4, "00000000:0001", 400));
  EXPECT_EQ(scan_game_udp_ports(proc.root()), (PortList{8080, 7777, 7777}));
}

TEST(PortWatch, ScanFindsTheGameByAWindowsPathAndIsEmptyWithoutIt) {
  FakeProc with_path;
  // The comm here is not a game name. The match comes from argv[0], a Windows path ending in the
  // game's file name.
  with_path.process(9, "wine64-preload", {100}, "C:\\Games\\TheIsle\\TheIsleClient-Win64-Shipping.exe");
  with_path.udp(udp_row(0, "00000000:1F90", 100));
  EXPECT_EQ(scan_game_udp_ports(with_path.root()), (PortList{8080}));

  FakeProc without;
  without.process(9, "bash", {100});
  without.udp(udp_row(0, "00000000:1F90", 100));
  EXPECT_TRUE(scan_game_udp_ports(without.root()).empty());

  FakeProc no_table;
  no_table.process(9, "TheIsleClient-W", {100});
  // A game is found but there is no net/udp file, and the result is simply an empty list.
  EXPECT_TRUE(scan_game_udp_ports(no_table.root()).empty());
}

TEST(PortWatch, OnlyAGameInTheHelpersNetworkNamespaceCounts) {
  FakeProc proc;
  proc.process(5, "TheIsleClient-W", {100});  // another namespace's game
  proc.process(9, "TheIsleClient-W", {200});
  // The helper's own namespace is read from self/ns/net. Pid 5 links to a different net namespace
  // and is skipped. Pid 9 matches and gives port 0xC8 (200).
  fs::create_directories(proc.root() / "self" / "ns");
  fs::create_symlink("net:[4026531840]", proc.root() / "self" / "ns" / "net");
  fs::create_directories(proc.root() / "5" / "ns");
  fs::create_symlink("net:[4026532999]", proc.root() / "5" / "ns" / "net");
  fs::create_directories(proc.root() / "9" / "ns");
  fs::create_symlink("net:[4026531840]", proc.root() / "9" / "ns" / "net");
  proc.udp(udp_row(0, "00000000:0064", 100) + udp_row(1, "00000000:00C8", 200));
  EXPECT_EQ(scan_game_udp_ports(proc.root()), (PortList{200}));
}

TEST(PortWatch, GenerationMovesOnlyWhenTheListChanges) {
  PortWatch watch({1, 2});
  // The same list is no change, and generation stays 0. The reversed list is a change.
  EXPECT_FALSE(watch.replace_if_changed({1, 2}));
  EXPECT_EQ(watch.generation(), 0u);
  EXPECT_TRUE(watch.replace_if_changed({2, 1}));  // order counts
  EXPECT_EQ(watch.generation(), 1u);
  EXPECT_EQ(watch.copy(), (PortList{2, 1}));
}

TEST(PortWatch, GameTextOnlyWhenTheListTurnsEmptyOrNonEmpty) {
  // Texts come only when the list turns from empty to non-empty or back. A list that changes but
  // stays non-empty gives none.
  EXPECT_EQ(game_text_on_change({}, {5}), helper_status_game_open);
  EXPECT_EQ(game_text_on_change({5}, {}), helper_status_game_closed);
  EXPECT_FALSE(game_text_on_change({5}, {6, 7}));
  EXPECT_FALSE(game_text_on_change({}, {}));
}

// A running game whose sockets cannot be read is said, with the reason and
// its process, instead of passing for no game; a game that ended meanwhile
// is simply gone.
TEST(PortWatch, AGameWhoseSocketsCannotBeReadIsReportedWithTheReason) {
  FakeProc proc;
  proc.process(30, "TheIsleClient-W", {});
  // An empty file in place of the fd folder makes the listing fail while the process entry
  // remains. The problem names pid 30 and starts with a fixed text, followed by the reason.
  fs::remove_all(proc.root() / "30" / "fd");
  spit(proc.root() / "30" / "fd", "");  // not a folder: the listing fails
  proc.udp(udp_row(0, "00000000:1F90", 100));
  const PortScan scan = scan_game_udp_ports_with_problem(proc.root());
  EXPECT_TRUE(scan.ports.empty());
  ASSERT_TRUE(scan.problem.has_value());
  EXPECT_TRUE(scan.problem->starts_with("portas do jogo ilegiveis (processo 30): ")) << *scan.problem;

  FakeProc gone;
  gone.process(31, "TheIsleClient-W", {});
  // With fd removed entirely, the process is treated as ended and no problem is reported.
  fs::remove_all(gone.root() / "31" / "fd");
  EXPECT_FALSE(scan_game_udp_ports_with_problem(gone.root()).problem.has_value());

  FakeProc readable;
  readable.process(32, "TheIsleClient-W", {100});
  readable.udp(udp_row(0, "00000000:1F90", 100));
  const PortScan fine = scan_game_udp_ports_with_problem(readable.root());
  EXPECT_EQ(fine.ports, (PortList{8080}));
  EXPECT_FALSE(fine.problem.has_value());
}

// A change wakes whoever waits on the descriptor, with or without packets;
// a problem that stays the same is no change.
TEST(PortWatch, AChangeMakesItsDescriptorReadableUntilCleared) {
  PortWatch watch({});
  ASSERT_GE(watch.changed_fd(), 0);
  auto readable = [&] {
    // A zero timeout makes poll report readability without blocking.
    pollfd p{watch.changed_fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  };
  EXPECT_FALSE(readable());
  // A new problem counts as a change even with the same empty list, and it wakes the descriptor.
  EXPECT_TRUE(watch.replace_if_changed({}, "portas do jogo ilegiveis (processo 7): sem permissao"));
  EXPECT_TRUE(readable());
  EXPECT_EQ(watch.problem(), "portas do jogo ilegiveis (processo 7): sem permissao");
  // clear_changed resets the signal. The identical problem right after is no change and leaves the
  // descriptor quiet.
  watch.clear_changed();
  EXPECT_FALSE(readable());
  EXPECT_FALSE(watch.replace_if_changed({}, "portas do jogo ilegiveis (processo 7): sem permissao"));
  EXPECT_FALSE(readable());
  // A new list given without a problem also clears the stored problem.
  EXPECT_TRUE(watch.replace_if_changed({7777}));
  EXPECT_TRUE(readable());
  EXPECT_FALSE(watch.problem().has_value());
}

}  // namespace
