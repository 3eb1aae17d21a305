// The display link on the in-process wire, in board time: packets built here
// from the published frame layout, with their own checksum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/alarm.h"
#include "core/boot.h"
#include "core/ostimer.h"
#include "core/rtc.h"
#include "core/syslog.h"
#include "efis/ahrs.h"
#include "efis/airdata.h"
#include "efis/aoa.h"
#include "efis/efisdata.h"
#include "engine/engine.h"
#include "engine/fuelcomp.h"
#include "engine/instrument.h"
#include "engine/lean.h"
#include "gui/gui.h"
#include "map/map.h"
#include "nav/autopilot.h"
#include "nav/navsrc.h"
#include "net/net.h"
#include "storage/clockmem.h"
#include "storage/nvram.h"
#include "ui/pages.h"
#include "ui/popup.h"
#include "ui/statusbar.h"
#include "support/board_fixture.h"
#include "support/long_gap.h"
#include "inet_sum.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kLinkPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0xB0};

// RFC 768 with the pseudo-header, over a frame whose checksum field is zero.
uint16_t UdpSum(const Bytes& f) {
    const size_t udpLen = static_cast<size_t>(f[38] << 8 | f[39]);
    uint32_t sum = Sum16(f.data() + 26, 8) + 17 + static_cast<uint32_t>(udpLen);
    return Fold(Sum16(f.data() + 34, udpLen, sum));
}

struct Pkt {
    uint8_t type;
    Bytes payload;
    uint32_t seq = 1;
    uint8_t from = 176;
    uint8_t major = 6, minor = 3, patch = 1;
    uint16_t port = 0;          // 0: the type's own
    int sizeDelta = 0;          // size field minus the payload's size
};

uint16_t PortOf(uint8_t type) {
    switch (type) {
    case 1: case 6: return 50000;
    case 2: case 7: return 50001;
    case 8: return 50002;
    case 3: case 4: return 50003;
    case 14: case 15: case 16: case 17: return static_cast<uint16_t>(50004 + type - 14);
    case 19: return 50008;
    default: return 50009;
    }
}

// Ethernet broadcast, IPv4 to 192.168.0.255, UDP, link header, payload.
Bytes Frame(const Pkt& p, bool fixChecksum = true) {
    const size_t n = p.payload.size();
    Bytes f(56 + n, 0);
    std::memset(f.data(), 0xFF, 6);
    std::memcpy(f.data() + 6, kLinkPeerMac, 6);
    f[12] = 0x08;
    uint8_t* ip = f.data() + 14;
    ip[0] = 0x45;
    ip[2] = static_cast<uint8_t>((n + 42) >> 8);
    ip[3] = static_cast<uint8_t>(n + 42);
    ip[5] = 7;
    ip[8] = 64;
    ip[9] = 17;
    const uint8_t src[4] = {192, 168, 0, p.from}, dst[4] = {192, 168, 0, 255};
    std::memcpy(ip + 12, src, 4);
    std::memcpy(ip + 16, dst, 4);
    const uint16_t sum = Fold(Sum16(ip, 20));
    ip[10] = static_cast<uint8_t>(sum >> 8);
    ip[11] = static_cast<uint8_t>(sum);
    const uint16_t port = p.port ? p.port : PortOf(p.type);
    uint8_t* udp = ip + 20;
    udp[0] = udp[2] = static_cast<uint8_t>(port >> 8);
    udp[1] = udp[3] = static_cast<uint8_t>(port);
    udp[4] = static_cast<uint8_t>((n + 22) >> 8);
    udp[5] = static_cast<uint8_t>(n + 22);
    uint8_t* app = udp + 8;
    app[0] = p.major;
    app[1] = p.minor;
    app[2] = p.patch;
    app[3] = p.type;
    const uint16_t size = static_cast<uint16_t>(static_cast<int>(n) + p.sizeDelta);
    std::memcpy(app + 4, &size, 2);
    std::memcpy(app + 6, &p.seq, 4);
    std::memcpy(f.data() + 56, p.payload.data(), n);
    if (fixChecksum) {
        const uint16_t c = UdpSum(f);
        udp[6] = static_cast<uint8_t>(c >> 8);
        udp[7] = static_cast<uint8_t>(c);
    }
    return f;
}

Bytes Words(std::initializer_list<uint32_t> words, size_t bytes) {
    Bytes b(bytes, 0);
    size_t at = 0;
    for (uint32_t w : words) {
        std::memcpy(b.data() + at, &w, 4);
        at += 4;
    }
    return b;
}

Bytes Event(std::initializer_list<uint32_t> words) { return Words(words, 64); }

class LinkTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        board().cs8900().AttachWire(true);
        SysLogOpen();
        InitRamLog(0);
        G_NetIpLocal = 175;
        NET_Init();
    }
    void Deliver(const Bytes& f) {
        uint8_t slot[kNetSlotBytes] = {};
        std::memcpy(SlotFrame(slot), f.data(), f.size());
        SlotDesc(slot)->nLength = static_cast<uint32_t>(f.size());
        NET_ProcessRx(slot);
    }
    // Twice: a receiver drops the first packet of a new sender.
    void DeliverTwice(Pkt p) {
        Deliver(Frame(p));
        ++p.seq;
        Deliver(Frame(p));
    }
    void TakeFromNetwork(int stream) {
        G_NetStreamCfg[stream].NET = 2;
        G_NetStreamCfg[stream].DSRC = 2;
    }
    static std::string RamLog() {
        std::string all;
        for (uint32_t i = 0; i < G_RamLog.nCount && i < kRamLogLines; ++i) all += G_RamLog.szLine[i];
        return all;
    }
    static int Count(const std::string& text) {
        const std::string all = RamLog();
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    // Screen layouts written to the system log.
    static int Layouts() {
        const std::string log = SysLogSectorText();
        int n = 0;
        for (size_t at = log.find("InitScreenConfig("); at != std::string::npos; at = log.find("InitScreenConfig(", at + 1)) ++n;
        return n;
    }
    Bytes Sent() {
        NET_TxFlush();
        uint8_t buf[2000];
        const int n = board().cs8900().TakeSent(buf, sizeof buf);
        return Bytes(buf, buf + n);
    }
};

