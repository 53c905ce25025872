/*
 * Reads and writes 24-bit uncompressed BMP data, turning it into a PixelSurface and back.
 * decodeBmp finds the info header, checks the fields it relies on against the byte count, and only
 * then copies pixels; a failed check returns an empty surface. encodeBmp writes both headers and
 * then the rows. Both directions take their row length from rowBytes, so padding is counted alike.
 */
#include "BmpFile.h"

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr int32_t kMaxSide = 16384;

// Builds the value byte by byte, so the result does not depend on the machine's byte order or on
// alignment. The caller must have checked that at + 3 is within b.
uint32_t le32(std::span<const uint8_t> b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t le16(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Rows are padded to a multiple of four bytes: width 5 needs 15, and (15 + 3) & ~3 gives 16.
std::size_t rowBytes(int32_t width) {
    return (static_cast<std::size_t>(width) * 3u + 3u) & ~3u;
}

} // namespace

PixelSurface decodeBmp(std::span<const uint8_t> bytes) {
    std::size_t info = 0;
    std::size_t pixelsAt = 0;
    const bool hasFileHeader =
        bytes.size() >= kFileHeaderSize && bytes[0] == 'B' && bytes[1] == 'M';
    if (hasFileHeader) {
        info = kFileHeaderSize;
        pixelsAt = le32(bytes, 10);
    }
    if (bytes.size() < info + kInfoHeaderSize) return {};
    const uint32_t headerSize = le32(bytes, info);
    // The size check above guarantees that info is not past the end, so this subtraction cannot
    // wrap.
    if (headerSize < kInfoHeaderSize || headerSize > bytes.size() - info) return {};
    const auto width = static_cast<int32_t>(le32(bytes, info + 4));
    const auto rawHeight = static_cast<int32_t>(le32(bytes, info + 8));
    const uint16_t planes = le16(bytes, info + 12);
    const uint16_t bitCount = le16(bytes, info + 14);
    const uint32_t compression = le32(bytes, info + 16);
    const uint32_t coloursUsed = le32(bytes, info + 32);
    if (planes != 1 || bitCount != 24 || compression != 0) return {};
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (rawHeight == INT32_MIN) return {};
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return {};
    if (!hasFileHeader) {
        // A resource's pixels follow its header and any colour table it declares.
        if (coloursUsed > 256) return {};
        pixelsAt = info + headerSize + static_cast<std::size_t>(coloursUsed) * 4u;
    }
    const std::size_t stride = rowBytes(width);
    // Testing the offset first keeps the subtraction from wrapping. With both sides at most
    // kMaxSide, the product stays at or below 49152 * 16384 = 805306368.
    if (pixelsAt > bytes.size() ||
        bytes.size() - pixelsAt < stride * static_cast<std::size_t>(height))
        return {};

    PixelSurface picture(width, height);
    for (int32_t row = 0; row < height; ++row) {
        // Bottom-up data holds the lowest row first: with height 4, row 0 lands at y 3.
        const int32_t y = topDown ? row : height - 1 - row;
        const std::size_t at = pixelsAt + stride * static_cast<std::size_t>(row);
        for (int32_t x = 0; x < width; ++x) {
            const std::size_t p = at + static_cast<std::size_t>(x) * 3u;
            picture.setPixel(x, y, CColor{bytes[p + 2], bytes[p + 1], bytes[p], 0});
        }
    }
    return picture;
}

std::vector<uint8_t> encodeBmp(const PixelSurface& picture) {
    const std::size_t stride = rowBytes(picture.width());
    const std::size_t pixelBytes = stride * static_cast<std::size_t>(picture.height());
    const auto headers = static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize);
    std::vector<uint8_t> out;
    out.reserve(headers + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    // The whole file's length: a 3 by 2 picture has a stride of 12, so 54 + 24 = 78.
    put32(out, static_cast<uint32_t>(headers + pixelBytes));
    put32(out, 0);
    put32(out, headers);
    put32(out, kInfoHeaderSize);
    put32(out, static_cast<uint32_t>(picture.width()));
    // A positive height declares the rows bottom-up, which the loop below must match.
    put32(out, static_cast<uint32_t>(picture.height()));
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, static_cast<uint32_t>(pixelBytes));
    put32(out, 2835); // 72 dots per inch
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (int32_t y = picture.height() - 1; y >= 0; --y) {
        for (int32_t x = 0; x < picture.width(); ++x) {
            const CColor c = picture.pixel(x, y);
            out.push_back(c.blue);
            out.push_back(c.green);
            out.push_back(c.red);
        }
        for (std::size_t pad = static_cast<std::size_t>(picture.width()) * 3u; pad < stride; ++pad)
            out.push_back(0);
    }
    return out;
}
