#include "transport/ChainedAnswers.h"

#include "transport/ImageHeaders.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Instrument {

namespace {

// A byte of a response header's word: letters, digits, ":" and "*".
bool HeaderByte(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '*';
}

// A byte that no text holds: a control byte other than NUL, tab, CR and LF.
bool NoTextByte(std::uint8_t c) { return c < 0x20 && c != 0 && c != '\t' && c != '\r' && c != '\n'; }

// A byte that closes a text: its NULs among these are padding.
bool ClosingByte(std::uint8_t c) { return c == 0 || c == '\r' || c == '\n'; }

// NULs cannot pad where the end text holds one.
bool Pads(const std::string& sEnd) { return sEnd.find('\0') == std::string::npos; }

// A PNG's end where a chunk's length cannot be believed: never reached on a stream.
constexpr std::uint64_t Unbounded = UINT64_MAX;

} // namespace

uAnswerWalk::uAnswerWalk(const std::string& sEndOfMessage, eBlockUnit eUnit, std::size_t iAwaited,
                         const uBlockEnds& blockEnds, bool fStream)
    : sEnd(sEndOfMessage), fPads(Pads(sEndOfMessage)), eUnit(eUnit), iAwaited(std::max<std::size_t>(iAwaited, 1)),
      blockEnds(blockEnds), fStream(fStream) {}

// Whether the end text stands at pData[i]; fMore where what came is the start of one and the next
// bytes tell (never once END has come).
bool uAnswerWalk::EndAt(const std::uint8_t* pData, std::size_t iSize, std::size_t i, bool& fMore) const {
    fMore = false;
    if (sEnd.empty()) return false;
    const std::size_t n = std::min(iSize - i, sEnd.size());
    if (std::memcmp(pData + i, sEnd.data(), n) != 0) return false;
    fMore = n < sEnd.size() && !fAtEnd;
    return n == sEnd.size();
}

// Notes padding: runs that touch are one. Padding right behind a message end belongs to the
// whole messages that came, and to the answer that ended there.
void uAnswerWalk::AddRun(std::size_t iAt, std::size_t iLength, eRun eKind) {
    if (iLength == 0) return;
    if (!lRuns.empty() && lRuns.back().iAt + lRuns.back().iLength == iAt && lRuns.back().eKind == eKind)
        lRuns.back().iLength += iLength;
    else
        lRuns.push_back({iAt, iLength, eKind});
    if (eKind != eRun::Ahead || iLastMessageEnd != iAt) return;
    iLastMessageEnd += iLength;
    if (scan.iWhole > 0 && scan.iWholeEnd == iAt) scan.iWholeEnd += iLength;
    // Behind an answer that is no text, its message's END alone ends it (NULs before END are data).
    if (fFrozen && scan.iEnd == iAt && (fStream || iFirstNoText >= scan.iEnd)) scan.iEnd += iLength;
}

// Moves over the NULs from iPos, noting them as padding of the kind.
void uAnswerWalk::PaddingRun(const std::uint8_t* pData, std::size_t iSize, eRun eKind) {
    const std::size_t iFrom = iPos;
    while (iPos < iSize && pData[iPos] == 0)
        ++iPos;
    AddRun(iFrom, iPos - iFrom, eKind);
}

// The NULs among the NULs, CRs and LFs that close the text pData[iFrom, iTo).
void uAnswerWalk::ClosingPadding(const std::uint8_t* pData, std::size_t iFrom, std::size_t iTo) {
    if (!fPads) return;
    std::size_t i = iTo;
    while (i > iFrom && ClosingByte(pData[i - 1]))
        --i;
    while (i < iTo) {
        while (i < iTo && pData[i] != 0)
            ++i;
        const std::size_t iNul = i;
        while (i < iTo && pData[i] == 0)
            ++i;
        AddRun(iNul, i - iNul, eRun::Closing);
    }
}