TEST_F(LinkTest, ReceivedPacketsAreCheckedInOrder) {
    // A user event whose checksum sums to 0 (sent as 0xFFFF): arg2 evens it out.
    // Each packet with a sequence of its own: the same one again is a repeat, not an event.
    Pkt zero{9, Event({12, 100, 0}), 2};
    {
        Bytes f = Frame(zero, false);
        const uint16_t c = UdpSum(f);   // with the free word 0
        const uint32_t w = static_cast<uint16_t>(~c) == 0xFFFF ? 0 : 0xFFFFu - static_cast<uint16_t>(~c);
        zero.payload[8] = static_cast<uint8_t>(w >> 8);   // big-endian word at payload offset 8
        zero.payload[9] = static_cast<uint8_t>(w);
        ASSERT_EQ(UdpSum(Frame(zero, false)), 0);
    }
    auto withChecksum = [](Bytes f, uint16_t c) {
        f[40] = static_cast<uint8_t>(c >> 8);
        f[41] = static_cast<uint8_t>(c);
        return f;
    };
    Pkt v637{9, Event({12, 50}), 3};
    v637.patch = 7;
    Pkt v640{9, Event({12, 50}), 4};
    v640.minor = 4;
    v640.patch = 0;
    Pkt port11{9, Event({12, 50}), 5};
    port11.port = 50011;
    Pkt badLen{9, Event({12, 50}), 6};
    badLen.sizeDelta = 4;
    struct Case {
        const char* name;
        Bytes frame;
        uint32_t LinkStats::*counter;   // null: taken
        const char* line;
    };
    const Bytes good = Frame(Pkt{9, Event({12, 50})});
    const Case cases[] = {
        {"good", good, nullptr, nullptr},
        {"checksum off by one", withChecksum(good, static_cast<uint16_t>((good[40] << 8 | good[41]) + 1)),
         &LinkStats::nBadChecksum, "Net: Bad RX UDP CRC:0x0000"},
        {"checksum field 0", withChecksum(good, 0), &LinkStats::nBadChecksum, "Net: Bad RX UDP CRC:0x00000000, len:106"},
        {"computed 0 sent as 0xFFFF", withChecksum(Frame(zero, false), 0xFFFF), nullptr, nullptr},
        {"computed 0 sent as 0", withChecksum(Frame(zero, false), 0), &LinkStats::nBadChecksum, nullptr},
        {"port 50011", Frame(port11), &LinkStats::nBadPort, "Net: Port Out-of-Range:50011 @"},
        {"size field beyond the datagram", Frame(badLen), &LinkStats::nBadLength, "Net: Bad RX Len:(Ex:68,Rx:64)"},
        {"unknown type 23", Frame(Pkt{23, Bytes(8)}), &LinkStats::nBadType, "Net: Unknown UdpType:23, IpId:7 @"},
        {"user event of 60 bytes", Frame(Pkt{9, Bytes(60)}), &LinkStats::nBadSize,
         "Net: PktId:9 Size Mismatch Calc:60 != Expected:64 @"},
        {"version 6.3.7", Frame(v637), nullptr, nullptr},
        {"version 6.4.0", Frame(v640), &LinkStats::nBadVersion, "NET: Invalid Version:6.4.0 on Remote Unit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkStats before = G_LinkStats;
        G_NavSrc.hdr.nSpeedBug = 0;
        Deliver(c.frame);
        EXPECT_EQ(+G_LinkStats.nIn, before.nIn + 1);
        if (c.counter) {
            EXPECT_EQ(G_LinkStats.*c.counter, before.*c.counter + 1);
            EXPECT_EQ(+G_NavSrc.hdr.nSpeedBug, 0) << "a refused packet changes nothing";
        } else {
            EXPECT_NE(+G_NavSrc.hdr.nSpeedBug, 0) << "taken";
        }
        if (c.line) {
            EXPECT_NE(RamLog().find(c.line), std::string::npos) << RamLog();
        }
    }
    // Ten wrong versions are logged, the eleventh and later are refused silently.
    for (int i = 0; i < 12; ++i) Deliver(Frame(v640));
    EXPECT_EQ(Count("NET: Invalid Version"), 10);
    EXPECT_EQ(+G_LinkStats.nBadVersion, 13u);
}

TEST_F(LinkTest, SequencesPerSenderAndTheThirdDisplaysAhrs) {
    TakeFromNetwork(kStreamAhrs);
    Bytes ahrs(66, 0);
    const int32_t heading = 1234, fresh = 40;
    std::memcpy(ahrs.data() + 12, &heading, 4);
    std::memcpy(ahrs.data() + 60, &fresh, 4);
    Pkt p{2, ahrs};
    p.seq = 40;
    Deliver(Frame(p));
    EXPECT_EQ(+G_Ahrs.nHeading, 0) << "the first packet of a new sender is dropped";
    EXPECT_NE(RamLog().find("NET: UDP(2) Exp:(Ip:0.0.0,0,Id:0+), Rcv:(Ip:192.168.0,176,Id:40)"), std::string::npos)
        << RamLog();
    p.seq = 41;
    Deliver(Frame(p));
    EXPECT_EQ(+G_Ahrs.nHeading, 1234);
    EXPECT_EQ(+G_Ahrs.nFresh, 40);
    // The sender restarts: its sequence begins again at 0.
    G_Ahrs.nHeading = 0;
    p.seq = 0;
    Deliver(Frame(p));
    EXPECT_EQ(+G_Ahrs.nHeading, 0);
    p.seq = 1;
    Deliver(Frame(p));
    EXPECT_EQ(+G_Ahrs.nHeading, 1234);

    // A third display's AHRS never replaces the own.
    G_Ahrs.nHeading = 0;
    Pkt third{2, ahrs};
    third.from = 177;
    DeliverTwice(third);
    EXPECT_EQ(+G_Ahrs.nHeading, 0);
    EXPECT_EQ(+G_RemoteAhrs.nHeading, 1234);
    EXPECT_EQ(+G_RemoteAhrs.nFresh, 40);
    EXPECT_EQ(G_RemoteAhrsSeen, 1u);
}

// The sender's freshness and validity travel with its records: what the
// sending display no longer has is not live here either.
TEST_F(LinkTest, ReceivedRecordsKeepTheSendersFreshnessAndValidity) {
    TakeFromNetwork(kStreamAhrs);
    G_Autopilot.bStarted = 1;
    G_NVRam[kNvNavMode] = kApHdgBug;
    G_NavSrc.hdr.nFlags0 |= kNavHdrHdgSteer;
    auto ahrsRecord = [](int32_t fresh, int32_t roll) {
        Bytes b(66, 0);
        std::memcpy(b.data() + 4, &roll, 4);
        std::memcpy(b.data() + 60, &fresh, 4);
        return b;
    };
    struct Case { const char* name; int32_t sent, kept; bool live; uint8_t engaged; };
    const Case cases[] = {
        {"stale at the sender", 0, 0, false, 0},
        {"hostile negative countdown", -5, 0, false, 0},
        {"part run down", 12, 12, true, 1},
        {"beyond a fresh load", 1000, 40, true, 1},
    };
    uint32_t seq = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G_Ahrs = {};
        G_AhrsState = {};
        G_ApLateral.bEngaged = 0;
        G_ApLateral.nMode = kApOffline;
        G_ApLateral.nCurRoll = 0;
        Pkt p{2, ahrsRecord(c.sent, 250)};
        p.seq = seq;
        seq += 2;
        DeliverTwice(p);
        EXPECT_EQ(G_Ahrs.nFresh, c.kept);
        CheckAhrsStatus();
        EXPECT_EQ(AhrsAttitudeLive(), c.live);
        EXPECT_EQ(+G_ApLateral.bEngaged, c.engaged);
        EXPECT_EQ(G_ApLateral.nCurRoll, c.live ? 2500 : 0) << "the autopilot took no stale attitude";
    }
    // The cross-check's record from a third display keeps its countdown too.
    Pkt third{2, ahrsRecord(0, 0)};
    third.from = 177;
    DeliverTwice(third);
    EXPECT_EQ(G_RemoteAhrs.nFresh, 0);
    EXPECT_EQ(G_AhrsState.nXcEnable, 0u) << "this display has no AHRS of its own to compare";
    // With an AHRS of its own, another display's record switches the cross-check on.
    G_NetStreamCfg[kStreamAhrs].NET = 0;
    G_NetStreamCfg[kStreamAhrs].DSRC = 0;
    third.seq = 10;
    DeliverTwice(third);
    EXPECT_EQ(G_AhrsState.nXcEnable, 1u);
    EXPECT_EQ(AHRS_XC(), 1u) << "a stale remote record is offline";

    // Air data: the sender's failed readings are failed here.
    TakeFromNetwork(kStreamAir);
    G_NetStreamCfg[kStreamAir].INST = 2;
    Bytes air(65, 0);
    const int32_t ias = -80;
    std::memcpy(air.data(), &ias, 4);
    air[60] = 1;   // OAT valid
    air[61] = 40;
    air[62] = kAirNotAirspeed;
    DeliverTwice(Pkt{1, air});
    EXPECT_EQ(+G_InstReading[kInstAirspeed].bValid, 0);
    EXPECT_EQ(+G_InstReading[kInstAltitude].bValid, 1);
    EXPECT_EQ(+G_AirData.nFresh, 40);
    EXPECT_FALSE(AirspeedShowable());
    EXPECT_TRUE(AltitudeShowable());
    EXPECT_TRUE(OatShowable());
    // The link falls silent: the countdown runs out and nothing is shown.
    G_AirData.nFresh = 0;
    EXPECT_FALSE(AltitudeShowable());
    EXPECT_FALSE(OatShowable()) << "the last OAT received is not shown as live";
}

