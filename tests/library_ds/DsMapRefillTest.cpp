// CDS_Map::Refill: overwriting a map's values in place must give exactly the
// map that clearing it and adding the entries would give; whenever it could
// not (the keys, their order or a nested value changed), it must refuse and
// leave the map as it was.
#include "DsFixture.h"

#include "library/Support_Data_Structures.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class DsMapRefill : public DsTest {};

struct Keys {
    DsMapKey type = CDS_Map::MakeKey("type");
    DsMapKey id = CDS_Map::MakeKey("id");
    DsMapKey buffer = CDS_Map::MakeKey("buffer");
    DsMapKey size = CDS_Map::MakeKey("size");
    DsMapKey ip = CDS_Map::MakeKey("ip");
    DsMapKey port = CDS_Map::MakeKey("port");
    DsMapKey socket = CDS_Map::MakeKey("socket");
    ~Keys()
    {
        for (DsMapKey* k : {&type, &id, &buffer, &size, &ip, &port, &socket}) RValue_Release(k->key);
    }
};

// The map as a script walks it: key=value in iteration order.
std::string Listing(const CDS_Map& m)
{
    std::string out;
    m.ForEach([&](const DsMapEntry& e) { out += RValue_ToText(e.key) + "=" + RValue_ToText(e.value) + ";"; });
    return out;
}

// The keys alone of a listing.
std::string KeyOrder(const std::string& listing)
{
    std::string out;
    bool inKey = true;
    for (char ch : listing) {
        if (ch == '=') inKey = false;
        if (ch == ';') {
            inKey = true;
            out += ',';
        }
        if (inKey && ch != ';') out += ch;
    }
    return out;
}

void AddFills(CDS_Map& m, const std::vector<DsMapFill>& fills)
{
    for (const DsMapFill& f : fills) {
        RValue v;
        if (f.text) RValue_InitString(v, f.text);
        else v = RValue_MakeReal(f.real);
        m.Add(f.key->key, v);
        RValue_Release(v);
    }
}

// What the refill must match: a new map of the same buckets, filled.
std::string FreshListing(int buckets, const std::vector<DsMapFill>& fills)
{
    CDS_Map fresh(buckets);
    AddFills(fresh, fills);
    return Listing(fresh);
}

RValue Text(const char* t)
{
    RValue v;
    RValue_InitString(v, t);
    return v;
}

