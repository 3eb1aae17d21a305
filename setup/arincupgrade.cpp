// The ARINC adapter firmware upgrade of the maintenance menu: the adapter's
// boot loader found on its port, ARINC.HEX checked and loaded from the card,
// and sent byte by byte under the loader's XON/XOFF.
#include <cstdio>

#include "core/ostimer.h"
#include "core/serial.h"
#include "core/syslog.h"
#include "core/util.h"
#include "gui/gui.h"
#include "setup/arincupgrade.h"
#include "setup/porttake.h"
#include "setup/setup.h"
#include "setup/setupkit.h"
#include "storage/config.h"
#include "storage/fat.h"
#include "storage/sdcard.h"
#include "ui/buttons.h"
#include "ui/knob.h"
#include "ui/pages.h"
#include "ui/statusbar.h"

namespace {

constexpr uint32_t kFuncLoader = 11;
constexpr uint32_t kBaud19200 = 3;
constexpr uint8_t kProbe = 'x', kStart = '^', kXon = 0x11, kXoff = 0x13, kDone = '!';
constexpr uint32_t kProbeWindowTicks = 36864000;   // 10 s
constexpr uint32_t kProbeStepTicks = 368640;       // 100 ms
constexpr uint32_t kByteGapTicks = 18432;          // 5 ms
constexpr int32_t kLineStep = 18, kFont = 8, kX = 210, kLoadingX = 424;
constexpr uint32_t kWhite = 31;
// The hex characters after the colon are two per byte: a count byte, two address bytes, a type
// byte, up to 255 data bytes and a checksum byte, so 1 + 2 * 260 = 521.
constexpr int32_t kHexLineMax = 1 + 2 * (1 + 2 + 1 + 255 + 1);   // ":" and a record of 255 data bytes

// One upgrade session's state, zeroed when the screen opens, so every flag starts false and
// szVersion stays a terminated empty string until a probe succeeds fills its first two characters.
struct UpgradeState {
    uint32_t nPort;
    int32_t  nNextY;          // the next text line
    int32_t  nLoadingY;
    char     szVersion[3];
    uint8_t  abLast[4];       // the last four bytes of the probe's answers
    // Counts every byte taken while probing, so the answer is judged only once abLast holds four
    // received bytes.
    uint32_t nProbeBytes;
    uint32_t nSize;
    // Index into FlashBuf of the next byte to send; it reaches nSize when the whole file has gone.
    uint32_t nSent;
    // bFlow starts at 0, so after the start byte nothing more is sent until the loader answers
    // with XON.
    int32_t  bFound, bLoaded, bStarted, bFlow, bDone;
    // OS timer reading taken when the last byte was sent; the 5 ms gap is measured from it.
    uint32_t nLastByte;
};
UpgradeState s_up;

// Anything but a hex digit yields -1, which CheckIntelHex treats as a bad record.
int32_t HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The last bytes leave the line before the port is programmed again, which
// empties its transmitter.
void DrainTx() {
    const SerialRing& tx = G_SerialBuf[s_up.nPort].tx;
    const uint32_t start = ReadOsTimer();
    while (tx.nRd != tx.nWr && !TicksElapsed(ReadOsTimer(), start, kProbeStepTicks)) IdleHook();
    DelayTicks(kByteGapTicks);
}

void Say(const char* text) {
    DrawTextF(kWhite, kFont, 0, kX, s_up.nNextY, "%s", text);
    // Each message takes the next line, so messages stack downward from the screen's first line.
    s_up.nNextY += kLineStep;
}

int32_t TakeKey() {
    // Reading and clearing together make each key press act only once.
    const int32_t key = G_KeyEvent;
    G_KeyEvent = 0;
    return key;
}

void SetKeys(const char* key4) {
    SetSoftKeyLabel(1, "RETURN");
    // Keys 2 to 6 are blanked except key 4, which gets the given label.
    for (int32_t key = 2; key <= 6; ++key) SetSoftKeyLabel(key, key == 4 ? key4 : "");
    DrawStatusBar();
}

void SendByte(uint8_t byte) {
    SerialWrite(s_up.nPort, &byte, 1);
    // Serving the port at once puts the byte on the line now rather than at the next serial tick.
    SerialServeNow(s_up.nPort);
}

// Takes what arrived while probing; true once the answer reads "B<digit>"
// followed by two more bytes.
bool ProbeAnswered() {
    SerialRing& rx = G_SerialBuf[s_up.nPort].rx;
    while (rx.nRd != rx.nWr) {
        for (int32_t i = 0; i < 3; ++i) s_up.abLast[i] = s_up.abLast[i + 1];
        s_up.abLast[3] = rx.abRing[rx.nRd & (kSerialRingSize - 1)];
        // The masks wrap the ring indices only because kSerialRingSize is a power of two.
        rx.nRd = (rx.nRd + 1) & (kSerialRingSize - 1);
        ++s_up.nProbeBytes;
    }
    G_Serial[s_up.nPort].bRxPending = 0;
    // With three or fewer bytes, abLast still holds some of its zeroed start.
    if (s_up.nProbeBytes <= 3) return false;
    G_Serial[s_up.nPort].nRxCount = 0;
    const uint8_t* b = s_up.abLast;
    // Only the fourth byte from the end of what has arrived can be the 'B': an answer ending "B3",
    // x, y gives the version "B3".
    if (b[0] == 'B' && b[1] >= '0' && b[1] <= '9') {
        s_up.szVersion[0] = 'B';
        s_up.szVersion[1] = static_cast<char>(b[1]);
        return true;
    }
    DebugPrintf("Message recieved from ARINC is not bootloader - %x%x%x%x\n", b[0], b[1], b[2], b[3]);
    return false;
}

bool Probe() {
    // The reserved line below "Looking for ARINC adapter...", which a key press blanks.
    const int32_t blankY = s_up.nNextY;
    DiscardSerialRx(s_up.nPort);
    const uint32_t start = ReadOsTimer();
    while (!TicksElapsed(ReadOsTimer(), start, kProbeWindowTicks)) {
        KickWatchdog(15);
        // Input from the previous step is dropped, so each probe byte is judged by the answer that
        // follows it.
        DiscardSerialRx(s_up.nPort);
        SendByte(kProbe);
        DelayTicks(kProbeStepTicks);
        const int32_t key = TakeKey();
        // Key 1 or 4 only clears the reserved line; probing goes on until it is answered or the
        // window ends.
        if (key == 1 || key == 4) GUI_ClearRect(kX, SetupPageY(blankY), 639, SetupPageY(blankY + kLineStep - 1));
        if (G_Serial[s_up.nPort].bRxPending && ProbeAnswered()) return true;
    }
    return false;
}

// bLoaded is set only when the whole file was read and passes the Intel HEX check; every failure
// leaves it 0 and says why on screen.
void LoadFile() {
    PollSDCard();
    if (G_SDCard.nState != kSdMounted) {
        DebugPrintf("No SD Card in slot\n");
        Say("No SD card in slot.");
        return;
    }
    KickWatchdog(30);
    DFS_FileInfo file = {};
    if (DFS_OpenFile(&G_SdVolInfo, "ARINC.HEX", DFS_READ, G_SDCard.scratch, &file) != DFS_OK) {
        DebugPrintf("ARINC.HEX file not found on SD Card\n");
        Say("No ARINC.HEX file found on SD card.");
        return;
    }
    uint32_t count = 0;
    // The file and its terminating zero must fit the buffer.
    const bool fits = file.filelen < kFlashBufBytes;
    // A file too large for the buffer skips the read, and the result of 2 makes the check below
    // report it as unreadable.
    const uint32_t read = fits ? DFS_ReadFile(&file, G_SDCard.scratch, FlashBuf, &count, file.filelen) : 2;
    int32_t badLine = 0;
    // A read result of 0 or 1 with the full length read counts as good, and only then is the HEX
    // check run.
    if (read <= 1 && count == file.filelen) badLine = CheckIntelHex(FlashBuf, count);
    if (read > 1 || count != file.filelen || badLine != 0) {
        if (!fits) DebugPrintf("ARINC.HEX is %u bytes, more than the buffer holds\n", static_cast<unsigned>(file.filelen));
        if (badLine > 0) DebugPrintf("ARINC.HEX line %d is not an Intel HEX record\n", static_cast<int>(badLine));
        DebugPrintf("ARINC.HEX file found on SD Card but is unreadable\n");
        Say("ARINC.HEX file found, but unreadable.");
        return;
    }
    DebugPrintf("ARINC.HEX file, %d bytes loaded.\n", static_cast<int>(count));
    char text[48];
    std::snprintf(text, sizeof text, "ARINC.HEX  file %d chars.", static_cast<int>(count));
    Say(text);
    // The fits check leaves room for this terminating zero after the data.
    FlashBuf[count] = 0;
    s_up.nSize = count;
    s_up.bLoaded = 1;
}

void ShowLoading(const char* text) {
    // A 16-pixel band is cleared first, so a shorter text leaves no old digits behind.
    GUI_ClearRect(kLoadingX, SetupPageY(s_up.nLoadingY), 639, SetupPageY(s_up.nLoadingY + 15));
    DrawTextF(kWhite, kFont, 0, kLoadingX, s_up.nLoadingY, "%s", text);
}

void ShowSent() {
    char text[32];
    std::snprintf(text, sizeof text, "Loading... %d", static_cast<int>(s_up.nSent));
    ShowLoading(text);
}

void Finish() {
    // Setting bDone ends TransferLoop and stops TransferStep reading.
    s_up.bDone = 1;
    DebugPrintf("Done, %d bytes sent\n", static_cast<int>(s_up.nSent));
    ShowLoading("Done.");
}

// Paced on the wire, not in the queue: a byte goes only once the last one
// has left the line and 5 ms have passed, and the receiver is read first,
// so that nothing follows the loader's XOFF. The tick alone writes a
// dual-UART port every 8 ms, which would send two queued bytes together.
bool MaySendNext() {
    return s_up.bFlow && s_up.nSent < s_up.nSize && TicksElapsed(ReadOsTimer(), s_up.nLastByte, kByteGapTicks) &&
           SerialTxIdle(s_up.nPort);
}

void TransferStep() {
    // Everything received is read before any send, so an XOFF in this step already stops the next
    // byte.
    SerialRing& rx = G_SerialBuf[s_up.nPort].rx;
    SerialServeNow(s_up.nPort);
    if (G_Serial[s_up.nPort].bRxPending) {
        G_Serial[s_up.nPort].bRxPending = 0;
        // Reading stops after '!', and the bytes behind it stay in the ring.
        while (rx.nRd != rx.nWr && !s_up.bDone) {
            const uint8_t b = rx.abRing[rx.nRd & (kSerialRingSize - 1)];
            rx.nRd = (rx.nRd + 1) & (kSerialRingSize - 1);
            if (b == kXoff) s_up.bFlow = 0;
            else if (b == kXon) s_up.bFlow = 1;
            else if (b == kDone) {
                // The loader ended early: what was really sent is reported.
                s_up.bFlow = 0;
                Finish();
            }
        }
    }
    if (s_up.bDone) return;
    if (MaySendNext()) {
        // The post-increment moves nSent forward, so the byte count shown next includes this byte.
        SendByte(FlashBuf[s_up.nSent++]);
        s_up.nLastByte = ReadOsTimer();
        ShowSent();
    }
    // Sending the last byte ends the session in the same step.
    if (s_up.nSent == s_up.nSize) Finish();
}

void TransferLoop() {
    while (!s_up.bDone) {
        if (G_RedrawReq) DrawStatusBar();
        KickWatchdog(15);
        const int32_t key = TakeKey();
        // Key 1 or 17 leaves the loop at any time, even in the middle of a transfer.
        if (key == 1 || key == 17) break;
        // The start is accepted only once, and only after the adapter was found and the file
        // loaded.
        if ((key == 4 || key == 20) && s_up.bFound && s_up.bLoaded && !s_up.bStarted) {
            s_up.bStarted = 1;
            DebugPrintf("Starting Transfer\n");
            // The start byte goes out directly without waiting for flow control. Recording its
            // time makes the first data byte wait a full gap.
            SendByte(kStart);
            s_up.nLastByte = ReadOsTimer();
            ShowLoading("Loading... ");
        }
        if (s_up.bStarted && s_up.bFound && s_up.bLoaded) TransferStep();
        IdleHook();
    }
}

}  // namespace

