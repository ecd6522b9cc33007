#include "transport/ImageHeaders.h"

#include <algorithm>
#include <cstring>

namespace Instrument {

namespace {

// A PNG's first bytes as the format fixes them: the signature, then the IHDR chunk's length (13)
// and type.
constexpr std::uint8_t PngStart[16] = {PngFirstByte, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
// The IHDR chunk's data behind them: width and height (each 1 to 2^31 - 1), bit depth, colour
// type, compression, filter and interlace method; its CRC follows.
constexpr std::size_t PngHeaderEnd = sizeof PngStart + 13;

// Whether the bit depth d suits the PNG colour type t.
bool PngDepth(unsigned t, unsigned d) {
    switch (t) {
    case 0: return d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
    case 3: return d == 1 || d == 2 || d == 4 || d == 8;
    case 2:
    case 4:
    case 6: return d == 8 || d == 16;
    default: return false;
    }
}

// The information header begins with its own size: 12 for the first form (16-bit width and
// height, planes and bits per pixel behind them), 16 and 64 for OS/2's second form, 40, 52, 56,
// 108 and 124 for the later Windows forms (32-bit width and height; from 40 bytes on a
// compression follows the bit count). No other size is written.
constexpr std::uint32_t BmpCoreHeader = 12;

bool BmpInfoSize(std::uint32_t iInfo) {
    return iInfo == BmpCoreHeader || iInfo == 16 || iInfo == 40 || iInfo == 52 || iInfo == 56 || iInfo == 64 ||
           iInfo == 108 || iInfo == 124;
}

// Whether the bit count b and the compression c go together in an information header of iInfo
// bytes (from 40 on): none with any count but 0, RLE8 at 8 bits, RLE4 at 4, bit fields at 16 and
// 32, JPEG and PNG at 0, alpha bit fields at 16 and 32; OS/2's 64-byte form reads 3 as Huffman
// (at 1 bit) and 4 as RLE24 (at 24).
bool BmpCompression(std::uint32_t iInfo, unsigned b, unsigned c) {
    switch (c) {
    case 0: return b != 0;
    case 1: return b == 8;
    case 2: return b == 4;
    case 3: return b == 16 || b == 32 || (iInfo == 64 && b == 1);
    case 4: return b == 0 || (iInfo == 64 && b == 24);
    case 5: return b == 0;
    case 6: return b == 16 || b == 32;
    default: return false;
    }
}

} // namespace

eJudged PngHeaders(const std::uint8_t* p, std::size_t iHave) {
    const std::size_t n = std::min(iHave, sizeof PngStart);
    if (std::memcmp(p, PngStart, n) != 0) return eJudged::No;
    const auto at = [&](std::size_t i) { return iHave > i; };
    for (const std::size_t iDim : {16, 20}) { // below 2^31, not 0
        if (at(iDim) && p[iDim] > 0x7F) return eJudged::No;
        if (at(iDim + 3) && (p[iDim] | p[iDim + 1] | p[iDim + 2] | p[iDim + 3]) == 0) return eJudged::No;
    }
    if (at(24) && p[24] != 1 && p[24] != 2 && p[24] != 4 && p[24] != 8 && p[24] != 16) return eJudged::No;
    if (at(25) && !PngDepth(p[25], p[24])) return eJudged::No;
    // Compression and filter method 0; interlace method 0 (none) or 1 (Adam7).
    if ((at(26) && p[26] != 0) || (at(27) && p[27] != 0) || (at(28) && p[28] > 1)) return eJudged::No;
    return iHave >= PngHeaderEnd ? eJudged::Yes : eJudged::Maybe;
}

// No at a size too small for the headers, a pixels' offset that no byte still to come can put
// within the size and past the headers, an information header size the format does not know,
// planes other than one, a bit count or a compression the form does not know.
uBmpHeaders BmpHeaders(const std::uint8_t* p, std::size_t iHave) {
    uBmpHeaders judged;
    const auto no = [&] {
        judged.judged = eJudged::No;
        return judged;
    };
    const auto at = [&](std::size_t i) { return iHave > i; };
    if (!at(5)) return judged;
    const std::uint64_t iSize = Little32(p + 2);
    if (iSize < BmpFileHeader + BmpCoreHeader) return no();
    // The offset: the least that its bytes so far and any still to come can make of it.
    const std::size_t iKnown = std::min<std::size_t>(iHave > 10 ? iHave - 10 : 0, 4);
    std::uint64_t iLow = 0;
    for (std::size_t i = iKnown; i-- > 0;) iLow = (iLow << 8) | p[10 + i];
    const std::uint64_t iLeast = iLow >= BmpFileHeader + BmpCoreHeader ? iLow
                                 : iKnown < 4                         ? iLow + (std::uint64_t{1} << (8 * iKnown))
                                                                      : UINT64_MAX;
    if (iKnown > 0 && iLeast > iSize) return no();
    if (!at(14)) return judged;
    const std::uint32_t iInfo = p[14];
    const bool fCore = iInfo == BmpCoreHeader;
    if (!BmpInfoSize(iInfo) || iLeast < BmpFileHeader + iInfo) return no();
    for (std::size_t i = 15; i < 18; ++i)
        if (at(i) && p[i] != 0) return no();
    const std::size_t iPlanesAt = BmpFileHeader + (fCore ? 8 : 12);
    if ((at(iPlanesAt) && p[iPlanesAt] != 1) || (at(iPlanesAt + 1) && p[iPlanesAt + 1] != 0)) return no();
    // Bits per pixel: 1, 4, 8 and 24 in every form; 2, 16 and 32 in the later ones, and 0 where a
    // JPEG or PNG stands for the pixels (an information header of 40 bytes or more).
    const std::size_t iBitsAt = iPlanesAt + 2;
    const unsigned b = at(iBitsAt) ? p[iBitsAt] : 1;
    if (b != 1 && b != 4 && b != 8 && b != 24 && (fCore || (b != 2 && b != 16 && b != 32 && (b != 0 || iInfo < 40))))
        return no();
    if (at(iBitsAt + 1) && p[iBitsAt + 1] != 0) return no();
    const std::size_t iCompressionAt = iBitsAt + 2;
    const bool fCompression = iInfo >= 40;
    const unsigned c = fCompression && at(iCompressionAt) ? p[iCompressionAt] : 0;
    if (fCompression && at(iCompressionAt) && !BmpCompression(iInfo, b, c)) return no();
    for (std::size_t i = iCompressionAt + 1; fCompression && i < iCompressionAt + 4; ++i)
        if (at(i) && p[i] != 0) return no();
    judged.iHeaders = fCompression ? iCompressionAt + 4 : iCompressionAt;
    if (iHave < judged.iHeaders) return judged;
    judged.judged = eJudged::Yes;
    judged.iSize = iSize;
    if (c == 0 || c == 3 || c == 6) {
        const std::uint64_t iWidth = fCore ? p[18] | (p[19] << 8) : Little32(p + 18);
        const std::int64_t iHeight = fCore ? std::int64_t(p[20] | (p[21] << 8))
                                           : std::int64_t(static_cast<std::int32_t>(Little32(p + 22)));
        const std::uint64_t iRow = (iWidth * b + 31) / 32 * 4;
        const std::uint64_t iRows = static_cast<std::uint64_t>(iHeight < 0 ? -iHeight : iHeight);
        if (iWidth <= 0x7FFFFFFF && iRow > 0 && iRows <= MaxBareImage / iRow) judged.iPixelsEnd = iLow + iRow * iRows;
    }
    return judged;
}

// Two writers make a BMP whose pixels reach beyond its size field. One writes a size short of its
// last row (a black last row: NULs), and that row follows; the other leaves the last row's padding
// out of the file and writes the size of what it sent. Where no answer is awaited behind the
// picture, END tells where it ends: every byte up to it is the picture's, but the end text and
// the NULs behind it (a single answer, the last of a chain). Where another answer is awaited,
// only the bytes behind the size field's end can tell: where the message ends there, or a ";"
// follows, or the end text and nothing but padding up to END, it ends at its size; where pixel
// bytes follow (a last row that begins with a line end included), behind its last row, losing
// none of its NULs. A last row that begins with ";" cannot be told from the next answer there. A
// stream never asks: it has no END to show where the message ends, and believes the size.
eBmpEnd BmpEndBehindSize(const std::uint8_t* pBehind, std::size_t iBehind, bool fEnd, const std::string& sEnd,
                         bool fLast) {
    if (iBehind == 0) return fEnd ? eBmpEnd::Size : eBmpEnd::Wait;
    if (fLast) return eBmpEnd::Message;
    if (pBehind[0] == ';') return eBmpEnd::Size;
    const std::size_t n = std::min(iBehind, sEnd.size());
    if (n == 0 || std::memcmp(pBehind, sEnd.data(), n) != 0) return eBmpEnd::Rows;
    if (!fEnd) return eBmpEnd::Wait; // what follows the end text tells
    const bool fPads = sEnd.find('\0') == std::string::npos; // NULs behind it pad it
    const auto padding = [&](std::uint8_t c) { return fPads && c == 0; };
    return n == sEnd.size() && std::all_of(pBehind + n, pBehind + iBehind, padding) ? eBmpEnd::Size : eBmpEnd::Rows;
}

} // namespace Instrument