TEST_F(LinkTest, RecordsAreTakenOnlyFromTheirStream) {
    // Engine channels 9..40, with the own fuel-computer change guarded for 0.1 s.
    Bytes eng(288, 0);
    for (int k = 0; k < 32; ++k) {
        const int32_t v = 1000 + k, v2 = 2000 + k;
        std::memcpy(eng.data() + 9 * k, &v, 4);
        std::memcpy(eng.data() + 9 * k + 4, &v2, 4);
        eng[9 * k + 8] = 1;
    }
    DeliverTwice(Pkt{3, eng});
    EXPECT_EQ(+G_InstReading[10].nValue, 0) << "engine data not from the network";
    TakeFromNetwork(kStreamEngine);
    Pkt p{3, eng};
    p.seq = 10;
    DeliverTwice(p);
    EXPECT_EQ(+G_InstReading[9].nValue, 1000);
    EXPECT_EQ(+G_InstReading[40].nValue2, 2031);
    EXPECT_EQ(+G_InstReading[40].bValid, 1);
    EXPECT_EQ(G_EngFresh, 40);

    G_InstReading[9].nValue = 5;
    G_RemoteUserDat = {};
    G_RemoteUserDat.nCode = 4;
    NET_SendUdpType(kUdpUserEvent);   // this display changed the fuel computer
    eng[0] = 0x77;
    p.payload = eng;
    p.seq = 20;
    Deliver(Frame(p));
    EXPECT_EQ(+G_InstReading[9].nValue, 5) << "within 0.1 s of the own event 4";
    EXPECT_EQ(+G_InstReading[10].nValue, 1001);
    DelayTicks(368640);
    p.seq = 21;
    Deliver(Frame(p));
    EXPECT_EQ(+G_InstReading[9].nValue, 0x377);

    // Settings block, AOA: partner only.
    TakeFromNetwork(kStreamAoa);
    Pkt aoa{8, Words({17}, 16)};
    aoa.from = 177;
    DeliverTwice(aoa);
    EXPECT_EQ(+G_Aoa.nAoa, 0);
    aoa.from = 176;
    DeliverTwice(aoa);
    EXPECT_EQ(+G_Aoa.nAoa, 17);

    // Type 7 from the partner sets the own adjustments; from another unit it
    // is kept for the remote AHRS.
    TakeFromNetwork(kStreamAhrs);
    Bytes adj(132, 0);
    const int32_t pitch = 12, roll = -3, gmax = 250;
    std::memcpy(adj.data(), &pitch, 4);
    std::memcpy(adj.data() + 36, &roll, 4);
    std::memcpy(adj.data() + 44, &gmax, 4);
    Pkt other7{7, adj};
    other7.from = 178;
    Deliver(Frame(other7));   // no sequence test
    EXPECT_EQ(NvGetU32(kNvPitchAdj), 0u);
    DeliverTwice(Pkt{7, adj});
    EXPECT_EQ(static_cast<int32_t>(NvGetU32(kNvPitchAdj)), 12);
    EXPECT_EQ(static_cast<int32_t>(NvGetU32(kNvRollAdj)), -3);
    EXPECT_EQ(NvGetU32(kNvGMeterMax), 250u);
}

TEST_F(LinkTest, AirDataTakesTheOwnBaroWithinOneTenth) {
    TakeFromNetwork(kStreamAir);
    G_AirData.nBaroSetting = 29920;
    Bytes air(65, 0);
    const uint32_t baro = 30050, oat = 456;
    std::memcpy(air.data() + 52, &baro, 4);
    std::memcpy(air.data() + 56, &oat, 4);
    air[60] = 1;
    G_RemoteUserDat = {};
    G_RemoteUserDat.nCode = 2;
    NET_SendUdpType(kUdpUserEvent);
    DeliverTwice(Pkt{1, air});
    EXPECT_EQ(+G_AirData.nBaroSetting, 29920) << "the own change 0.1 s ago wins";
    EXPECT_EQ(+G_InstReading[kInstOat].nValue, 456);
    DelayTicks(368640);
    Pkt later{1, air};
    later.seq = 3;
    Deliver(Frame(later));
    EXPECT_EQ(+G_AirData.nBaroSetting, 30050);
    EXPECT_EQ(G_ClockMem[23] | G_ClockMem[24] << 8, 30050);
}