// Moves on to iTarget, the end of a block's or an image's bytes; false while they are coming.
bool uAnswerWalk::Reached(std::size_t iSize) {
    iPos = static_cast<std::size_t>(std::min<std::uint64_t>(iTarget, iSize));
    return iTarget <= iSize;
}

void uAnswerWalk::BeginUnit(std::size_t iAt) {
    iUnitAt = iTextAt = iElementAt = iAt;
    fBlockInUnit = fDescriptor = false;
    fBegun = true;
}

// The unit being walked ends with the separator pData[iAt, iAt + iLength): ";", or the end text
// (fMessageEnd), the last of a block's iBlockEnds own line ends where it closes a block's unit.
void uAnswerWalk::CloseUnit(std::size_t iAt, std::size_t iLength, bool fMessageEnd, std::size_t iBlockEnds) {
    ++iClosed;
    if (!fMessageEnd) {
        fBegun = true; // the unit behind the ";" has begun, empty or not
        if (fNoteUnitEnds) lUnitEnds.push_back(iAt);
        return;
    }
    fBegun = false;
    iLastMessageEnd = iAt + iLength;
    if (fFrozen) return;
    if (iClosed < iAwaited) lJoins.push_back({iAt, iLength});
    scan.iWhole = iClosed;
    scan.iWholeEnd = iLastMessageEnd;
    scan.iBlockEnds = iBlockEnds;
    scan.iBlockEndsSent = iBlockEnds > 0 ? blockEnds.At(iClosed - 1) : 0;
    if (iClosed < iAwaited) return;
    // The answer keeps one line end of its block; the others are the block's own.
    scan.iEnd = iLastMessageEnd;
    scan.iAnswerEnd = iLastMessageEnd - (std::max<std::size_t>(iBlockEnds, 1) - 1) * iLength;
    fFrozen = true;
}

// An image at the unit's start, iUnitAt: each byte of its headers says whether it may still be
// one; once they have come whole, it is one, and at the first byte that no valid header holds there
// it is text.
void uAnswerWalk::ImageHeaderAt(const std::uint8_t* pData, std::size_t iSize) {
    const std::uint8_t* p = pData + iUnitAt;
    const std::size_t iHave = iSize - iUnitAt;
    const auto text = [&] {
        state = eState::Element;
        fHeaderWord = !HeaderByte(sEnd.empty() ? 0 : static_cast<std::uint8_t>(sEnd.front()));
        iPos = iUnitAt;
    };
    if (p[0] == PngFirstByte) {
        const eJudged png = PngHeaders(p, iHave);
        if (png == eJudged::No || (png == eJudged::Maybe && fAtEnd)) return text();
        if (png == eJudged::Maybe) return; // its next bytes tell
        state = eState::Png;
        iTarget = iPos = iUnitAt + PngSignature; // the first chunk
        return;
    }
    if (iHave >= 2 && p[1] != 'M') return text();
    const uBmpHeaders bmp = BmpHeaders(p, iHave);
    if (bmp.judged == eJudged::No || (bmp.judged == eJudged::Maybe && fAtEnd)) return text();
    if (bmp.judged == eJudged::Yes) {
        // Never short of the headers (the pixels' offset lies within it); a size beyond what is
        // taken without a header is not believed. Where END tells the message's end and the
        // uncompressed pixels reach beyond the size, the bytes behind the size tell where it
        // ends (BmpEndBehindSize); a stream believes the size.
        state = eState::Image;
        iTarget = bmp.iSize <= MaxBareImage ? iUnitAt + bmp.iSize : Unbounded;
        iRowsEnd = !fStream && bmp.iSize < bmp.iPixelsEnd && bmp.iPixelsEnd <= MaxBareImage ? iUnitAt + bmp.iPixelsEnd : 0;
        iPos = iUnitAt + bmp.iHeaders;
        return;
    }
    // Where no image is due, a text that its end text closed, with nothing but padding behind it,
    // before the file header came whole is a text ("BMP\n"): a line end there may be a byte of the
    // size, the reserved words or the offset, and only the bytes behind it could tell. Where the
    // request is the model's screen query, the image is due and they are waited for.
    if (blockEnds.ImageDue(iClosed)) return;
    for (std::size_t i = 2; i < std::min(iHave, BmpFileHeader); ++i) {
        bool fMore = false;
        if (EndAt(pData, iSize, iUnitAt + i, fMore) && PaddingTo(pData, iSize, iUnitAt + i + sEnd.size()))
            return text();
        if (fMore) return;
    }
}