TEST_F(DsMapRefill, GivesTheMapThatClearingAndAddingGives)
{
    Keys k;
    const std::vector<DsMapFill> first = {{&k.type, 3, nullptr},   {&k.id, 4, nullptr},
                                          {&k.buffer, 0, nullptr}, {&k.size, 64, nullptr},
                                          {&k.ip, 0, "127.0.0.1"},  {&k.port, 5000, nullptr}};
    const std::vector<DsMapFill> next = {{&k.type, 3, nullptr},   {&k.id, 7, nullptr},
                                         {&k.buffer, 2, nullptr}, {&k.size, 12, nullptr},
                                         {&k.ip, 0, "10.0.0.1"},   {&k.port, 6000, nullptr}};
    const std::vector<DsMapFill> connect = {{&k.type, 1, nullptr},
                                            {&k.id, 4, nullptr},
                                            {&k.socket, 5, nullptr},
                                            {&k.port, 5000, nullptr},
                                            {&k.ip, 0, "127.0.0.1"}};
    struct Case {
        const char* name;
        std::function<void(CDS_Map&)> change;   // what a script did with the map
        const std::vector<DsMapFill>* fills;    // the refill after it
        bool inPlace;                           // expected in a map of one bucket
    };
    const Case cases[] = {
        {"untouched", [](CDS_Map&) {}, &next, true},
        {"values replaced, a real by a text",
         [&](CDS_Map& m) {
             RValue t = Text("seen");
             m.Replace(k.type.key, t);
             m.Replace(k.ip.key, RValue_MakeReal(1));
             RValue_Release(t);
         },
         &next, true},
        {"a key set again with a record of its own",
         [&](CDS_Map& m) {
             RValue key = Text("size");
             m.Set(key, RValue_MakeReal(9), nullptr);
             RValue_Release(key);
         },
         &next, true},
        {"a key deleted", [&](CDS_Map& m) { m.Delete(k.port.key); }, &next, false},
        {"a key added",
         [&](CDS_Map& m) {
             RValue key = Text("extra");
             m.Add(key, RValue_MakeReal(1));
             RValue_Release(key);
         },
         &next, false},
        {"a key deleted and added back (last in its bucket now)",
         [&](CDS_Map& m) {
             m.Delete(k.type.key);
             m.Add(k.type.key, RValue_MakeReal(3));
         },
         &next, false},
        {"another event's keys", [](CDS_Map&) {}, &connect, false},
    };
    for (const int buckets : {1, 8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", buckets " + std::to_string(buckets));
            CDS_Map m(buckets);
            AddFills(m, first);
            // A first refill of the untouched map, as every event after the first.
            ASSERT_TRUE(m.Refill(first.data(), int(first.size())));
            ASSERT_EQ(Listing(m), FreshListing(buckets, first));
            c.change(m);
            const std::string before = Listing(m);
            const DsMapEntry* typeEntry = m.Find(k.type.key);
            const bool inPlace = m.Refill(c.fills->data(), int(c.fills->size()));
            // With one bucket the order is the order of the adds. With
            // eight, a key deleted and added back keeps its place when it
            // has its bucket to itself: in place exactly when the keys read
            // as a fresh map's.
            const bool expected =
                buckets == 1 ? c.inPlace : KeyOrder(before) == KeyOrder(FreshListing(buckets, *c.fills));
            EXPECT_EQ(inPlace, expected);
            if (inPlace) {
                // No entry was freed or made.
                EXPECT_EQ(m.Find(k.type.key), typeEntry);
            } else {
                EXPECT_EQ(Listing(m), before);   // refused: untouched
                m.Clear();
                AddFills(m, *c.fills);
            }
            EXPECT_EQ(Listing(m), FreshListing(buckets, *c.fills));
            // And again, as the event after.
            if (m.Refill(first.data(), int(first.size()))) {
                EXPECT_EQ(Listing(m), FreshListing(buckets, first));
            }
        }
    }
}

TEST_F(DsMapRefill, ANestedValueIsLeftToTheClear)
{
    // Clearing destroys a structure that a value nests; overwriting it would
    // lose it without destroying it.
    Keys k;
    const std::vector<DsMapFill> fills = {{&k.type, 3, nullptr}, {&k.size, 8, nullptr}};
    const int m = int(CallReal("ds_map_create", {}));
    CDS_Map* map = DS_GetMap(m);
    AddFills(*map, fills);
    ASSERT_TRUE(map->Refill(fills.data(), int(fills.size())));
    const int inner = int(CallReal("ds_map_create", {}));
    RValue nested = RValue_MakeReal(inner);
    nested.kind |= kDsMarkMap;
    map->Replace(k.size.key, nested);
    EXPECT_FALSE(map->Refill(fills.data(), int(fills.size())));
    EXPECT_NE(DS_GetMap(inner), nullptr);
    map->Clear();
    EXPECT_EQ(DS_GetMap(inner), nullptr);
}

TEST_F(DsMapRefill, AKeptTextIsTheSameTextAndAChangedOneIsNew)
{
    Keys k;
    CDS_Map m(8);
    const std::vector<DsMapFill> a = {{&k.ip, 0, "127.0.0.1"}};
    const std::vector<DsMapFill> b = {{&k.ip, 0, "127.0.0.12"}};
    AddFills(m, a);
    ASSERT_TRUE(m.Refill(a.data(), 1));
    EXPECT_EQ(Listing(m), "ip=127.0.0.1;");
    ASSERT_TRUE(m.Refill(b.data(), 1));
    EXPECT_EQ(Listing(m), "ip=127.0.0.12;");
    ASSERT_TRUE(m.Refill(a.data(), 1));
    EXPECT_EQ(Listing(m), "ip=127.0.0.1;");
}

}  // namespace