TEST_F(LinkTest, UserEvents) {
    G_AlarmCur = -1;
    G_AlarmTable[5].nActive = 1;
    G_AlarmTable[5].nMode = 1;
    G_InstReading[47].nValue = 9;
    struct Case {
        const char* name;
        Bytes event;
        int32_t (*read)();
        int32_t expect;
    };
    const Case cases[] = {
        {"altitude bug 30000", Event({10, 30000}), [] { return int32_t{G_NavSrc.hdr.nAltBug}; }, 25000},
        {"altitude bug -2000", Event({10, static_cast<uint32_t>(-2000)}), [] { return int32_t{G_NavSrc.hdr.nAltBug}; }, -1000},
        {"altitude bug in the clock", Event({10, 12345}), [] { return int32_t{static_cast<int16_t>(G_ClockMem[33] | G_ClockMem[34] << 8)}; }, 12345},
        {"speed bug -5", Event({12, static_cast<uint32_t>(-5)}), [] { return int32_t{G_NavSrc.hdr.nSpeedBug}; }, 0},
        {"speed bug 600", Event({12, 600}), [] { return int32_t{G_NavSrc.hdr.nSpeedBug}; }, 500},
        {"heading bug", Event({9, 270}), [] { return int32_t{G_NavSrc.hdr.nHdgBug}; }, 270},
        {"second altitude", Event({23, 40000}), [] { return int32_t{G_NavSrc.hdr.nMinAltBug}; }, 25000},
        {"dim level", Event({21, 40}), [] { return static_cast<int32_t>(NvGetU32(kNvDimPercent)); }, 40},
        {"dim in the clock", Event({21, 40}), [] { return int32_t{G_ClockMem[28]}; }, 40},
        {"alarm slot 5 cleared", Event({1, 5}), [] { return static_cast<int32_t>(G_AlarmTable[5].nActive + G_AlarmTable[5].nMode); }, 0},
        {"alarm slot 52 ignored", Event({1, 52}), [] { return static_cast<int32_t>(G_AlarmTable[51].nActive); }, 0},
        {"instrument 1000 ignored", Event({33, 1000, 1, 2, 1}), [] { return G_InstReading[47].nValue; }, 9},
        {"map slot 9 ignored", Event({18, 9, 1}), [] { return int32_t{G_NavSrc.hdr.nMapCrsSlot}; }, 0},
        {"map slot 3, EFIS box 2", Event({18, 3, 2}), [] { return G_NavSrc.hdr.nMapSrcSlot * 10 + G_NavSrc.hdr.nMapCrsSlot; }, 32},
        {"GPS course of slot 1", Event({7, 123, 1, 1}), [] { return int32_t{G_NavSrc.rec[1].nCourse} * 10 + G_NavSrc.rec[1].nCrsOverride; }, 1231},
        {"course of slot 4 ignored", Event({7, 77, 4, 1}), [] { return int32_t{G_NavSrc.rec[4].nCourse}; }, 0},
        {"autopilot group 27", Event({27, 1, 2, 3, 4}), [] { return NvGetU16(kNvApGains + 8) * 1000 + NvGetU16(kNvApGains + 10) * 100 + NvGetU16(kNvApGains + 12) * 10 + NvGetU16(kNvApGains + 14); }, 4123},
    };
    uint32_t seq = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pkt p{9, c.event};
        p.seq = seq++;
        Deliver(Frame(p));
        EXPECT_EQ(c.read(), c.expect);
        EXPECT_EQ(+G_RemoteUserDat.nCode, 0u) << "the event is cleared";
    }

    // Event 33: only with engine data from the network, in sequence, in range.
    TakeFromNetwork(kStreamEngine);
    DeliverTwice(Pkt{9, Event({33, 47, 77, 78, 1})});
    EXPECT_EQ(+G_InstReading[47].nValue, 77);

    // Baro: from the other display unless air data comes from the network.
    G_NetStreamCfg[kStreamAir].NET = 0;
    DeliverTwice(Pkt{9, Event({2, 30100})});
    EXPECT_EQ(+G_AirData.nBaroSetting, 30100);
    TakeFromNetwork(kStreamAir);
    DeliverTwice(Pkt{9, Event({2, 29000})});
    EXPECT_EQ(+G_AirData.nBaroSetting, 30100);

    // Fuel computer values are stored as the target keeps doubles.
    G_NetStreamCfg[kStreamEngine].NET = 1;
    Deliver(Frame(Pkt{9, Event({4, 250, 380})}));
    EXPECT_EQ(NvGetU32(kNvGalsUsed), 0x406F4000u) << "most significant word first";
    EXPECT_EQ(NvGetU32(kNvGalsUsed + 4), 0u);
    EXPECT_EQ(+G_InstReading[9].nValue2, 380);
}

// Lean mode from the other display: a change lays the screen out again (one
// system-log line) and a switch-on forgets the peaks; the mode in force sent
// again, as a flooding sender does, writes nothing and keeps the peaks.
TEST_F(LinkTest, LeanModeRepeatedLaysTheScreenOutOnce) {
    GUI_Init();
    G_LeanMode = 0;
    const int before = Layouts();
    uint32_t seq = 200;
    for (const uint32_t mode : {0u, 0u, 0u, 1u, 1u, 1u}) {
        G_EgtPeak[0].peak = 1400;   // found before this event
        Pkt p{9, Event({15, mode})};
        p.seq = seq++;
        Deliver(Frame(p));
        NET_LinkTick();
        EXPECT_EQ(G_LeanMode, mode);
        EXPECT_EQ(G_EgtPeak[0].peak, mode == 1 && seq == 204 ? 0 : 1400) << "event " << seq - 200;
    }
    EXPECT_EQ(Layouts() - before, 1) << "on to 1";
}