// Text from iPos: up to a "," (a data element follows), a ";" or the end text.
void uAnswerWalk::TextFrom(const std::uint8_t* pData, std::size_t iSize) {
    const std::uint8_t cEnd = sEnd.empty() ? ';' : static_cast<std::uint8_t>(sEnd.front());
    for (; iPos < iSize; ++iPos) {
        const std::uint8_t c = pData[iPos];
        if (c >= 0x20 && c != ';' && c != ',' && c != cEnd) continue; // the common byte
        if (c == cEnd) {
            bool fMore = false;
            if (EndAt(pData, iSize, iPos, fMore)) {
                ClosingPadding(pData, iTextAt, iPos);
                CloseUnit(iPos, sEnd.size(), true, 0);
                iPos += sEnd.size();
                state = eState::UnitStart;
                return;
            }
            if (fMore) return;
        }
        if (c == ';') {
            CloseUnit(iPos++, 1, false, 0);
            state = eState::UnitStart;
            return;
        }
        if (c == ',') {
            // A descriptor's block ("DESC,#9...") counts bytes, whatever the answer's unit.
            fDescriptor = iPos - iElementAt == 4 && std::equal(pData + iElementAt, pData + iPos, "DESC",
                                                               [](std::uint8_t a, char b) { return std::toupper(a) == b; });
            fHeaderWord = false;
            // A data element that begins as text goes on here ("1,2,3"); any other is the element
            // state's to tell.
            const std::uint8_t cNext = iPos + 1 < iSize ? pData[iPos + 1] : 0;
            if (cNext > ' ' && cNext != '"' && cNext != '#' && cNext != ';' && cNext != ',' && cNext != cEnd) {
                iElementAt = iPos + 1;
                continue;
            }
            ++iPos;
            state = eState::Element;
            return;
        }
        if (NoTextByte(c)) iFirstNoText = std::min(iFirstNoText, iPos);
    }
}

namespace {
thread_local std::uint64_t iBytesHanded = 0;
} // namespace

std::uint64_t uAnswerWalk::BytesHanded() { return iBytesHanded; }

