// Whole runs of the runner as a process of its own, headless on the real
// clock, with a package of bytecode that uses sockets, against a loopback
// peer in Python (net_peer.py): the runner as a client of a peer server (the
// handshake, its packet byte for byte, split, packed and unframed packets as
// data events), as a server of a peer client (connect, data echoed back,
// disconnect), and over UDP (framed and raw datagrams both ways). Each game
// ends itself when its peer says "end" or leaves; the frame count is only
// the deadline.
#include "NetRunSupport.h"

#include "library/Support_Data_Structures.h"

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

TEST_F(SocketRun, EveryDataEventsMapAndBufferAreWholeWhateverTheScriptDidToTheLast)
{
    // The script changes async_load and the buffer in its events: a key
    // deleted and one added, the event's buffer deleted and one of its own
    // made in its place, the map nested in itself. Every event still walks
    // the six keys in the order of a new map, and the script's buffer stays.
    Peer peer;
    ASSERT_TRUE(peer.Start({NET_PEER_SCRIPT, kProtocol, "server"}));
    const std::string port = peer.FirstLine();
    ASSERT_FALSE(port.empty()) << peer.text;
    NetScript s;
    const std::string asyncLoad = "push.b.v self." + std::to_string(s.asyncLoad) + "\n";
    std::string create = s.SetGlobal("sock", s.c.Call("network_create_socket", {s.c.Num(0)}));
    create += s.c.Print(s.c.Str("started"));
    create += s.PrintNumber(s.c.Call("network_connect", {s.Global("sock"), s.c.Str("127.0.0.1"), s.c.Num(std::stoi(port))}));
    create += s.TextBuffer("buf", "from runner", true);
    create += s.PrintNumber(s.c.Call("network_send_packet", {s.Global("sock"), s.Global("buf"), s.c.Num(12)}));
    create += s.SetGlobal("mine", s.c.Num(-1));
    const std::string payload = s.c.Call("buffer_base64_encode", {s.Async("buffer"), s.c.Num(0), s.Async("size")});
    // The keys in iteration order, one line.
    std::string event = s.SetGlobal("k", s.c.Call("ds_map_find_first", {asyncLoad}));
    event += s.SetGlobal("keys", s.Global("k"));
    for (int i = 0; i < 5; ++i) {
        event += s.SetGlobal("k", s.c.Call("ds_map_find_next", {asyncLoad, s.Global("k")}));
        event += s.SetGlobal("keys", s.Global("keys") + s.c.Str(",") + "add.v.v\n" + s.Global("k") + "add.v.v\n");
    }
    event += s.c.Print(s.Global("keys"));
    event += s.PrintNumber(s.c.Call("ds_map_size", {asyncLoad}));
    event += s.c.Print(payload);
    event += s.When(payload, s.c.Str("b25l"),   // "one"
                    s.c.Do(s.c.Call("ds_map_delete", {asyncLoad, s.c.Str("type")})) +
                        s.c.Do(s.c.Call("ds_map_add", {asyncLoad, s.c.Str("extra"), s.c.Num(1)})));
    event += s.When(payload, s.c.Str("dHdv"),   // "two"
                    s.c.Do(s.c.Call("buffer_delete", {s.Async("buffer")})) +
                        s.SetGlobal("mine", s.c.Call("buffer_create", {s.c.Num(4), s.c.Num(1), s.c.Num(1)})) +
                        s.c.Do(s.c.Call("buffer_write", {s.Global("mine"), s.c.Num(1), s.c.Num(42)})));
    event += s.When(payload, s.c.Str("c2hvcnQ="),   // "short"
                    s.PrintNumber(s.c.Call("buffer_peek", {s.Global("mine"), s.c.Num(0), s.c.Num(1)})) +
                        s.c.Do(s.c.Call("ds_map_add_map", {asyncLoad, s.c.Str("self"), asyncLoad})));
    event += s.When(payload, s.c.Str("ZW5k"),   // "end"
                    s.PrintNumber(s.c.Call("buffer_peek", {s.Global("mine"), s.c.Num(0), s.c.Num(1)})) +
                        s.c.Do(s.c.Call("game_end", {})));
    const std::string game = s.Write(Path("changes.win"), create, event);
    const int code = Run(game);
    const int peerCode = peer.Finish();
    ASSERT_EQ(code, 0) << Log();
    EXPECT_EQ(peerCode, 0) << peer.text;
    // The order of a new map of the event map's eight buckets.
    std::string keys;
    {
        CDS_Map fresh(8);
        for (const char* k : {"type", "id", "buffer", "size", "ip", "port"}) {
            RValue key;
            RValue_InitString(key, k);
            fresh.Add(key, RValue_MakeReal(0));
            RValue_Release(key);
        }
        fresh.ForEach([&](const DsMapEntry& e) { keys += (keys.empty() ? "" : ",") + RValue_ToText(e.key); });
    }
    EXPECT_EQ(Lines("started"), "started\n0\n24\n" +
                                    keys + "\n6\nc3BsaXQgaW4gdGhyZWU=\n" +
                                    keys + "\n6\nb25l\n" +
                                    keys + "\n6\ndHdv\n" +
                                    keys + "\n6\nc2hvcnQ=\n42\n" +
                                    keys + "\n6\nZW5k\n42\n")
        << Log();
}

} // namespace