// The other display switching lean mode back and forth, or starting and
// ending its GOTO, 40 times a second: each change is in force at once, the
// screen is laid out once a second and its last state laid out when the
// switching stops, with one "LOADING..." and one log line per episode. A
// layout clears the panes: a mark inside one tells it.
TEST_F(LinkTest, LayoutsTheOtherDisplayCausesComeAtASpacedPace) {
    GUI_Init();
    G_CurPage = 3;
    InitScreenConfig();
    ASSERT_NE(G_EfisLayout.pRect, nullptr);
    uint8_t* const mark = board().display().Memory() + (G_EfisLayout.y0 + 10) * 640 + G_EfisLayout.x0 + 10;
    const auto laidOut = [&] {
        *mark = 0x55;
        NET_LinkTick();
        return *mark == 0;
    };
    DelayTicks(11 * kTicksPerSecond);
    G_LeanMode = 0;
    uint32_t seq = 200, navSeq = 1;
    Bytes gotoSlot(362, 0);
    gotoSlot[25] = 1;   // its GOTO active
    // One step of a flood; true when the change is in force.
    const std::function<bool(int)> floods[] = {
        [&](int i) {
            const uint32_t mode = (i + 1) % 2;
            Deliver(Frame(Pkt{9, Event({15, mode}), seq++}));
            return G_LeanMode == mode;
        },
        [&](int) {
            Deliver(Frame(Pkt{17, gotoSlot, navSeq++}));
            Deliver(Frame(Pkt{9, Event({16}), seq++}));
            return G_GotoActive.bActive == 0 && !GotoInForce();
        },
    };
    for (const auto& step : floods) {
        const int logged = Layouts();
        const uint32_t start = ReadOsTimer();
        int layouts = 0;
        for (int i = 0; i < 80; ++i) {
            EXPECT_TRUE(step(i)) << i;
            layouts += laidOut();
            DelayTicks(kTicksPerSecond / 40);
        }
        EXPECT_GE(layouts, 2);
        EXPECT_LE(layouts, 3) << "two seconds at one a second";
        DelayTicks(kTicksPerSecond);
        EXPECT_TRUE(laidOut()) << "the last change laid out after the switching";
        EXPECT_EQ(Layouts() - logged, 1) << "one line for the episode";
        EXPECT_LT(G_Popup.nShown - start, kTicksPerSecond / 10) << "one LOADING... at the episode's start, none after";
        DelayTicks(11 * kTicksPerSecond);   // the episode ends
    }

    const int before = Layouts();
    Deliver(Frame(Pkt{9, Event({15, 1}), seq++}));
    NET_LinkTick();
    EXPECT_EQ(Layouts() - before, 1) << "a new episode is told again";

    // The pilot's own STOPNAV, within the spacing, lays out at once.
    DelayTicks(kTicksPerSecond / 40);
    CancelGoto();
    EXPECT_EQ(Layouts() - before, 2);
}

// STOPNAV from the other display ends a GOTO in force, laying the screen
// out again; repeated with nothing in force, it writes nothing.
TEST_F(LinkTest, StopNavWithoutAGotoLaysNothingOut) {
    GUI_Init();
    const int before = Layouts();
    uint32_t seq = 300;
    auto stopNav = [&] {
        Pkt p{9, Event({16})};
        p.seq = seq++;
        Deliver(Frame(p));
        NET_LinkTick();
    };
    for (int i = 0; i < 10; ++i) stopNav();
    EXPECT_EQ(Layouts(), before);
    G_GotoActive.bActive = 1;
    stopNav();
    EXPECT_EQ(G_GotoActive.bActive, 0);
    EXPECT_EQ(Layouts(), before + 1);
}

// The sender of the last event taken counts from 0 again after a restart.
// After its start record (22, sent once as a display starts), after a
// silence longer than its records' period when it streams records, or after
// this display's link was down, its event with the last number is a new one.
// The same number again from a sender that kept talking, or that sends its
// pilot's events alone and so is often silent, is a replay.
TEST_F(LinkTest, ARestartedSenderIsHeardAndAReplayIsNot) {
    enum Between { kNothing, kRecords, kLinkDown, kStartRecord };
    struct Case {
        const char* name;
        bool streaming;     // air data from the sender before the first event
        Between between;    // what comes between the two events
        uint32_t gap;
        int16_t expect;
    };
    const Case cases[] = {
        {"replay at once", false, kNothing, kTicksPerSecond / 100, 90},
        {"replay after 3 s from a sender of events alone", false, kNothing, 3 * kTicksPerSecond, 90},
        {"replay, the sender streaming meanwhile", true, kRecords, 3 * kTicksPerSecond, 90},
        {"a streaming sender silent for 3 s", true, kNothing, 3 * kTicksPerSecond, 270},
        {"after the link was down", false, kLinkDown, kTicksPerSecond / 2, 270},
        {"a restart within half a second", false, kStartRecord, kTicksPerSecond / 2, 270},
    };
    uint32_t seq = 500, airSeq = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.streaming) Deliver(Frame(Pkt{1, Bytes(65, 0), airSeq++}));
        Deliver(Frame(Pkt{9, Event({9, 90}), seq}));
        ASSERT_EQ(G_NavSrc.hdr.nHdgBug, 90);
        if (c.streaming) Deliver(Frame(Pkt{1, Bytes(65, 0), airSeq++}));
        if (c.between == kLinkDown) {
            DelayTicks(kTicksPerSecond / 5);
            board().cs8900().SetLinkDown(true);
            DelayTicks(kTicksPerSecond / 5);
            NET_LinkTick();
            board().cs8900().SetLinkDown(false);
        }
        for (uint32_t t = 0; t < c.gap; t += kTicksPerSecond / 4) {
            DelayTicks(kTicksPerSecond / 4 < c.gap ? kTicksPerSecond / 4 : c.gap);
            if (c.between == kRecords) Deliver(Frame(Pkt{1, Bytes(65, 0), airSeq++}));
            NET_LinkTick();
        }
        if (c.between == kStartRecord) Deliver(Frame(Pkt{22, Bytes(132, 0), 0}));
        Deliver(Frame(Pkt{9, Event({9, 270}), seq++}));
        EXPECT_EQ(G_NavSrc.hdr.nHdgBug, c.expect);
    }
}

TEST_F(LinkTest, StartupNoticeAcceptedOnTheOtherDisplay) {
    RunApp([this] {
        GUI_Init();
        G_CurPage = 7;
        G_LastPage = 3;
        Deliver(Frame(Pkt{9, Event({13})}));
        EXPECT_EQ(G_CurPage, 7) << "only on the notice";
        G_CurPage = kPageSplash;
        Deliver(Frame(Pkt{9, Event({13}), 2}));
        EXPECT_EQ(G_CurPage, 3);
    });
}