void uAnswerWalk::Walk(const std::uint8_t* pData, std::size_t iSize) {
    if (iSize > iPos && !fDone) iBytesHanded += iSize - iPos;
    bool fMore = false;
    while (iPos < iSize && !fDone) {
        switch (state) {
        case eState::UnitStart: {
            if (fPads && pData[iPos] == 0) {
                PaddingRun(pData, iSize, eRun::Ahead);
                break;
            }
            if (fStream && fFrozen) {
                fDone = true; // a later message's
                return;
            }
            BeginUnit(iPos);
            if (pData[iPos] == 'B' || pData[iPos] == PngFirstByte) {
                state = eState::ImageHeader;
            } else {
                state = eState::Element;
                fHeaderWord = !HeaderByte(sEnd.empty() ? 0 : static_cast<std::uint8_t>(sEnd.front()));
            }
            break;
        }
        case eState::ImageHeader:
            ImageHeaderAt(pData, iSize);
            if (state == eState::ImageHeader) return; // its next bytes tell
            break;
        case eState::Element: {
            const std::uint8_t c = pData[iPos];
            if (c != ' ' && c != '\t') iElementAt = iPos;
            if (EndAt(pData, iSize, iPos, fMore) || fMore) {
                state = eState::Text;
            } else if (c == ' ' || c == '\t') {
                ++iPos; // white space before a data element
            } else if (c == '"') {
                ++iPos;
                state = eState::String;
            } else if (c == '#') {
                iTarget = iPos;
                state = eState::BlockHeader;
            } else if (fHeaderWord && HeaderByte(c)) {
                state = eState::Header;
            } else {
                state = eState::Text;
            }
            break;
        }
        case eState::Header: {
            std::size_t i = iPos; // kept in a register: a long word is the common byte
            while (i < iSize && HeaderByte(pData[i]))
                ++i;
            iPos = i;
            if (iPos == iSize) return;
            if (pData[iPos] == ' ') {
                ++iPos; // the header's space: a data element follows
                state = eState::Element;
                fHeaderWord = false;
            } else {
                state = eState::Text;
            }
            break;
        }
        case eState::Text:
            TextFrom(pData, iSize);
            if (state == eState::Text) return;
            break;
        case eState::String:
            for (; iPos < iSize; ++iPos) {
                const std::uint8_t c = pData[iPos];
                if (EndAt(pData, iSize, iPos, fMore)) {
                    state = eState::Text; // the end text ends a message inside a string too
                    break;
                }
                if (fMore) return;
                if (c == '"') {
                    ++iPos;
                    state = eState::StringQuote;
                    break;
                }
                if (NoTextByte(c)) iFirstNoText = std::min(iFirstNoText, iPos);
            }
            break;
        case eState::StringQuote: // a doubled quote stays inside; a single one closes
            if (pData[iPos] == '"') {
                ++iPos;
                state = eState::String;
            } else {
                state = eState::Text;
            }
            break;
        case eState::BlockHeader: {
            const std::size_t iHash = static_cast<std::size_t>(iTarget);
            if (iSize - iHash < 2 && !fAtEnd) return;
            const std::uint8_t cDigits = iSize - iHash >= 2 ? pData[iHash + 1] : 0;
            if (cDigits == '0') {
                // "#0": its data run to the end of its message.
                iPos = iHash + 2;
                fBlockInUnit = true;
                iTarget = iPos;
                iPadsFrom = 0;
                state = eState::Rest;
                break;
            }
            const std::size_t iHeader = cDigits >= '1' && cDigits <= '9' ? 2 + (cDigits - '0') : 0;
            const std::size_t iHave = std::min(iHeader, iSize - iHash);
            const bool fDigits = iHeader > 0 && std::all_of(pData + iHash + 2, pData + iHash + std::max<std::size_t>(iHave, 2),
                                                            [](std::uint8_t c) { return c >= '0' && c <= '9'; });
            if (fDigits && iHave < iHeader && !fAtEnd) return; // its digits are coming
            std::uint64_t iCount = 0;
            if (iHeader == 0 || ParseBlockHeaderOnly(pData, iHash, iSize, &iCount) == 0) {
                state = eState::Text; // "#" that begins no block is text
                break;
            }
            // The answer's first block counts points where the unit is Bits (a logic line).
            const bool fPoints = eUnit == eBlockUnit::Bits && iClosed == 0 && !fBlockInUnit && !fDescriptor;
            fBlockInUnit = true;
            iPos = iHash + iHeader;
            iTarget = iPos + BlockBytes(iCount, fPoints ? eBlockUnit::Bits : eBlockUnit::Bytes);
            state = eState::Block;
            break;
        }
        case eState::Block:
            if (!Reached(iSize)) return;
            iEnds = 0;
            state = eState::BlockEnds;
            break;
        case eState::BlockEnds: {
            // The end texts right behind the block, all counted; the byte behind them tells. A ";"
            // ends the block's unit however many came. Otherwise behind the last answer awaited all
            // are the block's own; behind any other those the model sends, each further one an
            // empty answer. Where they reach the end of what came, a stream takes the model's
            // reading at once if it completes the answers awaited, and waits for the next byte
            // otherwise; END takes it.
            fMore = false;
            const std::size_t iMost = iClosed + 1 >= iAwaited ? SIZE_MAX : blockEnds.At(iClosed);
            if (EndAt(pData, iSize, iPos, fMore)) {
                ++iEnds;
                iPos += sEnd.size();
                const bool fModel = iEnds > iMost && (fAtEnd || iClosed + 1 + (iEnds - iMost) >= iAwaited);
                if (iPos < iSize || !fModel) break;
            } else if (fMore) {
                return;
            }
            const std::size_t iDataEnd = static_cast<std::size_t>(iTarget);
            if (iPos < iSize && pData[iPos] == ';') {
                CloseUnit(iPos++, 1, false, std::max<std::size_t>(iEnds, 1));
                state = eState::UnitStart;
            } else if (iEnds > 0) {
                const std::size_t iOwn = std::min(iEnds, iMost);
                iPos = iDataEnd + iOwn * sEnd.size();
                CloseUnit(iPos - sEnd.size(), sEnd.size(), true, iOwn);
                state = eState::UnitStart;
            } else {
                iTextAt = iPos; // the unit goes on as text
                state = eState::Text;
            }
            break;
        }
        case eState::Rest: {
            // To END where it comes (End), else to the first end text.
            if (!fStream || sEnd.empty()) {
                iPos = iSize;
                return;
            }
            const void* pEnd = std::memchr(pData + iPos, sEnd.front(), iSize - iPos);
            if (pEnd == nullptr) {
                iPos = iSize;
                return;
            }
            iPos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(pEnd) - pData);
            if (EndAt(pData, iSize, iPos, fMore)) {
                CloseUnit(iPos, sEnd.size(), true, 0);
                iPos += sEnd.size();
                state = eState::UnitStart;
            } else if (fMore) {
                return;
            } else {
                ++iPos;
            }
            break;
        }
        case eState::Png:
            // Chunks: length (big-endian), type, data, CRC; the file ends with the IEND chunk.
            while (iTarget + 8 <= iSize) {
                const std::size_t iChunk = static_cast<std::size_t>(iTarget);
                const std::uint64_t iLength = Big32(pData + iChunk);
                iTarget = iChunk + 12 + iLength;
                if (iLength > 0x7FFFFFFF || iTarget - iUnitAt > MaxBareImage) iTarget = Unbounded;
                if (iTarget == Unbounded || std::memcmp(pData + iChunk + 4, "IEND", 4) == 0) {
                    state = eState::Image;
                    break;
                }
            }
            if (state == eState::Png) {
                iPos = iSize;
                return;
            }
            break;
        case eState::Image:
            if (!Reached(iSize)) return;
            if (iRowsEnd > iTarget) {
                const bool fLast = iClosed + 1 >= iAwaited; // no answer awaited behind it
                const eBmpEnd end = BmpEndBehindSize(pData + iPos, iSize - iPos, fAtEnd, sEnd, fLast);
                if (end == eBmpEnd::Wait) return;
                if (end == eBmpEnd::Rows) iTarget = iRowsEnd;
                iRowsEnd = 0;
                if (end == eBmpEnd::Message) RestOfImage();
                break;
            }
            state = eState::ImageBehind;
            iRunsBefore = lRuns.size();
            break;
        case eState::ImageBehind: {
            // Behind its own end: a ";" ends its unit; NULs, then its end text, close its message,
            // where END is known only the end text that END closes (past NULs). Anything else
            // shows that its size is not to be believed, and it runs on to its message's end as
            // no text.
            if (fPads && pData[iPos] == 0) {
                PaddingRun(pData, iSize, eRun::Behind);
            } else if (EndAt(pData, iSize, iPos, fMore) && (fStream || PaddingTo(pData, iSize, iPos + sEnd.size()))) {
                CloseUnit(iPos, sEnd.size(), true, 0);
                iPos += sEnd.size();
                state = eState::UnitStart;
            } else if (fMore) {
                return;
            } else if (pData[iPos] == ';' && iPos == iTarget) {
                CloseUnit(iPos++, 1, false, 0);
                state = eState::UnitStart;
            } else {
                lRuns.resize(iRunsBefore); // those NULs are the image's
                RestOfImage();
            }
            break;
        }
        }
    }
}

