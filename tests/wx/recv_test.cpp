// The weather master against a scripted receiver on the in-process wire, in
// board time: bring-up, watchdogs and reconnection, frames and product messages.
#include "recv_peer.h"

#include <cstdio>
#include <cstring>

#include "wx/products.h"

namespace {

using namespace wxtest;

Bytes Cmd(std::initializer_list<uint8_t> b) { return Bytes(b); }

TEST_F(RecvRig, BringUpSendsTheCommandsInOrderAndRuns) {
    Run(2);
    std::vector<Bytes> want = {
        Cmd({'J', 'C'}), Cmd({'J', 'D'}), Cmd({0x00, 0x08, 0x08, 0x08, 0x01}), Cmd({0x11, 240, 0x01}),
        Cmd({0x10, 0x01, 240, 1, 0x00, 2}), Cmd({0x10, 0x01, 231, 1, 0x00, 2}), Cmd({'J', 0x10, 10, 0, 0}),
    };
    for (int step : {230, 231, 232, 234, 235, 236, 237, 238, 239, 240})
        want.push_back(Cmd({'J', 0x10, static_cast<uint8_t>(step), 0, 0}));
    want.push_back(Cmd({'N', 11}));
    EXPECT_EQ(commands_, want);
    EXPECT_EQ(G_Wx.nStep, 100);
    EXPECT_EQ(G_Wx.nProducts, 1u) << "the status word the slave is told";
    EXPECT_TRUE(Logged("WX: Turning On Reciever"));
    EXPECT_EQ(Count("WX: Running"), 1u);
}

// The receiver answers nothing it did not get, and sends no repeated
// acknowledgement: lost commands are sent again by TCP after its wait, and
// the bring-up goes on within seconds, every command taken once, in order.
TEST_F(RecvRig, LostCommandsAreSentAgainAndTheBringUpGoesOn) {
    lostData_ = {3, 4, 9};   // the third command twice, then the sixth (or what follows the resend)
    for (int i = 0; i < 100 && G_Wx.nStep != 100; ++i) Run(0.1);
    EXPECT_EQ(G_Wx.nStep, 100) << SysLogSectorText();
    EXPECT_LT(G_UptimeSec, 110u);
    EXPECT_EQ(Count("WX: Running"), 1u);
    EXPECT_FALSE(Logged("WX: trc"));
    ASSERT_GE(commands_.size(), 3u);
    EXPECT_EQ(commands_.front(), Cmd({'J', 'C'}));
    EXPECT_EQ(commands_.back(), Cmd({'N', 11}));
    EXPECT_EQ(syns_, 1) << "one connection all along";
}

TEST_F(RecvRig, AStepWithoutAGoodStatusIsRetriedEightTimesThenLeft) {
    for (int i = 0; i < 100 && G_Wx.nStep != 234; ++i) Run(0.05);
    ASSERT_EQ(G_Wx.nStep, 234);
    good_ = false;   // from the answer to step 235's command
    commands_.clear();
    Run(1);
    size_t same = 0;
    for (const Bytes& c : commands_) same += c == Cmd({'J', 0x10, 235, 0, 0});
    EXPECT_EQ(same, 9u) << "the first and eight retries";
    EXPECT_GT(G_Wx.nStep, 235);
}

TEST_F(RecvRig, RunningPollsAfterTenQuietSeconds) {
    BringUp();
    answer_ = false;
    Run(25);
    EXPECT_EQ(commands_, (std::vector<Bytes>{Cmd({'@'}), Cmd({'@'})})) << "at 11 and 22 s";
    EXPECT_EQ(G_Wx.nStep, 100);
}

TEST_F(RecvRig, NoFrameForSixtySecondsAbortsAndReconnects) {
    BringUp();
    answer_ = false;   // acknowledged, so the connection stays busy, but no frames
    Run(58);
    EXPECT_FALSE(Logged("WX: frnt"));
    Run(4);
    EXPECT_TRUE(Logged("WX: frnt"));
    answer_ = true;
    Run(15);
    EXPECT_GE(syns_, 2);
    EXPECT_EQ(Count("WX: Running"), 2u);
}

TEST_F(RecvRig, ASilentReceiverIsKeptAliveThenDroppedAfter41s) {
    BringUp();
    // Nothing from the receiver at all from here: the unit's segments vanish.
    const uint32_t start = G_UptimeSec;
    uint32_t keepAlives = 0;
    while (!Logged("WX: trc") && G_UptimeSec - start < 50) {
        DelayTicks(kTicksPerSecond / 20);
        if (++sub_ == 20) {
            sub_ = 0;
            ++G_UptimeSec;
        }
        WxRecvTask();
        while (G_NetRing.nTxRd != G_NetRing.nTxWr) {
            NET_TxFlush();
            uint8_t buf[2000];
            const int n = board().cs8900().TakeSent(buf, sizeof buf);
            if (n >= 54 && buf[23] == 6 && (buf[47] & 0x02) == 0) ++keepAlives;
        }
    }
    EXPECT_TRUE(Logged("WX: trc"));
    EXPECT_GE(G_UptimeSec - start, 40u);
    EXPECT_LE(G_UptimeSec - start, 42u);
    EXPECT_GE(keepAlives, 8u) << "at 5, 10, ... 40 s idle (and the polls)";
    Run(15);
    EXPECT_EQ(syns_, 2) << "a new connection";
    EXPECT_EQ(Count("WX: Running"), 2u);
}

TEST_F(RecvRig, AConnectionClosedByTheReceiverIsRetriedAfter20s) {
    BringUp();
    Send({}, 0x04);   // reset
    ASSERT_EQ(G_WxConn->nState, kTcpClosed);
    Run(25);
    EXPECT_FALSE(Logged("WX:   arcwr")) << "20 s after the last link event: the poll that found it closed";
    Run(8);
    EXPECT_TRUE(Logged("WX:   arcwr"));
    Run(15);
    EXPECT_EQ(syns_, 2);
    EXPECT_EQ(G_Wx.nStep, 100);
}

// The receiver drops the connection in the middle of a frame and of a
// product message: the new connection's bytes start afresh, so its first
// answer is taken and its first product complete.
TEST_F(RecvRig, AFrameCutByADroppedConnectionIsNotJoinedToTheNextOne) {
    BringUp();
    const Bytes msg = Stuff(Message({kWxIdCycle, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const Bytes half = ProductFrame(Bytes(msg.begin(), msg.begin() + 8));
    Send(half);
    Bytes cut = {0x5A, 0xA5, 0x02, 0x52};   // a frame of 594 payload bytes begun
    cut.resize(20, 0x33);
    Send(cut);
    ASSERT_GT(G_WxLink.nLeftover, 0u);
    Send({}, 0x04);
    ASSERT_EQ(G_WxConn->nState, kTcpClosed);
    commands_.clear();
    for (int i = 0; i < 60 && Count("WX: Running") < 2; ++i) Run(1);
    EXPECT_EQ(Count("WX: Running"), 2u) << "brought up again: " << SysLogSectorText();
    EXPECT_FALSE(Logged("WX: nrtp"));
    Send(ProductFrame(msg));
    EXPECT_EQ(G_Wx.nCycleMarkers, 1u);
}

// An unanswered SYN is sent again by TCP; when TCP gives up, the link starts over.
TEST_F(RecvRig, LostSynsStillEndConnected) {
    for (int lost : {1, 8}) {
        SCOPED_TRACE(lost);
        dropSyns_ = lost;
        syns_ = 0;
        const uint32_t start = G_UptimeSec;
        while (!Established() && G_UptimeSec - start < 60) Run(0.5);
        EXPECT_TRUE(Established());
        EXPECT_LE(G_UptimeSec - start, lost == 1 ? 4u : 45u);
        Run(2);
        EXPECT_EQ(G_Wx.nStep, 100);
        Send({}, 0x04);
        G_WxLink.nLastEvent = 0;
        Run(1);
    }
}

TEST_F(RecvRig, NoAnswerToTheFirstCommandDropsTheLinkAfter10s) {
    answer_ = false;
    Run(12);
    EXPECT_TRUE(Logged("WX: nrtp"));
}

TEST_F(RecvRig, StatusFiveInStepFourEntersValidation) {
    good_ = false;
    Run(0.5);
    EXPECT_TRUE(Logged("WX: Entering Validation Mode\n"));
    EXPECT_GE(G_Wx.nStep, 31);
    EXPECT_LE(G_Wx.nStep, 35);
}

// ---- frames -----------------------------------------------------------------------------------

class Frames : public RecvRig {
protected:
    void Feed(const Bytes& b) { WxRecvRxStream(nullptr, b.data(), static_cast<uint32_t>(b.size()), 0); }
};

TEST_F(Frames, SplitJoinedAndTwoInOneSegmentBothTaken) {
    const Bytes status = Status(true);
    Feed(Bytes(status.begin(), status.begin() + 5));
    EXPECT_EQ(G_Wx.bResponse, 0);
    Feed(Bytes(status.begin() + 5, status.end()));
    EXPECT_EQ(G_Wx.bResponse, 1);
    EXPECT_EQ(G_Wx.nRecvStatus, 1);

    Bytes two = Frame({0xC0, 0, 0, 7, 3, 9});   // frame bytes 7, 8, 9
    const Bytes time = Frame({0xDF, 0, 0x20 | 15, 12, 0, 31, 0x40 | 13, 0x80 | 30});
    two.insert(two.end(), time.begin(), time.end());
    Feed(two);
    EXPECT_EQ(G_Wx.abConfig[0], 9);
    EXPECT_EQ(G_Wx.abConfig[1], 7);
    EXPECT_EQ(G_Wx.abConfig[2], 3) << "the service indicator";
    // 2015-12-31 13:30: 15 x 552960 + 12 x 46080 + 31 x 1440 + 13 x 60 + 30
    EXPECT_EQ(G_Wx.nRecvTime, 8294400u + 552960u + 44640u + 780u + 30u);
}

TEST_F(Frames, ARemainderOf1024BytesIsDropped) {
    for (uint32_t rest : {1023u, 1024u}) {
        SCOPED_TRACE(rest);
        G_WxLink.nLeftover = 0;
        Bytes partial = {0x5A, 0xA5, 0x04, 0x00};   // a 1030-byte frame begun
        partial.resize(rest, 0);
        Feed(partial);
        EXPECT_EQ(Logged("WX: loloob"), rest == 1024);
        EXPECT_EQ(G_WxLink.nLeftover, rest == 1024 ? 0u : rest);
    }
}

TEST_F(Frames, LengthsUpTo600AreParsed) {
    for (uint32_t n : {600u, 601u}) {
        SCOPED_TRACE(n);
        G_Wx.bResponse = 0;
        Bytes payload(n, 0);
        payload[0] = 0xE0;
        Feed(Frame(payload));
        EXPECT_EQ(G_Wx.bResponse, n == 600 ? 1 : 0);
    }
}

// Each type is taken at its shortest length and ignored one byte below it.
TEST_F(Frames, FramesTooShortForTheirFieldsAreIgnored) {
    const struct {
        uint8_t type;
        size_t shortest;
    } cases[] = {{0x80, 27}, {0x90, 3}, {0xC0, 6}, {0xCA, 3}, {0xDF, 8}, {0xEA, 12}};
    for (const auto& c : cases) {
        for (size_t n : {c.shortest - 1, c.shortest}) {
            SCOPED_TRACE(testing::Message() << std::hex << int(c.type) << " n=" << std::dec << n);
            G_Wx = {};
            Bytes payload(n, 0x41);
            payload[0] = c.type;
            if (n > 1) payload[1] = 0x40;                       // 0xCA: the status form
            if (c.type == 0xEA)
                for (size_t i = 4; i < n && i < 8; ++i) payload[i] = 0;
            Feed(Frame(payload));
            const bool taken = G_Wx.bResponse || G_Wx.nRecvTime || G_Wx.abConfig[0] || G_Wx.bActivity;
            EXPECT_EQ(taken, n == c.shortest);
        }
    }
}

TEST_F(Frames, AProductCountBeyondTheFrameIsRefused) {
    const Bytes msg = Message({kWxIdCycle, 0, 0, 0, 0, 0});
    for (int lie : {1, 0}) {
        G_Wx.bActivity = 0;
        Feed(ProductFrame(msg, lie));
        EXPECT_EQ(G_Wx.bActivity, lie ? 0u : 1u);
    }
    EXPECT_EQ(G_Wx.nCycleMarkers, 1u);
}

// A receiver that sends the same damage ten times a second for a minute
// (a frame of an unknown form, a message or product refused by its own
// fields): each line once. The same damage after more than 30 s of good
// frames is a new episode.
Bytes LeLengths(std::initializer_list<uint8_t> head, uint32_t n, uint32_t l, size_t size) {
    Bytes p(head);
    p.resize(size, 0);
    for (int i = 0; i < 4; ++i) {
        p[2 + i] = static_cast<uint8_t>(n >> (8 * i));
        p[6 + i] = static_cast<uint8_t>(l >> (8 * i));
    }
    return p;
}
Bytes ProductMessage(const Bytes& product) { return ProductFrame(Stuff(Message(product))); }
Bytes Remainder1024() {
    Bytes partial = {0x5A, 0xA5, 0x04, 0x00};   // a 1030-byte frame begun
    partial.resize(1024, 0);
    return partial;
}

TEST_F(Frames, DamageRepeatedByTheReceiverIsLoggedOnceAnEpisode) {
    Bytes radar(kWxNexradHeader, 0);
    radar[0] = kWxIdNexrad;
    radar[23] = 0xFF;   // 65535 columns
    radar[24] = 0xFF;
    const struct {
        const char* name;
        Bytes bytes;
        const char* line;
    } cases[] = {
        {"an unknown 0xCA form", Frame({0xCA, 0x55, 0}), "WX: CBMX? 85\n"},
        {"a product count beyond its frame", ProductFrame(Message({kWxIdCycle, 0, 0, 0, 0, 0}), 1), "WX: eabc ("},
        {"an escape of neither form", ProductFrame({0xAB, 0xCD, 9, 0, kWxIdCycle, 0xAB, 0xCC, 2, 0, 0, 0, 0, 0}),
         "WX: Bad 0xABCC\n"},
        {"a message shorter than its header", ProductFrame({0xAB, 0xCD, 1, 0, kWxIdCycle, 0, 0, 0, 0, 0, 0, 0}),
         "WX: b1ts\n"},
        {"a long message beyond the buffer", ProductFrame({0xAB, 0xCD, 0xFF, 0xFF, 0x99, 0x86, 0x01, 0x00, kWxIdCycle, 0}),
         "WX: wmtl\n"},
        {"a chunk beyond a frame's", ProductFrame(Bytes(kWxChunkMax + 1, 0)), "WX: wptb\n"},
        {"a frame that never ends", Remainder1024(), "WX: loloob\n"},
        {"a text stream beyond its message", ProductMessage(LeLengths({kWxIdTfr}, 100, 10, kWxTextHeader + 4)),
         "WX: cstb\n"},
        {"a text longer than the TFRs may be", ProductMessage(LeLengths({kWxIdTfr}, 4, kWxTfrTextMax, kWxTextHeader + 4)),
         "WX: ttbfb ("},
        {"a radar picture beyond the raster", ProductMessage(radar), "WX: dbtb\n"},
    };
    InitRamLog(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EraseSysLogs();   // each case's lines in the first sector, however many there are
        G_WxLink = {};
        const size_t before = CountOf(SysLogSectorText(), c.line);
        const size_t ramBefore = CountOf(RamLogText(), c.line);
        for (int i = 0; i < 600; ++i) {
            Feed(c.bytes);
            DelayTicks(kTicksPerSecond / 10);
        }
        const size_t lines = CountOf(SysLogSectorText(), c.line) - before;
        std::printf("%s: \"%.*s\" %zu lines in 60 s\n", c.name, static_cast<int>(std::strcspn(c.line, "\n")), c.line,
                    lines);
        EXPECT_EQ(lines, 1u);
        EXPECT_GT(CountOf(RamLogText(), c.line) - ramBefore, 1u) << "each one in the RAM log";
        for (int i = 0; i < 35; ++i) {
            Feed(Status(true));
            DelayTicks(kTicksPerSecond);
        }
        Feed(c.bytes);
        EXPECT_EQ(CountOf(SysLogSectorText(), c.line) - before, 2u);
    }
}

// A receiver that takes the connection and never answers: dropped after 10 s
// and connected again, its lines once for the minute.
TEST_F(RecvRig, AReceiverThatNeverAnswersIsRetriedWithItsLinesOnceAnEpisode) {
    answer_ = false;
    Run(60);
    for (const char* line : {"NET: TCP connection established 192:168:0:70 port: 20001\n", "WX: nrtp\n"}) {
        std::printf("silent receiver: \"%.*s\" %zu lines in 60 s\n", static_cast<int>(std::strcspn(line, "\n")), line,
                    Count(line));
        EXPECT_EQ(Count(line), 1u) << line;
    }
    EXPECT_GE(syns_, 5) << "connected again every ten seconds";
}

// ---- product messages -------------------------------------------------------------------------

class Messages : public RecvRig {
protected:
    void SetUp() override {
        RecvRig::SetUp();
        G_NetStreamCfg[kStreamWx].INST = 0;   // markers only counted
    }
    void Chunk(const Bytes& b) { WxProductAssemble(b.data(), static_cast<uint32_t>(b.size())); }
};

TEST_F(Messages, TwoInOneChunkBothDispatchedABadCrcDropped) {
    Bytes two = Message({kWxIdCycle, 1, 2, 3, 4, 5, 6});
    const Bytes second = Message({kWxIdCycle, 4, 0, 0, 0, 0}, true);
    two.insert(two.end(), second.begin(), second.end());
    Chunk(two);
    EXPECT_EQ(G_Wx.nCycleMarkers, 2u);

    Bytes bad = Message({kWxIdCycle, 9, 0, 0, 0, 0});
    bad.back() ^= 1;
    Chunk(bad);
    EXPECT_EQ(G_Wx.nCycleMarkers, 2u);
    EXPECT_EQ(G_WxLink.nFill, 0u);
}

TEST_F(Messages, ALongFormAbove100000BytesIsNotAssembled) {
    const Bytes head = {0xAB, 0xCD, 0xFF, 0xFF, 0x99, 0x86, 0x01, 0x00, kWxIdCycle, 0};   // L32 = 99993: 100001
    Chunk(head);
    EXPECT_TRUE(Logged("WX: lwm"));
    EXPECT_TRUE(Logged("WX: wmtl"));
    Chunk(Message({kWxIdCycle, 0, 0, 0, 0, 0}));
    EXPECT_EQ(G_Wx.nCycleMarkers, 1u) << "the next message is taken";
}

// The stuffed message cut at every place, the escapes included.
TEST_F(Messages, StuffingSplitAcrossChunksIsJoined) {
    const Bytes payload = {kWxIdCycle, 0xAB, 0xCD, 0xAB, 0xCC, 0xAB, 0x00, 0xAB};
    const Bytes stuffed = Stuff(Message(payload));
    ASSERT_GT(stuffed.size(), Message(payload).size());
    for (size_t cut = 2; cut < stuffed.size(); ++cut) {
        SCOPED_TRACE(cut);
        const uint32_t before = G_Wx.nCycleMarkers;
        Chunk(Bytes(stuffed.begin(), stuffed.begin() + static_cast<long>(cut)));
        Chunk(Bytes(stuffed.begin() + static_cast<long>(cut), stuffed.end()));
        EXPECT_EQ(G_Wx.nCycleMarkers, before + 1);
    }
}

// A message's last byte is its CRC's low byte, so it may be 0xAB, which the
// unstuffing would hold back as a possible escape: every value completes it,
// whether the message is alone in its chunk, behind a whole message in it or
// behind the end of one begun in the chunk before.
TEST_F(Messages, EveryFinalByteValueCompletesItsMessage) {
    std::vector<Bytes> byLast(256);
    int found = 0;
    for (uint32_t a = 0; a < 65536 && found < 256; ++a) {
        const Bytes payload = {kWxIdCycle, 0, uint8_t(a), uint8_t(a >> 8), 0, 0};
        Bytes& slot = byLast[Crc(payload) & 0xFF];
        if (slot.empty()) {
            slot = payload;
            ++found;
        }
    }
    ASSERT_EQ(found, 256);
    const Bytes next = Stuff(Message({kWxIdCycle, 7, 7, 7, 0, 0}));
    for (int last = 0; last < 256; ++last) {
        SCOPED_TRACE(last);
        const Bytes stuffed = Stuff(Message(byLast[last]));
        ASSERT_EQ(Message(byLast[last]).back(), last);
        uint32_t before = G_Wx.nCycleMarkers;
        Chunk(stuffed);
        EXPECT_EQ(G_Wx.nCycleMarkers, before + 1) << "complete without the next chunk";
        Chunk(next);
        EXPECT_EQ(G_Wx.nCycleMarkers, before + 2);

        Bytes behind = next;
        behind.insert(behind.end(), stuffed.begin(), stuffed.end());
        before = G_Wx.nCycleMarkers;
        Chunk(behind);
        EXPECT_EQ(G_Wx.nCycleMarkers, before + 2) << "behind a whole message";
        Chunk(Bytes(next.begin(), next.begin() + 5));
        Bytes rest(next.begin() + 5, next.end());
        rest.insert(rest.end(), stuffed.begin(), stuffed.end());
        Chunk(rest);
        EXPECT_EQ(G_Wx.nCycleMarkers, before + 4) << "behind a message's end";
    }
}

// `payload` with bytes 1 and 2 chosen so that its message ends in `last`;
// neither is 0xAB, so the search adds no stuffing.
Bytes EndingIn(Bytes payload, uint8_t last) {
    for (uint32_t a = 0; a < 65536; ++a) {
        payload[1] = uint8_t(a);
        payload[2] = uint8_t(a >> 8);
        if (payload[1] != 0xAB && payload[2] != 0xAB && (Crc(payload) & 0xFF) == last) return payload;
    }
    ADD_FAILURE() << "no payload ends in " << int(last);
    return payload;
}

// A message ending in 0xAB, alone in its chunk, behind a longer chunk whose
// bytes just past that end would read as an escape's second half.
TEST_F(Messages, AFinalEscapeByteIsNotJoinedToTheChunkBefore) {
    const Bytes last = Stuff(Message(EndingIn({kWxIdCycle, 0, 0, 5, 5, 5}, 0xAB)));
    ASSERT_EQ(last.back(), 0xAB);
    const uint32_t n = static_cast<uint32_t>(last.size());
    struct Case { const char* name; uint32_t at; Bytes tail; };
    const Case cases[] = {
        {"CC", n, {0xCC, 0x55}},
        {"CC 00", n, {0xCC, 0x00}},
        {"CC 01", n, {0xCC, 0x01}},
        {"AB CC", n - 1, {0xAB, 0xCC}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes before(40, 0x11);
        before[0] = kWxIdCycle;
        std::copy(c.tail.begin(), c.tail.end(), before.begin() + (c.at - 4));   // the payload starts at byte 4
        const Bytes first = Stuff(Message(before));
        ASSERT_EQ(first[n], 0xCC);
        const uint32_t markers = G_Wx.nCycleMarkers;
        Chunk(first);
        Chunk(last);
        EXPECT_EQ(G_Wx.nCycleMarkers, markers + 2);
        EXPECT_FALSE(Logged("WX: Bad 0xABCC"));
        EXPECT_EQ(G_WxLink.nFill, 0u);
    }
}

// A stuffing pair cut at the end of a full chunk, the message ending in 0xAB
// at the end of the next full chunk: up to 502 bytes are unstuffed at once.
TEST_F(Messages, StuffingCutAtAFullChunksEndIsJoined) {
    constexpr uint32_t kPayload = 1100, kStuffed = 4 + kPayload + 2 + 1;
    for (uint8_t second : {uint8_t(0xCD), uint8_t(0xCC)}) {
        for (uint32_t held : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "pair AB " << std::hex << int(second) << ", held " << held);
            Bytes payload(kPayload, 0);
            payload[0] = kWxIdCycle;
            const uint32_t pairAt = kStuffed - kWxChunkMax - held;   // where the stuffed pair starts
            payload[pairAt - 4] = 0xAB;
            payload[pairAt - 3] = second;
            const Bytes stuffed = Stuff(Message(EndingIn(payload, 0xAB)));
            ASSERT_EQ(stuffed.size(), kStuffed);
            ASSERT_EQ(stuffed.back(), 0xAB);
            const uint32_t markers = G_Wx.nCycleMarkers;
            const uint32_t firstCut = kStuffed - 2 * kWxChunkMax;
            Chunk(Bytes(stuffed.begin(), stuffed.begin() + firstCut));
            Chunk(Bytes(stuffed.begin() + firstCut, stuffed.begin() + firstCut + kWxChunkMax));
            Chunk(Bytes(stuffed.end() - kWxChunkMax, stuffed.end()));
            EXPECT_EQ(G_Wx.nCycleMarkers, markers + 1);
            EXPECT_FALSE(Logged("WX: Bad 0xABCC"));
            EXPECT_EQ(G_WxLink.nFill, 0u);
            EXPECT_EQ(G_WxLink.nStuffPending, 0u);
        }
    }
}

TEST_F(Messages, OversizeChunksAreDropped) {
    Chunk(Bytes(501, 0));
    EXPECT_TRUE(Logged("WX: wptb\n"));
    G_WxLink.nFill = 99700;
    Chunk(Bytes(300, 0));
    EXPECT_TRUE(Logged("WX: wptbfb"));
    EXPECT_EQ(G_WxLink.nFill, 99700u);
}

}  // namespace

namespace {

using namespace wxtest;

// What the unit sent to `port` since the last call: flags and data of each TCP segment.
struct Seg {
    uint8_t flags;
    uint32_t seq;
    uint16_t srcPort;
    Bytes data;
};
std::vector<Seg> TakeTo(platform::Board& board, uint16_t port) {
    std::vector<Seg> out;
    for (int i = 0; i < 300 && G_NetRing.nTxRd != G_NetRing.nTxWr; ++i) {
        NET_TxFlush();
        uint8_t buf[2000];
        const int n = board.cs8900().TakeSent(buf, sizeof buf);
        if (n < 54 || buf[23] != 6 || (buf[36] << 8 | buf[37]) != port) continue;
        const uint32_t total = static_cast<uint32_t>(buf[16] << 8 | buf[17]);
        const uint32_t header = (buf[46] >> 4) * 4u;
        out.push_back({buf[47], Get32(buf + 38), static_cast<uint16_t>(buf[34] << 8 | buf[35]),
                       Bytes(buf + 34 + header, buf + 14 + total)});
    }
    return out;
}

const uint8_t kSlaveIp[4] = {192, 168, 0, 176};
const uint8_t kSlaveMac[6] = {0x02, 0, 0, 0, 0, 0xB0};

// The master relays the receiver's bytes unchanged to a display on port 2112.
TEST_F(RecvRig, TheRawStreamIsRelayedOnPort2112) {
    WxOpenListeners();
    auto to = [&](uint8_t flags, uint32_t seq, uint32_t ack) {
        const Bytes f = tcp_peer::Segment({G_NetOwnMac, kSlaveMac, kSlaveIp, G_OwnIp, 40000, kWxRelayPort}, flags, seq,
                                          ack);
        uint8_t slot[kNetSlotBytes] = {};
        std::memcpy(SlotFrame(slot), f.data(), f.size());
        SlotDesc(slot)->nLength = static_cast<uint32_t>(f.size());
        NET_ProcessRx(slot);
    };
    to(0x02, 100, 0);
    const std::vector<Seg> synAck = TakeTo(board(), 40000);
    ASSERT_EQ(synAck.size(), 1u);
    to(0x10, 101, synAck[0].seq + 1);
    const Bytes stream = ProductFrame(Message({kWxIdCycle, 0, 0, 0, 0, 0}));
    WxRecvRxStream(nullptr, stream.data(), static_cast<uint32_t>(stream.size()), 0);
    const std::vector<Seg> relayed = TakeTo(board(), 40000);
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].srcPort, kWxRelayPort);
    EXPECT_EQ(relayed[0].data, stream);
    EXPECT_EQ(G_Wx.nCycleMarkers, 1u) << "and taken by the master itself";
}

// The slave follows event 32: it connects to the master's port 2112 while the status is set.
TEST_F(RecvRig, TheSlaveConnectsToTheMastersRelayWhileTheStatusIsSet) {
    G_NetStreamCfg[kStreamWx].INST = kWxSlave;
    std::memcpy(G_WxMasterIp, kWxRecvIp, 4);   // the master answers at the address the cache knows
    WxRecvTask();
    WxRecvTask();
    EXPECT_TRUE(TakeTo(board(), kWxRelayPort).empty()) << "no status from the master yet";
    G_Wx.nProducts = 1;
    for (int i = 0; i < 3; ++i) WxRecvTask();
    const std::vector<Seg> syn = TakeTo(board(), kWxRelayPort);
    ASSERT_EQ(syn.size(), 1u);
    EXPECT_EQ(syn[0].flags, 0x02);
    unitPort_ = syn[0].srcPort;
    unitNext_ = syn[0].seq + 1;
    const Bytes f = tcp_peer::Segment({G_NetOwnMac, kMac, kWxRecvIp, G_OwnIp, kWxRelayPort, unitPort_}, 0x12, 9000,
                                      unitNext_);
    uint8_t slot[kNetSlotBytes] = {};
    std::memcpy(SlotFrame(slot), f.data(), f.size());
    SlotDesc(slot)->nLength = static_cast<uint32_t>(f.size());
    NET_ProcessRx(slot);
    WxRecvTask();
    EXPECT_EQ(G_Wx.nStep, 100);
    EXPECT_TRUE(Logged("WX: ssc"));
    G_Wx.nProducts = 0;   // the master announced status 0
    WxRecvTask();
    EXPECT_EQ(G_WxConn, nullptr);
    EXPECT_EQ(G_Wx.nStep, 0);
}

// A master whose status (its event 32) comes and goes twice a second: the
// slave connects and drops its relay link each time, with one line for the
// minute.
TEST_F(RecvRig, ASlaveFollowingAFlickeringStatusLogsItsConnectionOnceAnEpisode) {
    G_NetStreamCfg[kStreamWx].INST = kWxSlave;
    std::memcpy(G_WxMasterIp, kWxRecvIp, 4);
    int connections = 0;
    for (int i = 0; i < 120; ++i) {
        G_Wx.nProducts = 1;
        KnowReceiver();   // the master's address, as its answer to the unit's ARP gives it
        for (int k = 0; k < 3; ++k) WxRecvTask();
        const std::vector<Seg> syn = TakeTo(board(), kWxRelayPort);
        if (syn.size() == 1 && syn[0].flags == 0x02) {
            const Bytes f = tcp_peer::Segment({G_NetOwnMac, kMac, kWxRecvIp, G_OwnIp, kWxRelayPort, syn[0].srcPort}, 0x12,
                                              9000, syn[0].seq + 1);
            uint8_t slot[kNetSlotBytes] = {};
            std::memcpy(SlotFrame(slot), f.data(), f.size());
            SlotDesc(slot)->nLength = static_cast<uint32_t>(f.size());
            NET_ProcessRx(slot);
            WxRecvTask();
            connections += G_Wx.nStep == 100;
        }
        DelayTicks(kTicksPerSecond / 4);
        G_Wx.nProducts = 0;
        WxRecvTask();
        TakeTo(board(), kWxRelayPort);
        DelayTicks(kTicksPerSecond / 4);
    }
    EXPECT_EQ(connections, 120);
    for (const char* line : {"WX: ssc\n", "NET: TCP connection established 192:168:0:70 port: 2112\n"}) {
        std::printf("flickering master status: \"%.*s\" %zu lines in 60 s\n",
                    static_cast<int>(std::strcspn(line, "\n")), line, Count(line));
        EXPECT_EQ(Count(line), 1u) << line;
    }
}

}  // namespace
