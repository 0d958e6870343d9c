// A whole run of the runner, headless on the real clock, whose package turns
// reliable mode on with network_set_config(2, socket), against a Python
// peer (rely_peer.py, checksums by zlib): the runner's first reliable packet
// carries id 1 and its next acknowledgement id 2; a datagram that comes twice
// is delivered once; a damaged one never; after one exchange the
// acknowledgements go on once a second; 254 packets at once are all
// acknowledged (one datagram at the 254th, unless the once-a-second
// acknowledgement cut into the burst: the unit tests pin the rule itself).
// The game ends when the peer's "end" comes.
#include "net_sockets/NetRunSupport.h"

namespace {

class ReliableRun : public NetPackageRun {
protected:
    std::string FolderName() const override { return "net_reliable_run_" + std::to_string(getpid()); }
};

TEST_F(ReliableRun, APeerExchangesReliablePacketsWithTheGame)
{
    Peer peer;
    ASSERT_TRUE(peer.Start({RELY_PEER_SCRIPT}));
    const std::string port = peer.FirstLine();
    ASSERT_FALSE(port.empty()) << peer.text;
    NetScript s;
    std::string create = s.SetGlobal("sock", s.c.Call("network_create_socket", {s.c.Num(1)}));
    create += s.c.Print(s.c.Str("started"));
    create += s.PrintNumber(s.c.Call("network_set_config", {s.c.Num(2), s.Global("sock")}));
    create += s.TextBuffer("buf", "first", false);
    create += s.PrintNumber(s.c.Call("network_send_udp", {s.Global("sock"), s.c.Str("127.0.0.1"),
                                                          s.c.Num(std::stoi(port)), s.Global("buf"), s.c.Num(5)}));
    const std::string game = s.Write(Path("reliable.win"), create, s.DataLines());
    const int code = Run(game);
    const int peerCode = peer.Finish();
    ASSERT_EQ(code, 0) << Log();
    EXPECT_EQ(peerCode, 0) << peer.text;
    EXPECT_NE(peer.text.find("peer: ok\n"), std::string::npos) << peer.text;
    std::string expect = "started\n0\n5\n3\n5\naGVsbG8=\n";
    for (int i = 0; i < 254; ++i) expect += "3\n1\neA==\n";
    expect += "3\n3\nZW5k\n";
    EXPECT_EQ(Lines("started"), expect) << Log();
    const std::string sender = "127.0.0.1:" + port;
    EXPECT_NE(Log().find("Already received packet 500 from " + sender + "\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("RELY: crc on incoming packet from " + sender + " does not match, discarding!\n"),
              std::string::npos)
        << Log();
}

} // namespace