// Whether only padding lies from iFrom to the data end.
bool uAnswerWalk::PaddingTo(const std::uint8_t* pData, std::size_t iSize, std::size_t iFrom) const {
    return iFrom == iSize || (fPads && std::all_of(pData + iFrom, pData + iSize, [](std::uint8_t c) { return c == 0; }));
}

// The image at iUnitAt, whose own end (iTarget) is not where it ends, runs to its message's END.
void uAnswerWalk::RestOfImage() {
    iPadsFrom = iTarget;
    iTarget = iUnitAt;
    state = eState::Rest;
}

// Closes an indefinite block, or an image whose end is its message's, at END (iSize). Their bytes
// run to END, as IEEE 488.2 reads a block of indefinite length: an end text sent with END is its
// terminator, every other byte data, NULs and line ends among them. An image's end text may have
// NULs behind it, padding, but never within its size. True where no end text closes it: END
// stands for one.
bool uAnswerWalk::CloseRest(const std::uint8_t* pData, std::size_t iSize) {
    const auto closes = [&](std::size_t iAt, std::uint64_t iFrom) {
        return !sEnd.empty() && iAt >= iFrom + sEnd.size() &&
               std::memcmp(pData + iAt - sEnd.size(), sEnd.data(), sEnd.size()) == 0;
    };
    std::size_t iClose = iSize; // behind the end text that END closes
    if (fPads && iPadsFrom > 0) {
        std::size_t i = iSize;
        while (i > iPadsFrom && pData[i - 1] == 0)
            --i;
        if (i < iSize && closes(i, iPadsFrom)) iClose = i;
    }
    if (iClose == iSize && !closes(iSize, iTarget)) return true;
    CloseUnit(iClose - sEnd.size(), sEnd.size(), true, 0);
    state = eState::UnitStart;
    iPos = iClose;
    PaddingRun(pData, iSize, eRun::Ahead);
    return false;
}

