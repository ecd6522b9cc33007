// The headers of an image sent without a block header (a BMP, a PNG, as the Siglent oscilloscopes
// send a screen), and where such an image ends. The answer walk (ChainedAnswers.h) asks these
// rules at a unit's start and at the image's end; they know nothing of units and doors but what
// they are told.
//
// Why each byte is judged as it comes: text answers begin with "BM" too ("BMP\n", "BM HELLO
// WORLD!\n"), and a stream must end a text at its line end at once, not wait for bytes that will
// never come. So an image is one only by its whole headers as its format defines them, and the
// first byte that no valid header holds at its place makes a text (no information header is 0x21
// bytes long). Nothing else is asked of it: padding and control bytes say nothing of an image, the
// reserved words are the writer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Instrument {

// The largest image file taken without a block header (BMP size field, PNG chunks).
inline constexpr std::uint64_t MaxBareImage = 0x40000000;

inline std::uint32_t Little32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

inline std::uint32_t Big32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// What the bytes so far say: not this format, not yet told, or its headers came whole and fit.
enum class eJudged : std::uint8_t { No, Maybe, Yes };

// A PNG: its signature (whose first byte begins one), then its chunks, the first of them IHDR.
inline constexpr std::uint8_t PngFirstByte = 0x89;
inline constexpr std::size_t PngSignature = 8;

// What the first iHave bytes at p say of a PNG, each byte as it comes: No at the first byte that
// breaks the signature or the IHDR chunk, Yes once IHDR's data came whole.
eJudged PngHeaders(const std::uint8_t* p, std::size_t iHave);

// A BMP's file header: "BM", the file's size, two reserved words and the offset of its pixels.
inline constexpr std::size_t BmpFileHeader = 14;

struct uBmpHeaders {
    eJudged judged = eJudged::Maybe;
    std::uint64_t iSize = 0;      // Yes: the file's size field
    std::uint64_t iPixelsEnd = 0; // Yes: behind its last row of uncompressed pixels (0: not known)
    std::size_t iHeaders = 0;     // Yes: the bytes judged
};

// What the first iHave bytes at p (from "BM" on) say of a BMP's headers, each byte judged as it
// comes: No at the first byte that no valid file and information header holds at its place, Yes
// once all have come.
uBmpHeaders BmpHeaders(const std::uint8_t* p, std::size_t iHave);

// Where END tells a message's end (VXI-11, USBTMC), a BMP whose uncompressed pixels reach beyond
// its size field ends at its size (Size), behind its last row (Rows) or at its message's END
// (Message), as the bytes behind the size field's end tell: pBehind[0, iBehind) of them have come,
// fEnd where no more come in this message; fLast where no answer is awaited behind it. Wait: the
// next byte, or END, tells.
enum class eBmpEnd : std::uint8_t { Size, Rows, Message, Wait };
eBmpEnd BmpEndBehindSize(const std::uint8_t* pBehind, std::size_t iBehind, bool fEnd, const std::string& sEnd,
                         bool fLast);

} // namespace Instrument