// The altitude bug from the other display is the autopilot's new target at
// once while it holds the bug (ALTBUG engaged), and only then.
TEST_F(LinkTest, AltitudeBugEventRetargetsTheAutopilotHoldingTheBug) {
    struct Case { const char* name; uint8_t mode, engaged; int32_t bug, error, pitchRef; };
    const Case cases[] = {
        {"ALTBUG engaged", kApAltBug, 1, 8000, 3000, 250},   // 8000 - 5000 ft, pitch re-taken
        {"ALTBUG not engaged", kApAltBug, 0, 6000, 1000, -40},
        {"VNAV", 5, 1, 6000, 1000, -40},
    };
    uint32_t seq = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApVertical& v = G_ApVertical;
        v.nMode = c.mode;
        v.bEngaged = c.engaged;
        v.nAltitude = 5000;
        v.nAltBug = 6000;
        v.nAltError = 1000;
        v.nPitch = 250;
        v.nPitchRef = -40;
        Pkt p{9, Event({10, 8000})};
        p.seq = seq++;
        Deliver(Frame(p));
        EXPECT_EQ(+G_NavSrc.hdr.nAltBug, 8000);
        EXPECT_EQ(v.nAltBug, c.bug);
        EXPECT_EQ(v.nAltError, c.error);
        EXPECT_EQ(v.nPitchRef, c.pitchRef);
    }
}

TEST_F(LinkTest, DateAndTimeOnlyWhenPossible) {
    const DateTime before = G_DateTime;
    Deliver(Frame(Pkt{10, Words({2024, 13, 2, 5, 10, 20, 30}, 28)}));
    EXPECT_EQ(+G_DateTime.nMonth, before.nMonth);
    EXPECT_NE(RamLog().find("NET: Bad Date 13/5/2024"), std::string::npos) << RamLog();
    Deliver(Frame(Pkt{10, Words({2024, 7, 2, 5, 10, 20, 30}, 28)}));
    EXPECT_EQ(+G_DateTime.nMonth, 7u);
    EXPECT_EQ(+G_DateTime.nMinutes, 20u);
    EXPECT_EQ(GetRtcTime(), 0);
    EXPECT_EQ(+G_DateTime.nMonth, 7u) << "the clock chip holds it";
    EXPECT_EQ(+G_DateTime.nDay, 5u);
}

TEST_F(LinkTest, SentPacketsFollowTheFrameLayout) {
    NvSetU32(kNvPitchAdj, 5);
    NvSetU32(kNvRollAdj, 7);
    NvSetU32(kNvGMeterMax, 300);
    ASSERT_EQ(NET_SendUdpType(kUdpAttAdjust), 132 + 56);
    Bytes f = Sent();
    ASSERT_EQ(f.size(), 188u);
    const uint8_t head[] = {6, 3, 1, 7, 132, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(f.begin() + 42, f.begin() + 56), Bytes(head, head + 14));
    EXPECT_EQ(Bytes(f.begin() + 30, f.begin() + 34), (Bytes{192, 168, 0, 255}));
    EXPECT_EQ(f[34] << 8 | f[35], 50001);
    EXPECT_EQ(f[38] << 8 | f[39], 132 + 22);
    uint32_t pitch, roll, gmax;
    std::memcpy(&pitch, f.data() + 56, 4);
    std::memcpy(&roll, f.data() + 56 + 36, 4);
    std::memcpy(&gmax, f.data() + 56 + 44, 4);
    EXPECT_EQ(pitch + roll, 0u) << "own adjustments are not sent";
    EXPECT_EQ(gmax, 300u);
    const uint16_t stored = static_cast<uint16_t>(f[40] << 8 | f[41]);
    f[40] = f[41] = 0;
    EXPECT_EQ(stored, UdpSum(f));

    ASSERT_EQ(NET_SendUdpType(kUdpAttAdjust), 188);
    EXPECT_EQ(Sent()[48], 1) << "the sequence counts per type";
    EXPECT_EQ(NET_SendUdpType(5), -1) << "no descriptor";
    board().cs8900().AttachWire(false);
    EXPECT_EQ(NET_SendUdpType(kUdpAhrs), 0) << "link down";
}

// The discrete-input record goes out once per start (the main loop sends it
// while the flag is clear), and only once the link can carry it.
TEST_F(LinkTest, DiscreteInputsGoOutOncePerStart) {
    board().cs8900().AttachWire(false);
    EXPECT_EQ(NET_SendUdpType(kUdpDiscrete), 0);
    EXPECT_EQ(G_LinkRec22Done, 0u) << "not sent while the link is down";
    board().cs8900().AttachWire(true);
    ASSERT_EQ(NET_SendUdpType(kUdpDiscrete), 132 + 56);
    EXPECT_EQ(Sent()[45], 22);
    EXPECT_EQ(G_LinkRec22Done, 1u);
    NET_Init();
    EXPECT_EQ(G_LinkRec22Done, 0u) << "a restart sends it again";
}

}  // namespace

namespace {

Bytes WithI32(Bytes b, size_t at, int32_t v) {
    std::memcpy(b.data() + at, &v, 4);
    return b;
}

Bytes ValidOat(Bytes b) {
    b[offsetof(AirData, bOatValid)] = 1;
    return b;
}

Bytes WithF32(Bytes b, size_t at, float v) {
    std::memcpy(b.data() + at, &v, 4);
    return b;
}

}  // namespace