bool uAnswerWalk::End(const std::uint8_t* pData, std::size_t iSize) {
    // Nothing more comes of this message: what waited for its next bytes is told now.
    fAtEnd = true;
    Walk(pData, iSize);
    fAtEnd = false;
    bool fAppend = true;
    std::size_t iBlockEndsHere = 0;
    switch (state) {
    case eState::UnitStart:
        // It ended with its end text (and padding), unless nothing of it ended so far or a ";"
        // left an empty unit open.
        fAppend = fBegun || iLastMessageEnd <= iMessageAt || iMessageAt == iSize;
        break;
    case eState::Block:
        fAppend = false; // it runs on in the next message
        break;
    case eState::BlockEnds:
        if (iEnds > 0) {
            CloseUnit(iPos - sEnd.size(), sEnd.size(), true, iEnds);
            state = eState::UnitStart;
            fAppend = false;
        }
        iBlockEndsHere = 1; // END stands for its line end
        break;
    case eState::Rest:
    case eState::Png:
    case eState::Image:
        if (state == eState::Image) RestOfImage();
        if (state == eState::Png) {
            iPadsFrom = 0;
            iTarget = iUnitAt;
        }
        fAppend = CloseRest(pData, iSize);
        break;
    case eState::Element:
    case eState::Header:
    case eState::Text:
    case eState::String:
    case eState::StringQuote:
        ClosingPadding(pData, iTextAt, iSize);
        break;
    case eState::ImageBehind:
    case eState::ImageHeader:
    case eState::BlockHeader:
        break;
    }
    if (fAppend) {
        CloseUnit(iSize, sEnd.size(), true, iBlockEndsHere);
        state = eState::UnitStart;
    }
    if (state == eState::UnitStart) iPos = iSize + (fAppend ? sEnd.size() : 0);
    iMessageAt = iPos;
    return fAppend;
}