// Points into the session state: empty until a probe is answered, then "B" and the digit that
// followed it.
const char* ArincLoaderVersion() { return s_up.szVersion; }

// Returns 0 for a valid file, otherwise the 1-based line number of the first bad record. For
// ":00000001FF" the length is 11 and the 5 bytes are 00 00 00 01 FF; count 0 + 5 = 5, the sum
// 0x100 ends in 00, and type 1 marks the end of the file.
int32_t CheckIntelHex(const uint8_t* data, uint32_t size) {
    int32_t line = 0;
    bool ended = false;
    uint32_t at = 0;
    while (at < size) {
        uint32_t end = at;
        while (end < size && data[end] != '\n') ++end;
        uint32_t len = end - at;
        // A trailing CR is trimmed, so CRLF line ends are accepted.
        if (len > 0 && data[at + len - 1] == '\r') --len;
        ++line;
        const uint8_t* rec = data + at;
        at = end + 1;
        // Blank lines are counted but not checked, so later line numbers still match the file.
        if (len == 0) continue;   // blank lines, the last one above all
        // A record after the end-of-file record fails. Eleven characters is the colon plus five
        // bytes: count, address, type and checksum.
        if (ended || len > static_cast<uint32_t>(kHexLineMax) || len < 11 || rec[0] != ':' || (len - 1) % 2 != 0)
            return line;
        uint32_t sum = 0, bytes[4] = {};
        for (uint32_t i = 0; i < (len - 1) / 2; ++i) {
            const int32_t hi = HexDigit(rec[1 + 2 * i]), lo = HexDigit(rec[2 + 2 * i]);
            if (hi < 0 || lo < 0) return line;
            const uint32_t b = static_cast<uint32_t>(hi * 16 + lo);
            if (i < 4) bytes[i] = b;
            sum += b;
        }
        // The count byte plus five must equal the bytes on the line, all bytes must sum to 0
        // modulo 256, and the type must be one of 0 to 5.
        if (bytes[0] + 5 != (len - 1) / 2 || (sum & 0xFF) != 0 || bytes[3] > 5) return line;
        ended = bytes[3] == 1;
    }
    // An empty buffer returns 0. Otherwise a missing end-of-file record is reported at the line
    // after the last.
    if (size > 0 && !ended) return line + 1;   // no end-of-file record
    return 0;
}

