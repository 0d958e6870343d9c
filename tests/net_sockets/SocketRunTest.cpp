// Whole runs of the runner as a process of its own, headless on the real
// clock, with a package of bytecode that uses sockets, against a loopback
// peer in Python (net_peer.py): the runner as a client of a peer server (the
// handshake, its packet byte for byte, split, packed and unframed packets as
// data events), as a server of a peer client (connect, data echoed back,
// disconnect), and over UDP (framed and raw datagrams both ways). Each game
// ends itself when its peer says "end" or leaves; the frame count is only
// the deadline.
#include "NetRunSupport.h"

#include <string>
#include <vector>

namespace {

const char* const kProtocol = RUNNER_SOURCE_DIR "/src/net/NetworkProtocol.h";

class SocketRun : public NetPackageRun {
protected:
    std::string FolderName() const override { return "net_sockets_run_" + std::to_string(getpid()); }
};

TEST_F(SocketRun, TheRunnerConnectsToAPeerServerAndReceivesItsPackets)
{
    Peer peer;
    ASSERT_TRUE(peer.Start({NET_PEER_SCRIPT, kProtocol, "server"}));
    const std::string port = peer.FirstLine();
    ASSERT_FALSE(port.empty()) << peer.text;
    NetScript s;
    std::string create = s.SetGlobal("sock", s.c.Call("network_create_socket", {s.c.Num(0)}));
    create += s.c.Print(s.c.Str("started"));
    create += s.PrintNumber(s.c.Call("network_connect", {s.Global("sock"), s.c.Str("127.0.0.1"), s.c.Num(std::stoi(port))}));
    create += s.TextBuffer("buf", "from runner", true);
    create += s.PrintNumber(s.c.Call("network_send_packet", {s.Global("sock"), s.Global("buf"), s.c.Num(12)}));
    const std::string game = s.Write(Path("client.win"), create, s.DataLines());
    const int code = Run(game, {"-networkdebug"});
    const int peerCode = peer.Finish();
    ASSERT_EQ(code, 0) << Log();
    EXPECT_EQ(peerCode, 0) << peer.text;
    EXPECT_NE(peer.text.find("peer: runner sent 66726f6d2072756e6e657200\n"), std::string::npos) << peer.text;
    EXPECT_EQ(Lines("started"), "started\n0\n24\n"
                                "3\n14\nc3BsaXQgaW4gdGhyZWU=\n"
                                "3\n3\nb25l\n"
                                "3\n3\ndHdv\n"
                                "3\n5\nc2hvcnQ=\n"
                                "3\n3\nZW5k\n")
        << Log();
    // "-networkdebug" dumps what went out and what came in.
    EXPECT_NE(Log().find("WRI : 00000000 ::  66 72 6f 6d 20 72 75 6e 6e 65 72 00\t f r o m . r u n n e r .\n"),
              std::string::npos)
        << Log();
    EXPECT_NE(Log().find("RCV : "), std::string::npos);
    EXPECT_NE(Log().find("Socket Connected.\n"), std::string::npos);
}

TEST_F(SocketRun, APeerClientLogsInToTheRunnersServerAndGetsItsEcho)
{
    const uint16_t port = FreePort();
    Peer peer;
    ASSERT_TRUE(peer.Start({NET_PEER_SCRIPT, kProtocol, "client", std::to_string(port)}));
    NetScript s;
    std::string create = s.c.Print(s.c.Str("started"));
    create += s.PrintNumber(s.c.Call("network_create_server", {s.c.Num(0), s.c.Num(port), s.c.Num(2)}));
    std::string event = s.PrintNumber(s.Async("type")) + s.PrintNumber(s.Async("port"));
    event += s.When(s.Async("type"), s.c.Num(3),
                    s.c.Print(s.c.Call("buffer_base64_encode", {s.Async("buffer"), s.c.Num(0), s.Async("size")})) +
                        s.PrintNumber(s.c.Call("network_send_packet",
                                               {s.Async("id"), s.Async("buffer"), s.Async("size")})));
    event += s.When(s.Async("type"), s.c.Num(2), s.c.Do(s.c.Call("game_end", {})));
    const std::string game = s.Write(Path("server.win"), create, event);
    const int code = Run(game);
    const int peerCode = peer.Finish();
    ASSERT_EQ(code, 0) << Log();
    EXPECT_EQ(peerCode, 0) << peer.text;
    EXPECT_NE(peer.text.find("peer: echo echo me\n"), std::string::npos) << peer.text;
    const std::string p = std::to_string(port);
    EXPECT_EQ(Lines("started"), "started\n0\n1\n" + p + "\n3\n" + p + "\nZWNobyBtZQ==\n19\n2\n" + p + "\n") << Log();
}

TEST_F(SocketRun, DatagramsGoBothWaysFramedAndRaw)
{
    Peer peer;
    ASSERT_TRUE(peer.Start({NET_PEER_SCRIPT, kProtocol, "udp"}));
    const std::string port = peer.FirstLine();
    ASSERT_FALSE(port.empty()) << peer.text;
    NetScript s;
    std::string create = s.SetGlobal("sock", s.c.Call("network_create_socket", {s.c.Num(1)}));
    create += s.c.Print(s.c.Str("started"));
    create += s.TextBuffer("framed", "framed datagram", false);
    create += s.TextBuffer("raw", "raw datagram", false);
    create += s.PrintNumber(s.c.Call("network_send_udp", {s.Global("sock"), s.c.Str("127.0.0.1"),
                                                          s.c.Num(std::stoi(port)), s.Global("framed"), s.c.Num(15)}));
    create += s.PrintNumber(s.c.Call("network_send_udp_raw", {s.Global("sock"), s.c.Str("localhost"),
                                                              s.c.Num(std::stoi(port)), s.Global("raw"), s.c.Num(12)}));
    const std::string game = s.Write(Path("udp.win"), create, s.DataLines());
    const int code = Run(game);
    const int peerCode = peer.Finish();
    ASSERT_EQ(code, 0) << Log();
    EXPECT_EQ(peerCode, 0) << peer.text;
    EXPECT_EQ(Lines("started"), "started\n27\n12\n"
                                "3\n13\nZnJhbWVkIGFuc3dlcg==\n"
                                "3\n10\ncmF3IGFuc3dlcg==\n"
                                "3\n3\nZW5k\n")
        << Log();
}

} // namespace