uAnswerScan uAnswerWalk::Scan() const {
    uAnswerScan found = scan;
    if (fFrozen) return found;
    // What the data end says where the next bytes would tell: a block's line ends (those beyond
    // the model's each an empty answer), an image's end.
    std::size_t iAt = 0;
    std::size_t iLength = 0;
    std::size_t iBlockEndsHere = 0;
    std::size_t iEmpty = 0;
    if (state == eState::BlockEnds && iEnds > 0) {
        iBlockEndsHere = std::min(iEnds, iClosed + 1 >= iAwaited ? SIZE_MAX : blockEnds.At(iClosed));
        iEmpty = iEnds - iBlockEndsHere;
        iLength = sEnd.size();
        iAt = static_cast<std::size_t>(iTarget) + (iBlockEndsHere - 1) * iLength;
    } else if (state == eState::ImageBehind) {
        iAt = static_cast<std::size_t>(iTarget);
    } else {
        return found;
    }
    const std::size_t iClosedHere = iClosed + 1 + iEmpty;
    found.iWhole = iClosedHere;
    found.iWholeEnd = std::max(iAt + iLength, iPos);
    found.iBlockEnds = iEmpty > 0 ? 0 : iBlockEndsHere;
    found.iBlockEndsSent = found.iBlockEnds > 0 ? blockEnds.At(iClosed) : 0;
    if (iClosedHere >= iAwaited) {
        found.iEnd = found.iWholeEnd;
        found.iAnswerEnd = iAt + iLength - (std::max<std::size_t>(iBlockEndsHere, 1) - 1) * iLength;
        found.fImageEnd = state == eState::ImageBehind;
    }
    return found;
}

std::uint64_t uAnswerWalk::OpenBlockEnd() const { return state == eState::Block ? iTarget : 0; }

std::size_t uAnswerWalk::HandOn(std::uint8_t* pData, std::size_t iLimit, std::size_t iSize) const {
    iSize = std::max(iSize, iLimit);
    // An answer that is no text keeps its NULs but those ahead of it and behind an image's own end.
    const bool fNoText = iFirstNoText < iLimit;
    const auto padding = [&](const uRun& run) { return !fNoText || run.eKind == eRun::Behind || run.iAt == 0; };
    std::size_t iWrite = 0; // bytes kept so far
    std::size_t iRead = 0;
    const auto skip = [&](std::size_t iAt, std::size_t iLength, bool fSemicolon) {
        if (iWrite != iRead) std::memmove(pData + iWrite, pData + iRead, iAt - iRead);
        iWrite += iAt - iRead;
        if (fSemicolon) pData[iWrite++] = ';';
        iRead = iAt + iLength;
    };
    auto run = lRuns.begin();
    auto join = lJoins.begin();
    for (;;) {
        while (run != lRuns.end() && (run->iAt < iRead || !padding(*run)))
            ++run;
        const bool fRun = run != lRuns.end() && run->iAt < iLimit;
        // The message end that closes what is handed on stays.
        const bool fJoin = join != lJoins.end() && join->iAt + join->iLength < iLimit && join->iLength > 0;
        if (fJoin && (!fRun || join->iAt < run->iAt)) {
            // Behind it only padding up to the end: it closes what is handed on, and stays.
            const std::size_t iBehind = join->iAt + join->iLength;
            const bool fLast = fRun && run->iAt == iBehind && run->iAt + run->iLength >= iLimit;
            if (!fLast) skip(join->iAt, join->iLength, true);
            ++join;
        } else if (fRun) {
            skip(run->iAt, std::min(run->iLength, iLimit - run->iAt), false);
            ++run;
        } else {
            break;
        }
    }
    if (iWrite == iRead) return iSize;
    std::memmove(pData + iWrite, pData + iRead, iSize - iRead);
    return iWrite + (iSize - iRead);
}