// Records from the wire with values no instrument gives are refused whole
// (the local record keeps its values), one RAM-log line per episode; the
// vertical speed, which has a range of its own, is clamped instead.
TEST_F(LinkTest, OutOfRangeRecordsAreRefusedOnceAnEpisode) {
    for (int s : {kStreamAir, kStreamAhrs, kStreamEngine, kStreamNav1, kStreamNav1 + 3}) TakeFromNetwork(s);
    G_AirData.nBaroAlt = 1500;
    G_AirData.nOat = 300;
    G_Ahrs.nPitch = 250;
    G_InstReading[12].nValue = 640;
    G_NavSrc.rec[0].fLat = 45.5f;
    G_NavSrc.rec[3].fLat = 45.5f;
    NvSetF64(kNvGalsUsed, 123.0);
    NvSetU32(kNvGMeterMax, 250);
    G_LeanMode = 0;
    const float nan = std::nanf("");
    const size_t navLat = offsetof(NavSrcRec, fLat) - 1, wptLon = offsetof(NavSrcRec, fWptLon) - 1;
    const struct { const char* name; Pkt pkt; } cases[] = {
        {"baro altitude INT32_MAX", {1, WithI32(Bytes(65, 0), offsetof(AirData, nBaroAlt), INT32_MAX)}},
        {"valid OAT INT32_MIN", {1, ValidOat(WithI32(Bytes(65, 0), offsetof(AirData, nOat), INT32_MIN))}},
        {"pitch INT32_MIN", {2, WithI32(Bytes(66, 0), offsetof(AhrsRecord, nPitch), INT32_MIN)}},
        {"engine reading INT32_MAX", {3, WithI32(Bytes(288, 0), 9 * (12 - 9), INT32_MAX)}},
        {"fuel event 893798720", {9, Event({4, 893798720, 877286720})}},
        {"G extremes INT32_MIN", {9, Event({14, 0x80000000u, 200})}},
        {"lean mode 7", {9, Event({15, 7})}},
        {"navigation latitude NaN", {14, WithF32(Bytes(362, 0), navLat, nan)}},
        {"map waypoint longitude 1e30", {17, WithF32(Bytes(362, 0), wptLon, 1e30f)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = G_LinkStats.nBadRange;
        DeliverTwice(c.pkt);
        EXPECT_EQ(G_LinkStats.nBadRange, before + 2);
    }
    EXPECT_EQ(+G_AirData.nBaroAlt, 1500);
    EXPECT_EQ(+G_AirData.nOat, 300);
    EXPECT_EQ(+G_Ahrs.nPitch, 250);
    EXPECT_EQ(+G_InstReading[12].nValue, 640);
    EXPECT_DOUBLE_EQ(NvGetF64(kNvGalsUsed), 123.0);
    EXPECT_EQ(NvGetU32(kNvGMeterMax), 250u);
    EXPECT_EQ(G_LeanMode, 0u);
    EXPECT_FLOAT_EQ(G_NavSrc.rec[0].fLat, 45.5f);
    EXPECT_FLOAT_EQ(G_NavSrc.rec[3].fLat, 45.5f);
    EXPECT_EQ(Count("out of range"), 6) << "one line per type, not per record: " << RamLog();

    // A good record ends the episode; the next bad one is told again.
    Pkt good{1, WithI32(WithI32(Bytes(65, 0), offsetof(AirData, nBaroAlt), 2500), offsetof(AirData, nVs), 99999)};
    good.seq = 10;
    DeliverTwice(good);   // the first from a sender only starts its sequence
    EXPECT_EQ(+G_AirData.nBaroAlt, 2500);
    EXPECT_EQ(+G_AirData.nVs, kVsLimit) << "clamped, not refused";
    Pkt uncalibrated{1, WithI32(WithI32(Bytes(65, 0), offsetof(AirData, nBaroAlt), 2600), offsetof(AirData, nOat), 9799)};
    uncalibrated.seq = 12;
    Deliver(Frame(uncalibrated));
    EXPECT_EQ(+G_AirData.nBaroAlt, 2600) << "an OAT without its valid flag is no reason to refuse";
    Pkt bad{1, WithI32(Bytes(65, 0), offsetof(AirData, nIas), INT32_MIN)};
    bad.seq = 13;
    Deliver(Frame(bad));
    EXPECT_EQ(Count("NET: UdpType:1 out of range"), 2);
    EXPECT_EQ(SysLogSectorText().find("out of range"), std::string::npos) << "nothing in the flash log";
}

// Engine readings from the other display are held to what each instrument
// can show, and the fuel totals to what the settings file keeps: beyond
// that the record is refused and the unit's own totals stay as they were.
TEST_F(LinkTest, EngineReadingsBeyondTheirInstrumentsAreRefused) {
    TakeFromNetwork(kStreamEngine);
    G_InstReading[kInstFuelComp].nValue = 250;
    G_InstReading[kInstFuelComp].nValue2 = 380;
    auto channel = [](int inst, int32_t value, int32_t value2) {
        Bytes b(288, 0);
        const int32_t words[] = {value, value2};
        std::memcpy(b.data() + 9 * (inst - 9), words, 8);
        return b;
    };
    struct Case { const char* name; Bytes payload; uint8_t type; bool taken; };
    const Case cases[] = {
        {"fuel used 100,000,000", channel(kInstFuelComp, 100000000, 380), 3, false},
        {"fuel remaining -100,000,000", channel(kInstFuelComp, 250, -100000000), 3, false},
        {"fuel used 10,000,000", channel(kInstFuelComp, 10000000, 380), 3, false},
        {"RPM 12,345,678", channel(kInstRpm, 12345678, 0), 3, false},
        {"EGT 100,000", channel(kInstEgt1, 100000, 0), 3, false},
        {"CHT -100,000", channel(kInstCht1, 0, -100000), 3, false},
        {"HP 9,999.9", channel(kInstHp, 99999, 99999), 3, true},
        {"fuel totals at the file's ends", channel(kInstFuelComp, 9999999, -9999999), 3, true},
        {"coolant by event, 1,000,000", Event({33, kInstCoolTemp, 1000000, 0, 1}), 9, false},
        {"fuel used by event, 100,000,000", Event({33, kInstFuelComp, 100000000, 0, 1}), 9, false},
        {"coolant by event, 1,850", Event({33, kInstCoolTemp, 1850, 0, 1}), 9, true},
    };
    uint32_t seq = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t refused = G_LinkStats.nBadRange;
        Pkt p{c.type, c.payload};
        p.seq = seq;
        Deliver(Frame(p));   // starts the sequence
        p.seq = seq + 1;
        Deliver(Frame(p));
        seq += 2;
        EXPECT_EQ(G_LinkStats.nBadRange - refused, c.taken ? 0u : 2u);
    }
    EXPECT_EQ(+G_InstReading[kInstCoolTemp].nValue, 1850);
    Deliver(Frame(Pkt{3, channel(kInstFuelComp, 100000000, -100000000), seq}));
    CalcFuelComputer();
    EXPECT_DOUBLE_EQ(NvGetF64(kNvGalsUsed), 9999999.0);
    EXPECT_DOUBLE_EQ(NvGetF64(kNvGalsRem), -9999999.0);
}

// The baro setting is taken only within the knob's travel: an air-data
// record's is held to it, a knob event beyond it is not taken.
TEST_F(LinkTest, BaroFromTheOtherDisplayStaysWithinTheKnobsTravel) {
    TakeFromNetwork(kStreamAir);
    struct Case { int32_t sent, kept; };
    uint32_t seq = 20;
    for (const Case c : {Case{40000, 31500}, Case{0, 27500}, Case{30100, 30100}}) {
        SCOPED_TRACE(c.sent);
        Pkt p{1, WithI32(Bytes(65, 0), offsetof(AirData, nBaroSetting), c.sent)};
        p.seq = seq;
        seq += 2;
        DeliverTwice(p);
        EXPECT_EQ(+G_AirData.nBaroSetting, c.kept);
        EXPECT_EQ(G_ClockMem[23] | G_ClockMem[24] << 8, c.kept);
    }
    G_NetStreamCfg[kStreamAir].NET = 0;
    for (const uint32_t baro : {27499u, 31501u, 40000u}) {
        Pkt p{9, Event({2, baro})};
        p.seq = seq++;
        Deliver(Frame(p));
        EXPECT_EQ(+G_AirData.nBaroSetting, 30100) << baro;
    }
}

// One G-meter reset from the other display, repeated as a switching loop or
// a storm repeats a datagram, and then sent again and again with new
// sequence numbers: it is taken once, and the settings image is written
// once, and again only when its content changed and a second has passed.
TEST_F(LinkTest, RepeatedGMeterResetsWriteTheSettingsImageOnce) {
    ReadNVRam();
    auto writes = [base = NvGetU32(kNvWriteCount)] { return NvGetU32(kNvWriteCount) - base; };
    auto send = [this](Pkt p, int times) {
        for (int i = 0; i < times; ++i) {
            Deliver(Frame(p));
            NET_LinkTick();
            DelayTicks(kTicksPerSecond / 100);
        }
    };
    const Pkt reset{9, Event({14, static_cast<uint32_t>(-150), 350}), 40};
    G_RedrawReq = 0;
    send(reset, 1);
    EXPECT_EQ(G_RedrawReq, 1u);
    EXPECT_EQ(static_cast<int32_t>(NvGetU32(kNvGMeterMin)), -150);
    EXPECT_EQ(writes(), 1u);
    G_RedrawReq = 0;
    send(reset, 200);
    uint32_t seq = 41;
    for (int i = 0; i < 200; ++i) send(Pkt{9, reset.payload, seq++}, 1);
    EXPECT_EQ(writes(), 1u) << "the same datagram, then the same values";
    EXPECT_EQ(G_RedrawReq, 0u) << "nothing changed, nothing to draw";

    // New values twice within a second: one more write, a second after the first.
    send(Pkt{9, Event({14, static_cast<uint32_t>(-100), 300}), seq++}, 1);
    EXPECT_EQ(writes(), 2u);
    send(Pkt{9, Event({14, static_cast<uint32_t>(-90), 290}), seq++}, 50);
    EXPECT_EQ(writes(), 2u) << "not within the second";
    send(Pkt{9, Event({14, static_cast<uint32_t>(-90), 290}), seq++}, 60);
    EXPECT_EQ(writes(), 3u);
    EXPECT_EQ(G_RedrawReq, 1u);
}

// What the link keeps of its own last change, write and layout can sit for
// hours; a wrap of the OS-timer count later (plus a little) it is that old,
// though its 32-bit difference says the little: the partner's baro is taken,
// a new setting written at once, a new layout announced again.
TEST_F(LinkTest, OwnChangesWritesAndLayoutsLongAgoHoldNothingAWrapLater) {
    GUI_Init();
    ReadNVRam();
    TakeFromNetwork(kStreamAir);
    Bytes air(65, 0);
    const uint32_t baro = 30050;
    std::memcpy(air.data() + 52, &baro, 4);
    uint32_t seq = 800, airSeq = 1;
    const auto writes = [base = NvGetU32(kNvWriteCount)] { return NvGetU32(kNvWriteCount) - base; };
    const auto event = [&](std::initializer_list<uint32_t> words) {
        Deliver(Frame(Pkt{9, Event(words), seq++}));
        NET_LinkTick();
    };
    struct Case {
        const char* name;
        double after;                        // seconds past a wrap of the count
        std::function<void()> before;        // the change, write or layout
        std::function<bool()> holdsNothing;  // the next one, a wrap and `after` later
    };
    const Case cases[] = {
        {"the own baro set", 0.05,
         [&] {
             Deliver(Frame(Pkt{1, air, airSeq++}));   // a new sender's first: dropped
             G_AirData.nBaroSetting = 29920;
             G_RemoteUserDat = {};
             G_RemoteUserDat.nCode = 2;
             NET_SendUdpType(kUdpUserEvent);
         },
         [&] {
             Deliver(Frame(Pkt{1, air, airSeq++}));
             return G_AirData.nBaroSetting == 30050;
         }},
        {"a settings write", 0.5,
         [&] {
             const uint32_t before = writes();
             event({14, static_cast<uint32_t>(-150), 350});
             EXPECT_EQ(writes(), before + 1);
         },
         [&] {
             const uint32_t before = writes();
             event({14, static_cast<uint32_t>(-120), 280});
             return writes() == before + 1;
         }},
        {"a layout", 5.0,
         [&] {
             const int before = Layouts();
             event({15, 1});
             EXPECT_EQ(Layouts(), before + 1);
         },
         [&] {
             const int before = Layouts();
             event({15, 0});
             return Layouts() == before + 1;   // announced: a new episode
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        PassSeconds(board(), kCountWrapSeconds + c.after);
        EXPECT_TRUE(c.holdsNothing()) << c.after << " s past a wrap";
        PassSeconds(board(), 20.0);
    }
}

// A sender's silence and its streaming are judged by the time that passed,
// however long: one streaming and silent for a wrap of the count and a
// second may have restarted (its event with the last number is new); one
// that streamed a wrap before its last event, then was silent 3 s, streams
// no more (the same number again is a replay).
TEST_F(LinkTest, ASendersSilenceAndStreamingAreJudgedAcrossTheWrap) {
    uint32_t airSeq = 1;
    const auto stream = [&] { Deliver(Frame(Pkt{1, Bytes(65, 0), airSeq++})); };
    Deliver(Frame(Pkt{9, Event({9, 90}), 900}));
    stream();
    PassSeconds(board(), kCountWrapSeconds + 1.0);
    Deliver(Frame(Pkt{9, Event({9, 270}), 900}));
    EXPECT_EQ(G_NavSrc.hdr.nHdgBug, 270) << "a streaming sender silent for a wrap and a second";

    Deliver(Frame(Pkt{9, Event({9, 90}), 910}));
    stream();
    PassSeconds(board(), kCountWrapSeconds + 0.5);
    Deliver(Frame(Pkt{9, Event({9, 100}), 911}));
    ASSERT_EQ(G_NavSrc.hdr.nHdgBug, 100);
    PassSeconds(board(), 3.0);
    Deliver(Frame(Pkt{9, Event({9, 270}), 911}));
    EXPECT_EQ(G_NavSrc.hdr.nHdgBug, 100) << "a replay from a sender that last streamed a wrap before";
}