void ArincUpgradeScreen(int32_t y) {
    DebugPrintf("Entering ARINC upgrade software.\n");
    SetKeys("");
    G_KeyEvent = 0;
    G_Knob0.nDelta = 0;
    GUI_ClearRect(kX, SetupPageY(y), 639, SetupPageY(459));
    s_up = {};
    s_up.nNextY = y + kLineStep;
    s_up.nLoadingY = s_up.nNextY + 16;
    // A port number of 0 means no ARINC port is assigned, and the screen ends before any port is
    // taken.
    const uint32_t port = FindArincPort();
    if (port == 0) {
        DebugPrintf("ERROR: No Arinc Port Assigned\n");
        Say("No Arinc Port Assigned.");
        Say("Check items 10,11,12 in Admin Settings menu.");
        return;
    }
    s_up.nPort = port;
    // The port's previous settings are kept here, and every exit after this point restores them.
    const PortTakeover saved = TakeOverPort(port, kFuncLoader, kBaud19200, nullptr, nullptr);
    DebugPrintf("Init Port:%d, func:%d\n", static_cast<int>(port), static_cast<int>(kFuncLoader));
    Say("Looking for ARINC adapter...");
    s_up.nNextY += kLineStep;   // the line a key blanks while probing
    if (!Probe()) {
        Say("ARINC adapter not found.");
        Say("If ARINC adapter is installed, cycle power to");
        Say("adapter and press SELECT again. ");
        RestorePort(saved);
        return;
    }
    s_up.bFound = 1;
    Say("ARINC adapter is alive.");
    char text[32];
    std::snprintf(text, sizeof text, "Bootloader version: %s", s_up.szVersion);
    Say(text);
    LoadFile();
    if (s_up.bLoaded) {
        Say("Press START to load.");
        SetKeys("START");
    }
    // The loop runs even when no file was loaded, so that RETURN still leaves the screen. The
    // transmitter is drained before the port is restored.
    TransferLoop();
    DrainTx();
    RestorePort(saved);
    G_CurPage = kPageSetupInputs;
    // Index 0 is unused, so keys[key] lines up with the soft-key numbers 1 to 6.
    const char* keys[7] = {"", "RETURN", "NEXT", "PREV", "SELECT", "", ""};
    for (int32_t key = 1; key <= 6; ++key) SetSoftKeyLabel(key, keys[key]);
    DrawStatusBar();
}