std::size_t PaddingAhead(const std::uint8_t* pData, std::size_t iSize, const std::string& sEndOfMessage) {
    if (iSize == 0 || pData[0] != 0 || !Pads(sEndOfMessage)) return 0;
    std::size_t i = 0;
    while (i < iSize && pData[i] == 0)
        ++i;
    return i;
}

std::size_t DropPadding(std::uint8_t* pData, std::size_t iSize, const std::string& sEndOfMessage,
                        eBlockUnit eUnit, const uBlockEnds& blockEnds) {
    if (!Pads(sEndOfMessage) || iSize == 0 || std::memchr(pData, 0, iSize) == nullptr) return iSize;
    uAnswerWalk walk(sEndOfMessage, eUnit, 1, blockEnds);
    walk.Walk(pData, iSize);
    walk.End(pData, iSize); // nothing is appended: what END stands for lies beyond the answer
    return walk.HandOn(pData, iSize);
}

std::vector<std::string_view> ProgramUnits(std::string_view sCommand) {
    const auto* pData = reinterpret_cast<const std::uint8_t*>(sCommand.data());
    const std::size_t iSize = sCommand.size();
    std::vector<std::string_view> units;
    std::size_t iStart = 0;
    std::uint8_t cQuote = 0;
    for (std::size_t i = 0; i <= iSize; ++i) {
        if (i == iSize || (cQuote == 0 && pData[i] == ';')) {
            units.push_back(sCommand.substr(iStart, i - iStart));
            iStart = i + 1;
        } else if (cQuote != 0) {
            if (pData[i] == cQuote) cQuote = 0;
        } else if (pData[i] == '"' || pData[i] == '\'') {
            cQuote = pData[i];
        } else if (pData[i] == '#' && i + 1 < iSize && pData[i + 1] == '0') {
            i = iSize - 1;
        } else if (std::uint64_t iBytes = 0; pData[i] == '#') {
            const std::size_t iLength = ParseBlockHeaderOnly(pData, i, iSize, &iBytes);
            if (iLength > 0) i += static_cast<std::size_t>(std::min<std::uint64_t>(iLength + iBytes, iSize - i)) - 1;
        }
    }
    return units;
}

std::string_view UnitHeader(std::string_view sUnit) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!sUnit.empty() && space(sUnit.front())) sUnit.remove_prefix(1);
    return sUnit.substr(0, static_cast<std::size_t>(std::find_if(sUnit.begin(), sUnit.end(), space) - sUnit.begin()));
}

std::size_t QueryCount(std::string_view sCommand) {
    std::size_t iCount = 0;
    for (const std::string_view sUnit : ProgramUnits(sCommand)) {
        if (UnitHeader(sUnit).ends_with('?')) ++iCount;
    }
    return iCount;
}

uAnswerScan ScanAnswer(const std::uint8_t* pData, std::size_t iSize, const std::string& sEndOfMessage,
                       eBlockUnit eUnit, std::size_t iAwaited, const uBlockEnds& blockEnds) {
    uAnswerWalk walk(sEndOfMessage, eUnit, iAwaited, blockEnds, true);
    walk.Walk(pData, iSize);
    return walk.Scan();
}

std::vector<std::string> AnswerFields(std::string_view sAnswer) {
    const auto* pData = reinterpret_cast<const std::uint8_t*>(sAnswer.data());
    uAnswerWalk walk(std::string(), eBlockUnit::Bytes, SIZE_MAX);
    walk.NoteUnitEnds();
    walk.Walk(pData, sAnswer.size());
    std::vector<std::string> fields;
    std::size_t iStart = 0;
    for (const std::size_t iAt : walk.UnitEnds()) {
        fields.emplace_back(sAnswer.substr(iStart, iAt - iStart));
        iStart = iAt + 1;
    }
    fields.emplace_back(sAnswer.substr(std::min(iStart, sAnswer.size())));
    return fields;
}

} // namespace Instrument
