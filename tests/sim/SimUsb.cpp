/*
 * Simulates a USB bus of USBTMC instruments behind both the libusb-1.0 and the libusb 0.1 call
 * tables, so transport code runs against in-memory devices. Bus::Install points a global at the
 * bus state and installs two function tables; each table function reads that global, casts opaque
 * handles back to uHandle or Device pointers and forwards to a Device. A Device parses Bulk-OUT
 * headers, feeds message bytes to a Sim::ScpiDevice, builds Bulk-IN replies from its answer and
 * serves standard and class control requests, popping injected errors and canned replies in FIFO
 * order before its built-in behaviour. Devices and the bus keep logs and counters, each under its
 * own mutex, that tests read back.
 */
#include "sim/SimUsb.h"

#include "transport/LibUsb0.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>

namespace SimUsb {

namespace {

// USBTMC message ids, class requests and status values.
constexpr int cDevDepMsgOut = 1, cRequestDevDepMsgIn = 2;
constexpr int cVendorSpecificOut = 126, cRequestVendorSpecificIn = 127;
constexpr int cInitiateAbortBulkOut = 1, cCheckAbortBulkOutStatus = 2;
constexpr int cInitiateAbortBulkIn = 3, cCheckAbortBulkInStatus = 4;
constexpr int cInitiateClear = 5, cCheckClearStatus = 6, cGetCapabilities = 7;
constexpr int cIndicatorPulse = 64, cReadStatusByte = 128;
constexpr int cRenControl = 160, cGoToLocal = 161, cLocalLockout = 162;
constexpr int cGetDescriptor = 6, cGetConfiguration = 8;
constexpr std::uint8_t cSuccess = 1, cPending = 2, cFailed = 0x80;

// Writes iValue little-endian into four bytes from iAt, which must already exist; 0x01020304 at 4
// stores 04 03 02 01 in v[4..7].
void PutLe32(std::vector<std::uint8_t>& v, std::size_t iAt, std::uint32_t iValue) {
    for (int i = 0; i < 4; ++i) v[iAt + i] = static_cast<std::uint8_t>(iValue >> (8 * i));
}

// Builds a USB string descriptor: length byte, type 3, then each byte of s widened to a 16-bit
// little-endian unit with a zero high byte. For "AB" the result is {6, 3, 'A', 0, 'B', 0}.
std::vector<std::uint8_t> StringDescriptor(const std::string& s) {
    std::vector<std::uint8_t> v{static_cast<std::uint8_t>(2 + 2 * s.size()), 3};
    for (unsigned char c : s) {
        v.push_back(c);
        v.push_back(0);
    }
    return v;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Device

Device::Device(uDeviceConfig uConfigIn, std::shared_ptr<Sim::ScpiDevice> pScpiIn)
    : uConfig(std::move(uConfigIn)), pScpi(std::move(pScpiIn)),
      iActiveConfiguration(uConfig.lConfigurations.empty() ? 1 : uConfig.lConfigurations.front().iValue) {}

// Sets the value GET_CONFIGURATION reports, without the check or the log entry that
// SetConfiguration makes.
void Device::SetActiveConfiguration(int iValue) {
    std::lock_guard lock(mMutex);
    iActiveConfiguration = iValue;
}

int Device::ActiveConfiguration() const {
    std::lock_guard lock(mMutex);
    return iActiveConfiguration;
}

int Device::Opens() const {
    std::lock_guard lock(mMutex);
    return iOpens;
}

// Each entry pairs the open count at the time of the call with the value asked, so a test can tell
// which open sent it.
std::vector<std::pair<int, int>> Device::SetConfigurationLog() const {
    std::lock_guard lock(mMutex);
    return lSetConfigurationLog;
}

// Called by both libraries' open paths; a nonzero injected open error fails each call until reset
// to 0 and leaves the count unchanged.
int Device::Opened() {
    std::lock_guard lock(mMutex);
    if (iOpenError) return iOpenError;
    ++iOpens;
    return 0;
}

int Device::SetConfiguration(int iValue) {
    std::lock_guard lock(mMutex);
    // Logged before the check, so rejected values appear in the log too.
    lSetConfigurationLog.emplace_back(iOpens, iValue);
    // 0 unconfigures; any other value must name one of the device's configurations.
    bool fKnown = iValue == 0 || (uConfig.lConfigurations.empty() && iValue == 1);
    // With no configurations listed, value 1 is accepted, matching the 1 the constructor makes
    // active; an unknown value leaves the active configuration unchanged.
    for (const uConfiguration& k : uConfig.lConfigurations) fKnown = fKnown || k.iValue == iValue;
    if (!fKnown) return LIBUSB_ERROR_NOT_FOUND;
    iActiveConfiguration = iValue;
    return 0;
}

// Caps the payload of each Bulk-IN reply built later, on top of the transfer size the host asked
// for; 0 means no cap.
void Device::SetMaxPayload(std::size_t iBytes) {
    std::lock_guard lock(mMutex);
    iMaxPayload = iBytes;
}

// Caps the bytes each BulkIn call hands out of the reply in flight, so one reply takes several
// reads; 0 means no cap.
void Device::SetReadChunk(std::size_t iBytes) {
    std::lock_guard lock(mMutex);
    iReadChunk = iBytes;
}

// Queued raw transfers go out before any built reply, one per BulkIn call, truncated to the
// caller's length.
void Device::PushBulkInRaw(std::vector<std::uint8_t> vRaw) {
    std::lock_guard lock(mMutex);
    lBulkInRaw.push_back(std::move(vRaw));
}

// Each queued code fails one BulkIn call made while Bulk-IN is not halted; LIBUSB_ERROR_PIPE also
// halts Bulk-IN until ClearHalt.
void Device::PushBulkInError(int iCode) {
    std::lock_guard lock(mMutex);
    lBulkInErrors.push_back(iCode);
}

// Each queued code fails one BulkOut call made while Bulk-OUT is not halted; LIBUSB_ERROR_PIPE
// also halts Bulk-OUT until ClearHalt.
void Device::PushBulkOutError(int iCode) {
    std::lock_guard lock(mMutex);
    lBulkOutErrors.push_back(iCode);
}

// Queues a reply for requests with this bRequest, whatever their request type; an iReported of 0
// or more replaces the byte count Control returns.
void Device::PushControlReply(int bRequest, std::vector<std::uint8_t> vReply, int iReported) {
    std::lock_guard lock(mMutex);
    mControlReplies[bRequest].emplace_back(std::move(vReply), iReported);
}

// Queued errors for a bRequest are served before any queued reply for it.
void Device::PushControlError(int bRequest, int iCode) {
    std::lock_guard lock(mMutex);
    mControlErrors[bRequest].push_back(iCode);
}

// InterruptIn hands these out one per call, oldest first.
void Device::PushInterrupt(std::vector<std::uint8_t> vNotification) {
    std::lock_guard lock(mMutex);
    lInterrupts.push_back(std::move(vNotification));
}

void Device::PushInterruptError(int iCode) {
    std::lock_guard lock(mMutex);
    lInterruptErrors.push_back(iCode);
}

// When on, MessageBytes queues a notification each time a write turns an empty SCPI answer into a
// non-empty one.
void Device::SetServiceRequestOnAnswer(bool fOn) {
    std::lock_guard lock(mMutex);
    fServiceRequestOnAnswer = fOn;
}

// Overrides what GET_DESCRIPTOR returns for this string index, index 0 and the built-in indexes 1
// to 3 included.
void Device::SetStringDescriptor(int iIndex, std::vector<std::uint8_t> vRaw) {
    std::lock_guard lock(mMutex);
    mStringDescriptors[iIndex] = std::move(vRaw);
}

// The hook runs after each BulkIn call, outside the device lock, with that call's 1-based count,
// so it may call back into the device.
void Device::SetBulkInHook(std::function<void(int)> fnHook) {
    std::lock_guard lock(mMutex);
    fnBulkInHook = std::move(fnHook);
}

// Copies are taken under the lock, so a test reads a snapshot while transfers go on.
std::vector<std::vector<std::uint8_t>> Device::BulkOutLog() const {
    std::lock_guard lock(mMutex);
    return lBulkOutLog;
}

std::vector<uControlRequest> Device::ControlLog() const {
    std::lock_guard lock(mMutex);
    return lControlLog;
}

// Holds the time-out of each transfer that reaches the device, in call order.
std::vector<long long> Device::TimeoutLog() const {
    std::lock_guard lock(mMutex);
    return lTimeoutLog;
}

void Device::NoteTimeout(long long iTimeout) {
    std::lock_guard lock(mMutex);
    lTimeoutLog.push_back(iTimeout);
}

// Records every endpoint passed to ClearHalt, the unknown ones that fail included.
std::vector<int> Device::ClearHaltLog() const {
    std::lock_guard lock(mMutex);
    return lClearHaltLog;
}

// The gate is kept for HeldLocked, which BulkIn consults before building a reply and
// READ_STATUS_BYTE consults before reporting the status byte.
void Device::HoldAnswer(Sim::GateRef gate) {
    std::lock_guard lock(mMutex);
    holdGate = std::move(gate);
}

// Counts every BulkIn call, the failing and timed-out ones included.
int Device::BulkInReads() const {
    std::lock_guard lock(mMutex);
    return iBulkInReads;
}

// Endpoints other than the two bulk ones never report halted.
bool Device::Halted(int iEndpoint) const {
    std::lock_guard lock(mMutex);
    return iEndpoint == uConfig.iBulkIn ? fHaltIn : iEndpoint == uConfig.iBulkOut ? fHaltOut : false;
}

void Device::MessageBytes(const std::uint8_t* pData, std::size_t iSize, bool fEnd) {
    // Called with the lock held; the SCPI device has its own lock and never calls back.
    const bool fHadAnswer = pScpi->AnswerSize() > 0;
    pScpi->Write(pData, iSize, fEnd);
    // Needs an interrupt endpoint; the notification carries the SCPI status byte with bit 0x40
    // set.
    if (fServiceRequestOnAnswer && uConfig.iInterruptIn && !fHadAnswer && pScpi->AnswerSize() > 0)
        lInterrupts.push_back({0x81, static_cast<std::uint8_t>(pScpi->StatusByte() | 0x40)});
}

// Takes one Bulk-OUT transfer as a whole USBTMC message: checks its 12-byte header, then passes
// the payload to the SCPI device or records a request for a Bulk-IN reply.
int Device::BulkOut(const std::uint8_t* pData, int iLength, int& iTransferred) {
    std::lock_guard lock(mMutex);
    iTransferred = 0;
    // A halted endpoint rejects transfers without logging them until ClearHalt.
    if (fHaltOut) return LIBUSB_ERROR_PIPE;
    // Injected errors are served before the transfer is logged, so a failed transfer never shows
    // in BulkOutLog.
    if (!lBulkOutErrors.empty()) {
        int iCode = lBulkOutErrors.front();
        lBulkOutErrors.pop_front();
        if (iCode == LIBUSB_ERROR_PIPE) fHaltOut = true;
        return iCode;
    }
    // Logged before the header is checked, so malformed transfers still appear in the log.
    lBulkOutLog.emplace_back(pData, pData + iLength);
    iTransferred = iLength;
    // A transfer that is not a valid header is a protocol error: the device halts Bulk-OUT.
    if (iLength < 12 || pData[1] != static_cast<std::uint8_t>(~pData[2]) || pData[1] == 0) {
        fHaltOut = true;
        return LIBUSB_ERROR_PIPE;
    }
    int iMsgId = pData[0], iTag = pData[1];
    // Transfer size, bytes 4 to 7, little-endian.
    std::uint32_t iSize = pData[4] | (pData[5] << 8) | (pData[6] << 16) |
                          (static_cast<std::uint32_t>(pData[7]) << 24);
    // Kept for INITIATE_ABORT_BULK_OUT, which compares the host's tag with it.
    iLastOutTag = iTag;
    if (iMsgId == cDevDepMsgOut || iMsgId == cVendorSpecificOut) {
        // A declared size larger than the payload carried halts the endpoint: with iLength 20 at
        // most 8 bytes fit. Bytes past iSize, such as alignment padding, are ignored.
        if (iSize > static_cast<std::uint32_t>(iLength - 12)) {
            fHaltOut = true;
            return LIBUSB_ERROR_PIPE;
        }
        // Reported back by CHECK_ABORT_BULK_OUT_STATUS.
        iOutReceived = iSize;
        // Vendor-specific messages always end the message; device-dependent ones end it only when
        // bit 0 of byte 8 is set.
        MessageBytes(pData + 12, iSize, iMsgId == cVendorSpecificOut || (pData[8] & 1));
    } else if (iMsgId == cRequestDevDepMsgIn || iMsgId == cRequestVendorSpecificIn) {
        // Only one request is remembered: a second one before the reply is built replaces the
        // first. Bit 1 of byte 8 enables the term char held in byte 9.
        uPending = {true, iMsgId, iTag, iSize, (pData[8] & 2) != 0, pData[9]};
    } else {
        // Any other message id halts Bulk-OUT.
        fHaltOut = true;
        return LIBUSB_ERROR_PIPE;
    }
    return 0;
}

// Called with the lock held. Turns the pending request into a whole Bulk-IN transfer in vInFlight:
// header, up to the smallest of requested size, payload cap and answer size in answer bytes, then
// zero padding to a multiple of 4. Returns false and changes nothing when no request is pending or
// no answer waits.
bool Device::BuildResponseLocked() {
    if (!uPending.fPending || pScpi->AnswerSize() == 0) return false;
    std::size_t iMax = uPending.iTransferSize;
    if (iMaxPayload) iMax = std::min(iMax, iMaxPayload);
    // The term char is passed only for device-dependent requests whose header enabled it; -1 is
    // passed otherwise.
    const int iTermChar =
        uPending.fTermCharEnabled && uPending.iMsgId == cRequestDevDepMsgIn ? uPending.iTermChar : -1;
    std::vector<std::uint8_t> vPayload(std::min(iMax, pScpi->AnswerSize()));
    bool fEom = false, fTermChar = false;
    // n, the count Read returns, sizes the reply rather than the buffer size.
    std::size_t n = pScpi->Read(vPayload.data(), vPayload.size(), iTermChar, fEom, fTermChar);
    // Header plus payload rounded up to 4: 5 answer bytes give 12 + 5 = 17, padded to 20.
    std::size_t iPadded = (12 + n + 3) / 4 * 4;
    vInFlight.assign(iPadded, 0);
    iInFlightPos = 0;
    vInFlight[0] = static_cast<std::uint8_t>(uPending.iMsgId);
    vInFlight[1] = static_cast<std::uint8_t>(uPending.iTag);
    vInFlight[2] = static_cast<std::uint8_t>(~uPending.iTag);
    PutLe32(vInFlight, 4, static_cast<std::uint32_t>(n));
    // Only device-dependent replies carry the EOM and term-char bits in byte 8.
    if (uPending.iMsgId == cRequestDevDepMsgIn)
        vInFlight[8] = static_cast<std::uint8_t>((fEom ? 1 : 0) | (fTermChar ? 2 : 0));
    if (n) std::memcpy(vInFlight.data() + 12, vPayload.data(), n);
    iInFlightTag = uPending.iTag;
    // Clearing the request means the next reply needs a new request header from the host.
    uPending.fPending = false;
    return true;
}

// Serves one Bulk-IN read, taking the first case that applies: halted endpoint, injected error,
// queued raw transfer, rest of the reply in flight or a newly built one unless held, else
// time-out.
int Device::BulkIn(std::uint8_t* pData, int iLength, int& iTransferred) {
    // The hook is copied under the lock and called after it is released, so the hook can use the
    // device's other methods without deadlock.
    std::function<void(int)> fnHook;
    int iRead = 0;
    int iResult = 0;
    {
        std::lock_guard lock(mMutex);
        iTransferred = 0;
        iRead = ++iBulkInReads;
        fnHook = fnBulkInHook;
        if (fHaltIn) {
            iResult = LIBUSB_ERROR_PIPE;
        } else if (!lBulkInErrors.empty()) {
            iResult = lBulkInErrors.front();
            lBulkInErrors.pop_front();
            if (iResult == LIBUSB_ERROR_PIPE) fHaltIn = true;
        } else if (!lBulkInRaw.empty()) {
            std::vector<std::uint8_t> v = std::move(lBulkInRaw.front());
            lBulkInRaw.pop_front();
            iTransferred = static_cast<int>(std::min<std::size_t>(v.size(), iLength));
            if (iTransferred > 0) std::memcpy(pData, v.data(), iTransferred);
        } else if (iInFlightPos < vInFlight.size() || (!HeldLocked() && BuildResponseLocked())) {
            std::size_t n = std::min<std::size_t>(vInFlight.size() - iInFlightPos, iLength);
            // A 20-byte reply read with iLength 64 and iReadChunk 8 comes out as 8, 8 and 4 bytes.
            if (iReadChunk) n = std::min(n, iReadChunk);
            std::memcpy(pData, vInFlight.data() + iInFlightPos, n);
            iInFlightPos += n;
            iTransferred = static_cast<int>(n);
        } else {
            // Having nothing to send is reported as LIBUSB_ERROR_TIMEOUT at once, without waiting.
            iResult = LIBUSB_ERROR_TIMEOUT;
        }
    }
    if (fnHook) fnHook(iRead);
    return iResult;
}

// Pops one notification per call; injected errors come first, and an empty queue times out at
// once.
int Device::InterruptIn(std::uint8_t* pData, int iLength, int& iTransferred) {
    std::lock_guard lock(mMutex);
    iTransferred = 0;
    if (!lInterruptErrors.empty()) {
        int iCode = lInterruptErrors.front();
        lInterruptErrors.pop_front();
        return iCode;
    }
    if (lInterrupts.empty()) return LIBUSB_ERROR_TIMEOUT;
    std::vector<std::uint8_t> v = std::move(lInterrupts.front());
    lInterrupts.pop_front();
    // A notification longer than the buffer is dropped and reported as overflow, not truncated.
    if (static_cast<int>(v.size()) > iLength) return LIBUSB_ERROR_OVERFLOW;
    if (!v.empty()) std::memcpy(pData, v.data(), v.size());
    iTransferred = static_cast<int>(v.size());
    return 0;
}

// Nonzero makes each Claim fail with this code until reset to 0.
void Device::SetClaimError(int iCode) {
    std::lock_guard lock(mMutex);
    iClaimError = iCode;
}

void Device::SetOpenError(int iCode) {
    std::lock_guard lock(mMutex);
    iOpenError = iCode;
}

// Claims not yet released.
int Device::Claims() const {
    std::lock_guard lock(mMutex);
    return iClaims;
}

bool Device::AutoDetach() const {
    std::lock_guard lock(mMutex);
    return fAutoDetach;
}

int Device::Claim() {
    std::lock_guard lock(mMutex);
    if (iClaimError) return iClaimError;
    ++iClaims;
    return 0;
}

void Device::Release() {
    std::lock_guard lock(mMutex);
    // Extra releases leave the count at 0.
    if (iClaims > 0) --iClaims;
}

void Device::SetAutoDetach(bool fOn) {
    std::lock_guard lock(mMutex);
    fAutoDetach = fOn;
}

// Clears the halt of the matching bulk endpoint; the interrupt endpoint succeeds with no effect
// and any other endpoint fails. With no interrupt endpoint (0), clearing endpoint 0 also succeeds.
int Device::ClearHalt(int iEndpoint) {
    std::lock_guard lock(mMutex);
    lClearHaltLog.push_back(iEndpoint);
    if (iEndpoint == uConfig.iBulkIn) fHaltIn = false;
    else if (iEndpoint == uConfig.iBulkOut) fHaltOut = false;
    else if (iEndpoint != uConfig.iInterruptIn) return LIBUSB_ERROR_NOT_FOUND;
    return 0;
}

// Called with the lock held. Writes the built-in reply for a request into v, or returns
// LIBUSB_ERROR_PIPE, a stall, for requests it does not serve.
int Device::ControlLocked(int bmRequestType, int bRequest, int wValue, int wIndex,
                          std::vector<std::uint8_t>& v) {
    // A standard device-to-host GET_CONFIGURATION reports the active value as one byte.
    if (bmRequestType == 0x80 && bRequest == cGetConfiguration) {
        v = {static_cast<std::uint8_t>(iActiveConfiguration)};
        return 0;
    }
    if (bmRequestType == 0x80 && bRequest == cGetDescriptor) {
        // wValue holds the descriptor type in its high byte and the index in its low byte: 0x0302
        // asks for string 2, the product. Only string descriptors are served; index 0 falls back
        // to the language-ID table.
        int iType = wValue >> 8, iIndex = wValue & 0xFF;
        if (iType != 3) return LIBUSB_ERROR_PIPE;
        auto it = mStringDescriptors.find(iIndex);
        if (it != mStringDescriptors.end()) v = it->second;
        else if (iIndex == 0) v = {4, 3, 0x09, 0x04};
        else if (iIndex == 1) v = StringDescriptor(uConfig.sManufacturer);
        else if (iIndex == 2) v = StringDescriptor(uConfig.sProduct);
        else if (iIndex == 3) v = StringDescriptor(uConfig.sSerialNumber);
        else return LIBUSB_ERROR_PIPE;
        return 0;
    }
    // Abort requests for Bulk-OUT must name the Bulk-OUT endpoint in wIndex.
    if (bmRequestType == 0xA2 && (bRequest == cInitiateAbortBulkOut || bRequest == cCheckAbortBulkOutStatus)) {
        if (wIndex != uConfig.iBulkOut) return LIBUSB_ERROR_PIPE;
        if (bRequest == cInitiateAbortBulkOut) {
            // Succeeds only when wValue matches the tag of the last Bulk-OUT header; the reply
            // carries that last tag either way.
            v = {wValue == iLastOutTag ? cSuccess : cFailed, static_cast<std::uint8_t>(iLastOutTag)};
        } else {
            // Always reports success, with the last message's payload size in bytes 4 to 7.
            v.assign(8, 0);
            v[0] = cSuccess;
            PutLe32(v, 4, iOutReceived);
        }
        return 0;
    }
    if (bmRequestType == 0xA2 && (bRequest == cInitiateAbortBulkIn || bRequest == cCheckAbortBulkInStatus)) {
        if (wIndex != uConfig.iBulkIn) return LIBUSB_ERROR_PIPE;
        // A reply is in flight while part of it is still unread.
        bool fInFlight = iInFlightPos < vInFlight.size();
        if (bRequest == cInitiateAbortBulkIn) {
            // The abort matches by tag either a request not yet answered or a reply being read.
            bool fMatch = (uPending.fPending && uPending.iTag == wValue) ||
                          (fInFlight && iInFlightTag == wValue);
            v = {fMatch ? cSuccess : cFailed, static_cast<std::uint8_t>(wValue)};
            if (fMatch) {
                // The answer is dropped; what is in the FIFO still goes out, ended by a short
                // packet.
                uPending.fPending = false;
                pScpi->Clear();
            }
        } else {
            // Stays pending, with bit 0 of byte 1 set, until the host has read the rest of the
            // reply in flight.
            v.assign(8, 0);
            v[0] = fInFlight ? cPending : cSuccess;
            v[1] = fInFlight ? 1 : 0;
        }
        return 0;
    }
    // Every other request must be a class request to the interface; anything else stalls.
    if (bmRequestType != 0xA1) return LIBUSB_ERROR_PIPE;
    switch (bRequest) {
    // Drops the SCPI answer, any unread reply and any pending request at once; CHECK_CLEAR_STATUS
    // then reports success with nothing pending.
    case cInitiateClear:
        pScpi->Clear();
        vInFlight.clear();
        iInFlightPos = 0;
        uPending.fPending = false;
        v = {cSuccess};
        return 0;
    case cCheckClearStatus:
        v = {cSuccess, 0};
        return 0;
    // Builds the 24-byte capabilities reply; byte 5 and bytes 14 and 15 carry the device
    // configuration's flags bit by bit.
    case cGetCapabilities: {
        v.assign(24, 0);
        v[0] = cSuccess;
        v[2] = 0x00;
        v[3] = 0x01; // bcdUSBTMC 1.00
        v[4] = 0;
        v[5] = uConfig.fTermChar ? 1 : 0;
        v[12] = 0x00;
        v[13] = 0x01; // bcdUSB488 1.00
        v[14] = static_cast<std::uint8_t>((uConfig.fUsb4882 ? 4 : 0) | (uConfig.fRenControl ? 2 : 0) |
                                          (uConfig.fTrigger ? 1 : 0));
        v[15] = static_cast<std::uint8_t>((uConfig.fScpi ? 8 : 0) | (uConfig.fSr1 ? 4 : 0) |
                                          (uConfig.fRl1 ? 2 : 0) | (uConfig.fDt1 ? 1 : 0));
        return 0;
    }
    // These requests change nothing and only report success.
    case cIndicatorPulse:
    case cRenControl:
    case cGoToLocal:
    case cLocalLockout:
        v = {cSuccess};
        return 0;
    case cReadStatusByte: {
        // The tag is the low byte of wValue and is echoed back.
        std::uint8_t iTag = static_cast<std::uint8_t>(wValue);
        std::uint8_t iStb = pScpi->StatusByte();
        if (HeldLocked()) iStb &= static_cast<std::uint8_t>(~0x10); // no message available yet
        // With USB488 interrupt support the status byte goes out as an interrupt notification
        // whose first byte is the tag with bit 0x80 set, and the control reply carries 0 in its
        // place.
        if (uConfig.fUsb4882 && uConfig.iInterruptIn) {
            v = {cSuccess, iTag, 0};
            lInterrupts.push_back({static_cast<std::uint8_t>(0x80 | iTag), iStb});
        } else {
            v = {cSuccess, iTag, iStb};
        }
        return 0;
    }
    default:
        return LIBUSB_ERROR_PIPE;
    }
}

// Entry for each control transfer: logs it, then serves an injected error, else a queued reply,
// else the built-in one, copying at most wLength bytes into pData. Returns the count copied, or
// the queued reply's reported count.
int Device::Control(int bmRequestType, int bRequest, int wValue, int wIndex, std::uint8_t* pData,
                    int wLength) {
    std::lock_guard lock(mMutex);
    lControlLog.push_back({bmRequestType, bRequest, wValue, wIndex, wLength});
    auto itError = mControlErrors.find(bRequest);
    // Injected errors and replies are keyed by bRequest alone, so one queued for 7 answers any
    // request type with bRequest 7.
    if (itError != mControlErrors.end() && !itError->second.empty()) {
        int iCode = itError->second.front();
        itError->second.pop_front();
        return iCode;
    }
    std::vector<std::uint8_t> v;
    int iReported = -1;
    auto itReply = mControlReplies.find(bRequest);
    if (itReply != mControlReplies.end() && !itReply->second.empty()) {
        v = std::move(itReply->second.front().first);
        iReported = itReply->second.front().second;
        itReply->second.pop_front();
    } else {
        int iCode = ControlLocked(bmRequestType, bRequest, wValue, wIndex, v);
        if (iCode < 0) return iCode;
    }
    // A wLength of 0 or less copies nothing; a 24-byte capabilities reply with wLength 8 copies
    // and returns 8.
    std::size_t n = std::min<std::size_t>(v.size(), wLength > 0 ? wLength : 0);
    if (n) std::memcpy(pData, v.data(), n);
    return iReported >= 0 ? iReported : static_cast<int>(n);
}

// ---------------------------------------------------------------------------------------------
// Bus

namespace {

// Owns a libusb-1.0 config descriptor and the arrays its interface, alt-setting and endpoint
// pointers point into; the pointers stay good while the holder lives in the bus's mConfigs.
struct uConfigHolder {
    libusb_config_descriptor uDescriptor{};
    std::vector<libusb_interface> lInterfaces;
    std::vector<libusb_interface_descriptor> lAltSettings;
    std::vector<std::vector<libusb_endpoint_descriptor>> lEndpoints;
};

// The libusb 0.1 records of one device, kept at stable addresses.
struct uRecords0 {
    usb_device uDevice{};
    std::vector<usb_config_descriptor> lConfigs;
    // Indexed by configuration then interface, and endpoints by configuration, interface then
    // endpoint, as the descriptor pointers walk them.
    std::vector<std::vector<usb_interface>> lInterfaces;
    std::vector<std::vector<usb_interface_descriptor>> lAltSettings;
    std::vector<std::vector<std::vector<usb_endpoint_descriptor>>> lEndpoints;
};

} // namespace

// State of one simulated bus; the table functions reach it through the installed pointer, and its
// fields are changed under mMutex.
struct Bus::uState {
    mutable std::mutex mMutex;
    std::vector<std::shared_ptr<Device>> lDevices;
    // Nonzero values make each init or device-list call fail with that code.
    int iInitError = 0, iListError = 0;
    // Open handles, open contexts and config descriptors not yet freed, read back by OpenHandles,
    // OpenContexts and OpenConfigDescriptors.
    int iHandles = 0, iContexts = 0, iConfigs = 0;
    // 0.1 records: every generation built by usb_find_devices stays alive until the bus ends.
    std::deque<usb_bus> lBusses;
    std::deque<std::unique_ptr<uRecords0>> lRecords;
    // Maps each 0.1 device record, of any generation, to its Device, so Open0 works on records
    // from older scans too.
    std::map<const usb_device*, std::shared_ptr<Device>> mRecordDevice;
    // Keyed by the descriptor address handed out, so FreeConfigDescriptor1 can find and drop its
    // holder.
    std::map<const libusb_config_descriptor*, std::unique_ptr<uConfigHolder>> mConfigs;
    // Hot-plug: registered callbacks, and notices waiting for the next handle_events.
    struct uHotplugCallback {
        int iHandle = 0;
        int iEvents = 0;
        libusb_hotplug_callback_fn fn = nullptr;
        void* pUser = nullptr;
    };
    // Whether the bus reports hot-plug support; off makes registration fail with
    // LIBUSB_ERROR_NOT_SUPPORTED.
    bool fHotplug = true;
    int iNextHotplug = 1;
    std::vector<uHotplugCallback> lHotplug;
    // Device and event pairs; the shared pointer keeps a removed device alive until its notice has
    // been handed out.
    std::deque<std::pair<std::shared_ptr<Device>, int>> lNotices;
    // Set by deregistration to wake an events call that has no notices to hand out.
    bool fWake = false;
    std::condition_variable cvEvents;

    // Under mMutex: a notice for the callbacks registered now.
    void Notice(const std::shared_ptr<Device>& pDevice, int iEvent) {
        // With no callbacks registered nothing is queued, so a callback registered later never
        // sees earlier arrivals.
        if (lHotplug.empty()) return;
        lNotices.emplace_back(pDevice, iEvent);
        cvEvents.notify_all();
    }
};

namespace {

// What both libraries' device handles point to: the bus that counts it and a shared reference that
// keeps the Device alive after it leaves the bus.
struct uHandle {
    Bus::uState* pBus;
    std::shared_ptr<Device> pDevice;
};

std::mutex mInstalledMutex;
// The bus whose state the installed tables use; set by Install and cleared by Uninstall.
Bus::uState* pInstalled = nullptr;

// Requires a bus to be installed.
Bus::uState& Installed() { return *pInstalled; }

// The libusb_device pointers handed out are Device addresses, so the cast recovers the Device.
Device* DeviceOf(libusb_device* p) { return reinterpret_cast<Device*>(p); }
uHandle* HandleOf(libusb_device_handle* p) { return reinterpret_cast<uHandle*>(p); }
uHandle* HandleOf(usb_dev_handle* p) { return reinterpret_cast<uHandle*>(p); }

// Returns the device's own configuration list or, when it is empty, one configuration whose one
// interface holds Bulk-OUT, Bulk-IN and, if set, an interrupt endpoint with packet size 8.
std::vector<uConfiguration> Configurations(const uDeviceConfig& c) {
    if (!c.lConfigurations.empty()) return c.lConfigurations;
    uInterface i;
    i.lEndpoints.push_back({c.iBulkOut, 2, c.iBulkMaxPacketSize});
    i.lEndpoints.push_back({c.iBulkIn, 2, c.iBulkMaxPacketSize});
    if (c.iInterruptIn) i.lEndpoints.push_back({c.iInterruptIn, 3, 8});
    uConfiguration k;
    k.lInterfaces.push_back(i);
    return {k};
}

// Finds the bus's shared pointer for a raw Device; null once the device has been removed, which is
// how handles detect unplugging.
std::shared_ptr<Device> Shared(Device* p) {
    Bus::uState& s = Installed();
    std::lock_guard lock(s.mMutex);
    for (auto& d : s.lDevices)
        if (d.get() == p) return d;
    return nullptr;
}

// Allocates a handle and counts it; DeleteHandle undoes both.
uHandle* NewHandle(Bus::uState& s, std::shared_ptr<Device> pDevice) {
    std::lock_guard lock(s.mMutex);
    ++s.iHandles;
    return new uHandle{&s, std::move(pDevice)};
}

void DeleteHandle(uHandle* p) {
    {
        std::lock_guard lock(p->pBus->mMutex);
        --p->pBus->iHandles;
    }
    delete p;
}

// Maps libusb codes to negative errno values for the 0.1 functions; unlisted codes become -EIO.
int ErrnoOf(int iCode) {
    switch (iCode) {
    case LIBUSB_ERROR_PIPE: return -EPIPE;
    case LIBUSB_ERROR_TIMEOUT: return -ETIMEDOUT;
    case LIBUSB_ERROR_NO_DEVICE: return -ENODEV;
    case LIBUSB_ERROR_OVERFLOW: return -EOVERFLOW;
    case LIBUSB_ERROR_ACCESS: return -EACCES;
    case LIBUSB_ERROR_BUSY: return -EBUSY;
    default: return -EIO;
    }
}

// --- libusb-1.0 side ---

int Init1(libusb_context** pContext) {
    Bus::uState& s = Installed();
    std::lock_guard lock(s.mMutex);
    // An injected init error fails before the context count changes.
    if (s.iInitError) return s.iInitError;
    ++s.iContexts;
    // The context handed out is the bus state's address; the other functions ignore it and use the
    // installed bus.
    if (pContext) *pContext = reinterpret_cast<libusb_context*>(&s);
    return 0;
}

void Exit1(libusb_context*) {
    Bus::uState& s = Installed();
    std::lock_guard lock(s.mMutex);
    --s.iContexts;
}

ssize_t GetDeviceList1(libusb_context*, libusb_device*** pList) {
    Bus::uState& s = Installed();
    std::lock_guard lock(s.mMutex);
    if (s.iListError) return s.iListError;
    // A null-terminated array of raw Device addresses in bus order, freed by FreeDeviceList1; it
    // takes no reference on the devices.
    auto* p = new libusb_device*[s.lDevices.size() + 1];
    for (std::size_t i = 0; i < s.lDevices.size(); ++i)
        p[i] = reinterpret_cast<libusb_device*>(s.lDevices[i].get());
    p[s.lDevices.size()] = nullptr;
    *pList = p;
    return static_cast<ssize_t>(s.lDevices.size());
}

void FreeDeviceList1(libusb_device** pList, int) { delete[] pList; }

// Builds an 18-byte device descriptor from the config; string indexes 1, 2 and 3 match the
// built-in strings ControlLocked serves.
int GetDeviceDescriptor1(libusb_device* pDevice, libusb_device_descriptor* pDescriptor) {
    const uDeviceConfig& c = DeviceOf(pDevice)->Config();
    *pDescriptor = {};
    pDescriptor->bLength = 18;
    pDescriptor->bDescriptorType = 1;
    pDescriptor->bcdUSB = 0x0200;
    pDescriptor->bDeviceClass = c.iDeviceClass;
    pDescriptor->bDeviceSubClass = c.iDeviceSubClass;
    pDescriptor->bDeviceProtocol = c.iDeviceProtocol;
    pDescriptor->bMaxPacketSize0 = 64;
    pDescriptor->idVendor = c.iVendorId;
    pDescriptor->idProduct = c.iProductId;
    pDescriptor->bcdDevice = 0x0100;
    pDescriptor->iManufacturer = 1;
    pDescriptor->iProduct = 2;
    pDescriptor->iSerialNumber = 3;
    pDescriptor->bNumConfigurations = static_cast<std::uint8_t>(Configurations(c).size());
    return 0;
}

// Builds a fresh descriptor tree for configuration iIndex, a 0-based position rather than the
// configuration value, and registers its holder so FreeConfigDescriptor1 can release it; each call
// allocates anew.
int GetConfigDescriptor1(libusb_device* pDevice, std::uint8_t iIndex,
                         libusb_config_descriptor** pConfig) {
    std::vector<uConfiguration> lConfigs = Configurations(DeviceOf(pDevice)->Config());
    if (iIndex >= lConfigs.size()) return LIBUSB_ERROR_NOT_FOUND;
    const uConfiguration& k = lConfigs[iIndex];
    auto pHolder = std::make_unique<uConfigHolder>();
    uConfigHolder* h = pHolder.get();
    h->lAltSettings.resize(k.lInterfaces.size());
    h->lEndpoints.resize(k.lInterfaces.size());
    h->lInterfaces.resize(k.lInterfaces.size());
    for (std::size_t i = 0; i < k.lInterfaces.size(); ++i) {
        const uInterface& f = k.lInterfaces[i];
        for (const uEndpoint& e : f.lEndpoints) {
            libusb_endpoint_descriptor d{};
            d.bLength = 7;
            d.bDescriptorType = 5;
            d.bEndpointAddress = e.iAddress;
            d.bmAttributes = e.iAttributes;
            d.wMaxPacketSize = e.iMaxPacketSize;
            h->lEndpoints[i].push_back(d);
        }
        libusb_interface_descriptor& a = h->lAltSettings[i];
        a = {};
        a.bLength = 9;
        a.bDescriptorType = 4;
        a.bInterfaceNumber = f.iNumber;
        a.bNumEndpoints = static_cast<std::uint8_t>(f.lEndpoints.size());
        a.bInterfaceClass = f.iClass;
        a.bInterfaceSubClass = f.iSubClass;
        a.bInterfaceProtocol = f.iProtocol;
        // Taken after all endpoints of this interface are pushed, so no later push moves the
        // array.
        a.endpoint = h->lEndpoints[i].data();
        // Each interface has exactly one alternate setting.
        h->lInterfaces[i].altsetting = &a;
        h->lInterfaces[i].num_altsetting = 1;
    }
    h->uDescriptor.bLength = 9;
    h->uDescriptor.bDescriptorType = 2;
    h->uDescriptor.bNumInterfaces = static_cast<std::uint8_t>(k.lInterfaces.size());
    h->uDescriptor.bConfigurationValue = k.iValue;
    h->uDescriptor.interface = h->lInterfaces.data();
    *pConfig = &h->uDescriptor;
    Bus::uState& s = Installed();
    std::lock_guard lock(s.mMutex);
    ++s.iConfigs;
    s.mConfigs[&h->uDescriptor] = std::move(pHolder);
    return 0;
}

void FreeConfigDescriptor1(libusb_config_descriptor* pConfig) {
    Bus::uState& s = Installed();
    std::lock_guard lock(s.mMutex);
    // Unknown or already freed pointers are ignored and leave the count unchanged.
    if (s.mConfigs.erase(pConfig)) --s.iConfigs;
}

std::uint8_t GetBusNumber1(libusb_device* pDevice) {
    return static_cast<std::uint8_t>(DeviceOf(pDevice)->Config().iBusNumber);
}

std::uint8_t GetPortNumber1(libusb_device* pDevice) {
    return static_cast<std::uint8_t>(DeviceOf(pDevice)->Config().iPortNumber);
}

// The configured address, else the device's place on the bus from 1.
int AddressOf(const Device* pDevice) {
    if (pDevice->Config().iAddress) return pDevice->Config().iAddress;
    Bus::uState& s = Installed();
    std::lock_guard lock(s.mMutex);
    for (std::size_t i = 0; i < s.lDevices.size(); ++i)
        if (s.lDevices[i].get() == pDevice) return static_cast<int>(i + 1);
    return 0;
}

std::uint8_t GetDeviceAddress1(libusb_device* pDevice) {
    return static_cast<std::uint8_t>(AddressOf(DeviceOf(pDevice)));
}

// Fails with LIBUSB_ERROR_NO_DEVICE for a device no longer on the bus, and with the device's
// injected open error before any handle is made.
int Open1(libusb_device* pDevice, libusb_device_handle** pHandle) {
    std::shared_ptr<Device> p = Shared(DeviceOf(pDevice));
    if (!p) return LIBUSB_ERROR_NO_DEVICE;
    if (const int iCode = p->Opened()) return iCode;
    *pHandle = reinterpret_cast<libusb_device_handle*>(NewHandle(Installed(), std::move(p)));
    return 0;
}

void Close1(libusb_device_handle* pHandle) { DeleteHandle(HandleOf(pHandle)); }

int SetConfiguration1(libusb_device_handle* pHandle, int iValue) {
    return HandleOf(pHandle)->pDevice->SetConfiguration(iValue);
}

int Claim1(libusb_device_handle* pHandle, int) { return HandleOf(pHandle)->pDevice->Claim(); }

// Release never fails.
int Release1(libusb_device_handle* pHandle, int) {
    HandleOf(pHandle)->pDevice->Release();
    return 0;
}

int GetConfiguration1(libusb_device_handle* pHandle, int* pConfiguration) {
    *pConfiguration = HandleOf(pHandle)->pDevice->ActiveConfiguration();
    return 0;
}

int SetAutoDetach1(libusb_device_handle* pHandle, int iEnable) {
    HandleOf(pHandle)->pDevice->SetAutoDetach(iEnable != 0);
    return 0;
}

int ClearHalt1(libusb_device_handle* pHandle, unsigned char iEndpoint) {
    return HandleOf(pHandle)->pDevice->ClearHalt(iEndpoint);
}

// A handle of a device pulled off the bus reaches nothing: its transfers fail as libusb's do.
bool Unplugged(libusb_device_handle* pHandle) { return !Shared(HandleOf(pHandle)->pDevice.get()); }

int ControlTransfer1(libusb_device_handle* pHandle, std::uint8_t bmRequestType,
                     std::uint8_t bRequest, std::uint16_t wValue, std::uint16_t wIndex,
                     unsigned char* pData, std::uint16_t wLength, unsigned int iTimeout) {
    // Checked before the time-out is noted, so transfers on an unplugged handle leave no trace in
    // the device's logs.
    if (Unplugged(pHandle)) return LIBUSB_ERROR_NO_DEVICE;
    HandleOf(pHandle)->pDevice->NoteTimeout(iTimeout);
    return HandleOf(pHandle)->pDevice->Control(bmRequestType, bRequest, wValue, wIndex, pData,
                                               wLength);
}

// Routes by endpoint address to BulkOut or BulkIn; any other endpoint returns
// LIBUSB_ERROR_NOT_FOUND.
int BulkTransfer1(libusb_device_handle* pHandle, unsigned char iEndpoint, unsigned char* pData,
                  int iLength, int* pTransferred, unsigned int iTimeout) {
    if (pTransferred) *pTransferred = 0;
    if (Unplugged(pHandle)) return LIBUSB_ERROR_NO_DEVICE;
    Device& d = *HandleOf(pHandle)->pDevice;
    d.NoteTimeout(iTimeout);
    int iTransferred = 0;
    int iCode = LIBUSB_ERROR_NOT_FOUND;
    if (iEndpoint == d.Config().iBulkOut) iCode = d.BulkOut(pData, iLength, iTransferred);
    // The flag is tested only after a successful Bulk-OUT, so it waits for one. The data is then
    // logged and processed, the device leaves the bus with no hot-plug notice, and the call
    // reports LIBUSB_ERROR_NO_DEVICE.
    if (iEndpoint == d.Config().iBulkOut && iCode == 0 && d.fUnplugUnderNextBulkOut.exchange(false)) {
        std::lock_guard lock(Installed().mMutex);
        std::erase_if(Installed().lDevices, [&](const auto& p) { return p.get() == &d; });
        iCode = LIBUSB_ERROR_NO_DEVICE;
    } else if (iEndpoint == d.Config().iBulkIn) iCode = d.BulkIn(pData, iLength, iTransferred);
    if (pTransferred) *pTransferred = iTransferred;
    return iCode;
}

int InterruptTransfer1(libusb_device_handle* pHandle, unsigned char iEndpoint,
                       unsigned char* pData, int iLength, int* pTransferred, unsigned int iTimeout) {
    if (pTransferred) *pTransferred = 0;
    if (Unplugged(pHandle)) return LIBUSB_ERROR_NO_DEVICE;
    Device& d = *HandleOf(pHandle)->pDevice;
    d.NoteTimeout(iTimeout);
    int iTransferred = 0;
    // Endpoint 0 never matches, so a device with no interrupt endpoint answers each interrupt
    // transfer with LIBUSB_ERROR_NOT_FOUND.
    int iCode = iEndpoint == d.Config().iInterruptIn && iEndpoint
                    ? d.InterruptIn(pData, iLength, iTransferred)
                    : LIBUSB_ERROR_NOT_FOUND;
    if (pTransferred) *pTransferred = iTransferred;
    return iCode;
}

const libusb_version* GetVersion1() {
    static const libusb_version v{1, 0, 99, 7, "-sim", "simulated bus"};
    return &v;
}

// Reports only the capability query itself and, while enabled, hot-plug.
int HasCapability1(std::uint32_t iCapability) {
    Bus::uState& s = Installed();
    std::lock_guard lock(s.mMutex);
    if (iCapability == LIBUSB_CAP_HAS_CAPABILITY) return 1;
    return iCapability == LIBUSB_CAP_HAS_HOTPLUG && s.fHotplug ? 1 : 0;
}

// Flags, vendor, product and class arguments are ignored, so a callback sees every device whose
// event kind it asked for, and devices already present are not announced.
int HotplugRegister1(libusb_context*, int iEvents, int, int, int, int, libusb_hotplug_callback_fn fn, void* pUser,
                     libusb_hotplug_callback_handle* pHandle) {
    Bus::uState& s = Installed();
    std::lock_guard lock(s.mMutex);
    if (!s.fHotplug) return LIBUSB_ERROR_NOT_SUPPORTED;
    const int iHandle = s.iNextHotplug++;
    s.lHotplug.push_back({iHandle, iEvents, fn, pUser});
    if (pHandle) *pHandle = iHandle;
    return 0;
}

void HotplugDeregister1(libusb_context*, libusb_hotplug_callback_handle iHandle) {
    Bus::uState& s = Installed();
    std::lock_guard lock(s.mMutex);
    std::erase_if(s.lHotplug, [iHandle](const Bus::uState::uHotplugCallback& c) { return c.iHandle == iHandle; });
    // Also wakes a waiting events call, which then returns having handed out nothing.
    s.fWake = true;
    s.cvEvents.notify_all();
}

// Waits up to the time-out for hot-plug notices (or a deregistration) and hands each to the
// callbacks registered for its kind, outside the bus lock, as libusb does in its event handling.
int HandleEventsTimeoutCompleted1(libusb_context* pContext, timeval* pTimeout, int*) {
    Bus::uState& s = Installed();
    std::unique_lock lock(s.mMutex);
    // With no time-out given, waits up to 60 seconds.
    const auto wait = pTimeout ? std::chrono::seconds(pTimeout->tv_sec) + std::chrono::microseconds(pTimeout->tv_usec)
                               : std::chrono::microseconds(std::chrono::seconds(60));
    s.cvEvents.wait_for(lock, wait, [&s] { return !s.lNotices.empty() || s.fWake; });
    s.fWake = false;
    while (!s.lNotices.empty()) {
        auto [pDevice, iEvent] = s.lNotices.front();
        s.lNotices.pop_front();
        // Callbacks are copied and the lock released for each notice, so a callback may register,
        // deregister or add devices without deadlock; such changes apply from the next notice.
        const std::vector<Bus::uState::uHotplugCallback> lCallbacks = s.lHotplug;
        lock.unlock();
        for (const auto& c : lCallbacks) {
            if ((c.iEvents & iEvent) == 0) continue;
            if (c.fn(pContext, reinterpret_cast<libusb_device*>(pDevice.get()), static_cast<libusb_hotplug_event>(iEvent),
                     c.pUser) != 0) {
                // A nonzero return deregisters the callback.
                HotplugDeregister1(pContext, c.iHandle);
            }
        }
        // Relocked before the queue is checked again.
        lock.lock();
    }
    return 0;
}

// Aggregate-initialized by position, so the order must follow the fields of
// UsbSeam::uLibUsb1Calls.
const UsbSeam::uLibUsb1Calls cSim1 = {
    Init1, Exit1, GetDeviceList1, FreeDeviceList1, GetDeviceDescriptor1, GetConfigDescriptor1,
    FreeConfigDescriptor1, GetBusNumber1, GetPortNumber1, Open1, Close1, SetConfiguration1, Claim1,
    Release1, ClearHalt1, ControlTransfer1, BulkTransfer1, InterruptTransfer1, GetVersion1,
    GetConfiguration1, SetAutoDetach1, HasCapability1, HotplugRegister1, HotplugDeregister1,
    HandleEventsTimeoutCompleted1, GetDeviceAddress1,
};

// --- libusb 0.1 side ---

void Init0() {}

// Creates the single bus record once; returns 1 on the first call and 0 after.
int FindBusses0() {
    Bus::uState& s = Installed();
    std::lock_guard lock(s.mMutex);
    if (!s.lBusses.empty()) return 0;
    usb_bus b{};
    std::strcpy(b.dirname, "001");
    b.location = 1;
    s.lBusses.push_back(b);
    return 1;
}

// Rebuilds the 0.1 device list from the current bus devices: each call links a new generation of
// records into the bus, while older records stay valid for pointers and handles already taken.
// Returns the number of devices.
int FindDevices0() {
    Bus::uState& s = Installed();
    std::lock_guard lock(s.mMutex);
    // Finds nothing until FindBusses0 has run.
    if (s.lBusses.empty()) return 0;
    usb_bus& b = s.lBusses.back();
    usb_device* pPrevious = nullptr;
    b.devices = nullptr;
    int iNumber = 0;
    for (auto& pDevice : s.lDevices) {
        const uDeviceConfig& c = pDevice->Config();
        auto r = std::make_unique<uRecords0>();
        usb_device& d = r->uDevice;
        ++iNumber;
        // Filename and devnum use the configured address, else the 1-based position: a third
        // device with no address gets "003".
        std::snprintf(d.filename, sizeof d.filename, "%03d", c.iAddress ? c.iAddress : iNumber);
        d.bus = &b;
        d.devnum = static_cast<std::uint8_t>(c.iAddress ? c.iAddress : iNumber);
        libusb_device_descriptor dd{};
        // Reuses the 1.0 device descriptor so both libraries report the same fields.
        GetDeviceDescriptor1(reinterpret_cast<libusb_device*>(pDevice.get()), &dd);
        d.descriptor = {dd.bLength, dd.bDescriptorType, dd.bcdUSB, dd.bDeviceClass,
                        dd.bDeviceSubClass, dd.bDeviceProtocol, dd.bMaxPacketSize0, dd.idVendor,
                        dd.idProduct, dd.bcdDevice, dd.iManufacturer, dd.iProduct,
                        dd.iSerialNumber, dd.bNumConfigurations};
        std::vector<uConfiguration> lConfigs = Configurations(c);
        r->lConfigs.resize(lConfigs.size());
        r->lInterfaces.resize(lConfigs.size());
        r->lAltSettings.resize(lConfigs.size());
        r->lEndpoints.resize(lConfigs.size());
        for (std::size_t k = 0; k < lConfigs.size(); ++k) {
            const auto& lIf = lConfigs[k].lInterfaces;
            r->lInterfaces[k].resize(lIf.size());
            r->lAltSettings[k].resize(lIf.size());
            r->lEndpoints[k].resize(lIf.size());
            for (std::size_t i = 0; i < lIf.size(); ++i) {
                for (const uEndpoint& e : lIf[i].lEndpoints) {
                    usb_endpoint_descriptor ed{};
                    ed.bLength = 7;
                    ed.bDescriptorType = 5;
                    ed.bEndpointAddress = e.iAddress;
                    ed.bmAttributes = e.iAttributes;
                    ed.wMaxPacketSize = e.iMaxPacketSize;
                    r->lEndpoints[k][i].push_back(ed);
                }
                usb_interface_descriptor& a = r->lAltSettings[k][i];
                a.bLength = 9;
                a.bDescriptorType = 4;
                a.bInterfaceNumber = lIf[i].iNumber;
                a.bNumEndpoints = static_cast<std::uint8_t>(lIf[i].lEndpoints.size());
                a.bInterfaceClass = lIf[i].iClass;
                a.bInterfaceSubClass = lIf[i].iSubClass;
                a.bInterfaceProtocol = lIf[i].iProtocol;
                a.endpoint = r->lEndpoints[k][i].data();
                r->lInterfaces[k][i] = {&a, 1};
            }
            usb_config_descriptor& cd = r->lConfigs[k];
            cd.bLength = 9;
            cd.bDescriptorType = 2;
            cd.bNumInterfaces = static_cast<std::uint8_t>(lIf.size());
            cd.bConfigurationValue = lConfigs[k].iValue;
            cd.interface = r->lInterfaces[k].data();
        }
        d.config = r->lConfigs.data();
        d.prev = pPrevious;
        // Records are linked both ways in bus order; the last one's next stays null from
        // value-initialization.
        if (pPrevious) pPrevious->next = &d;
        else b.devices = &d;
        pPrevious = &d;
        // Lets Open0 map the record back to its Device.
        s.mRecordDevice[&d] = pDevice;
        s.lRecords.push_back(std::move(r));
    }
    return iNumber;
}

usb_bus* GetBusses0() {
    Bus::uState& s = Installed();
    std::lock_guard lock(s.mMutex);
    // The single bus record, whose device list the latest FindDevices0 rebuilt.
    return s.lBusses.empty() ? nullptr : &s.lBusses.back();
}

// Returns null for a record FindDevices0 did not make, or with errno set when the device's open
// error is injected. Unlike Open1, a device already removed from the bus still opens, since the
// record map keeps it.
usb_dev_handle* Open0(usb_device* pDevice) {
    Bus::uState& s = Installed();
    std::shared_ptr<Device> p;
    {
        std::lock_guard lock(s.mMutex);
        auto it = s.mRecordDevice.find(pDevice);
        if (it == s.mRecordDevice.end()) return nullptr;
        p = it->second;
    }
    if (const int iCode = p->Opened()) {
        // ErrnoOf gives a negative value, so it is negated: LIBUSB_ERROR_PIPE sets errno to EPIPE.
        errno = -ErrnoOf(iCode);
        return nullptr;
    }
    return reinterpret_cast<usb_dev_handle*>(NewHandle(s, std::move(p)));
}

int Close0(usb_dev_handle* pHandle) {
    DeleteHandle(HandleOf(pHandle));
    return 0;
}

int SetConfiguration0(usb_dev_handle* pHandle, int iValue) {
    const int iCode = HandleOf(pHandle)->pDevice->SetConfiguration(iValue);
    return iCode < 0 ? ErrnoOf(iCode) : 0;
}

int Claim0(usb_dev_handle* pHandle, int) {
    const int iCode = HandleOf(pHandle)->pDevice->Claim();
    return iCode < 0 ? ErrnoOf(iCode) : 0;
}

int Release0(usb_dev_handle* pHandle, int) {
    HandleOf(pHandle)->pDevice->Release();
    return 0;
}

int ClearHalt0(usb_dev_handle* pHandle, unsigned int iEndpoint) {
    int iCode = HandleOf(pHandle)->pDevice->ClearHalt(static_cast<int>(iEndpoint));
    return iCode < 0 ? ErrnoOf(iCode) : 0;
}

int ControlMsg0(usb_dev_handle* pHandle, int bmRequestType, int bRequest, int wValue, int wIndex,
                char* pData, int iSize, int iTimeout) {
    // The 0.1 handle points to the same uHandle, so the 1.0 unplug check applies to it.
    if (Unplugged(reinterpret_cast<libusb_device_handle*>(pHandle))) return -ENODEV;
    HandleOf(pHandle)->pDevice->NoteTimeout(iTimeout);
    int iResult = HandleOf(pHandle)->pDevice->Control(bmRequestType, bRequest, wValue, wIndex,
                                                      reinterpret_cast<std::uint8_t*>(pData), iSize);
    // Non-negative results pass through as the byte count.
    return iResult < 0 ? ErrnoOf(iResult) : iResult;
}

// Reads the configured strings directly, not through control requests or SetStringDescriptor
// overrides; copies at most iLength - 1 bytes and always terminates. Product "DMM" with iLength 3
// copies "DM" and returns 2.
int GetStringSimple0(usb_dev_handle* pHandle, int iIndex, char* pBuffer, std::size_t iLength) {
    const uDeviceConfig& c = HandleOf(pHandle)->pDevice->Config();
    const std::string* p = iIndex == 1 ? &c.sManufacturer : iIndex == 2 ? &c.sProduct
                          : iIndex == 3 ? &c.sSerialNumber : nullptr;
    if (!p) return -EPIPE;
    if (iLength == 0) return -EINVAL;
    std::size_t n = std::min(p->size(), iLength - 1);
    std::memcpy(pBuffer, p->data(), n);
    pBuffer[n] = 0;
    return static_cast<int>(n);
}

// Fills both the bulk write and read slots; the endpoint address picks the direction.
int Bulk0(usb_dev_handle* pHandle, int iEndpoint, char* pData, int iSize, int iTimeout) {
    int iTransferred = 0;
    int iCode = BulkTransfer1(reinterpret_cast<libusb_device_handle*>(pHandle),
                              static_cast<unsigned char>(iEndpoint),
                              reinterpret_cast<unsigned char*>(pData), iSize, &iTransferred,
                              static_cast<unsigned int>(iTimeout));
    return iCode < 0 ? ErrnoOf(iCode) : iTransferred;
}

int InterruptRead0(usb_dev_handle* pHandle, int iEndpoint, char* pData, int iSize, int iTimeout) {
    int iTransferred = 0;
    int iCode = InterruptTransfer1(reinterpret_cast<libusb_device_handle*>(pHandle),
                                   static_cast<unsigned char>(iEndpoint),
                                   reinterpret_cast<unsigned char*>(pData), iSize, &iTransferred,
                                   static_cast<unsigned int>(iTimeout));
    return iCode < 0 ? ErrnoOf(iCode) : iTransferred;
}

const usb_version* GetVersion0() {
    static const usb_version v{{1, 2, 6, 0}, {1, 2, 6, 0}};
    return &v;
}

// Bulk0 fills both bulk slots; the order must follow the fields of UsbSeam::uLibUsb0Calls.
const UsbSeam::uLibUsb0Calls cSim0 = {
    Init0,     FindBusses0,      FindDevices0, GetBusses0, Open0,    Close0,
    SetConfiguration0,  Claim0,   Release0,     ClearHalt0, ControlMsg0, GetStringSimple0,
    Bulk0,     Bulk0,            InterruptRead0, GetVersion0,
};

} // namespace

Bus::Bus() : pState(std::make_unique<uState>()) {}

// Uninstall acts only when this bus is the installed one.
Bus::~Bus() { Uninstall(); }

// A device without a SCPI model gets a default one. The new device is appended, so its default
// address is its position from 1, and an arrival notice is queued for registered callbacks.
std::shared_ptr<Device> Bus::AddDevice(uDeviceConfig uConfig, std::shared_ptr<Sim::ScpiDevice> pScpi) {
    if (!pScpi) pScpi = std::make_shared<Sim::ScpiDevice>();
    auto p = std::make_shared<Device>(std::move(uConfig), std::move(pScpi));
    std::lock_guard lock(pState->mMutex);
    pState->lDevices.push_back(p);
    pState->Notice(p, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return p;
}

// Removing a device not on the bus does nothing. Open handles keep the Device alive but see it as
// unplugged, and the leave notice holds it until handed out.
void Bus::RemoveDevice(const std::shared_ptr<Device>& pDevice) {
    std::lock_guard lock(pState->mMutex);
    const auto it = std::find(pState->lDevices.begin(), pState->lDevices.end(), pDevice);
    if (it == pState->lDevices.end()) return;
    pState->lDevices.erase(it);
    pState->Notice(pDevice, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
}

// Affects later capability queries and registrations; callbacks already registered stay.
void Bus::SetHotplug(bool fOn) {
    std::lock_guard lock(pState->mMutex);
    pState->fHotplug = fOn;
}

int Bus::HotplugCallbacks() const {
    std::lock_guard lock(pState->mMutex);
    return static_cast<int>(pState->lHotplug.size());
}

// The bus pointer is set before the tables are installed, so a call through them finds this bus.
void Bus::Install() {
    {
        std::lock_guard lock(mInstalledMutex);
        pInstalled = pState.get();
    }
    LibUsb0::CloseLibrary();
    UsbSeam::InstallLibUsb1Calls(&cSim1);
    UsbSeam::InstallLibUsb0Calls(&cSim0);
}

// Only the installed bus removes the tables, so destroying a bus replaced by a later Install
// leaves the newer one in place.
void Bus::Uninstall() {
    {
        std::lock_guard lock(mInstalledMutex);
        if (pInstalled != pState.get()) return;
        pInstalled = nullptr;
    }
    UsbSeam::InstallLibUsb1Calls(nullptr);
    UsbSeam::InstallLibUsb0Calls(nullptr);
    LibUsb0::CloseLibrary();
}

void Bus::SetInitError(int iCode) {
    std::lock_guard lock(pState->mMutex);
    pState->iInitError = iCode;
}

void Bus::SetDeviceListError(int iCode) {
    std::lock_guard lock(pState->mMutex);
    pState->iListError = iCode;
}

int Bus::OpenHandles() const {
    std::lock_guard lock(pState->mMutex);
    return pState->iHandles;
}

int Bus::OpenContexts() const {
    std::lock_guard lock(pState->mMutex);
    return pState->iContexts;
}

int Bus::OpenConfigDescriptors() const {
    std::lock_guard lock(pState->mMutex);
    return pState->iConfigs;
}

// Makes a counted handle directly, skipping Opened, so neither the open count nor an injected open
// error applies.
libusb_device_handle* Bus::Open1(const std::shared_ptr<Device>& pDevice) {
    return reinterpret_cast<libusb_device_handle*>(NewHandle(*pState, pDevice));
}

// Like Open1: a counted 0.1 handle that skips Opened and its injected error.
usb_dev_handle* Bus::Open0(const std::shared_ptr<Device>& pDevice) {
    return reinterpret_cast<usb_dev_handle*>(NewHandle(*pState, pDevice));
}

} // namespace SimUsb
