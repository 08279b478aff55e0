// PNG output: through libpng where the build found it, otherwise through a
// small encoder of our own that stores the pixels uncompressed.
#include <cerrno>
#include <cstdio>

#include "output_file.h"
#include "render.h"

#if TINTAXIS_HAVE_LIBPNG
#include <png.h>
#endif

namespace shost {

namespace {

#if TINTAXIS_HAVE_LIBPNG
// libpng writes through these, so that a failed write keeps its reason.
struct Sink {
    std::FILE* file;
    // Stays 0 unless a write or flush fails; then it holds that call's errno, or EIO when the call
    // set none, so that encode can tell a failing file from a failure of the encoder itself.
    int error_number = 0;
};

// libpng hands each piece of encoded output here. A short fwrite ends the encoding through
// png_error, which does not return but jumps back to the setjmp in write_image.
void sink_write(png_structp png, png_bytep data, png_size_t n)
{
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fwrite(data, 1, n, sink->file) != n) {
        sink->error_number = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

void sink_flush(png_structp png)
{
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fflush(sink->file) != 0) {
        sink->error_number = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

// The encoder's calls alone: libpng leaves them by longjmp on an error,
// and no object of this frame is changed between setjmp and that jump.
bool write_image(png_structp png, png_infop info, const Image& image)
{
    // Zero on the direct call and nonzero when an error jumps back here, after which the function
    // answers false.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&image.rgb[static_cast<size_t>(y) * image.width * 3]));
    png_write_end(png, nullptr);
    return true;
}

bool encode(const Image& image, std::FILE* f, const std::string& path, std::string& error)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        error = "out of memory in the PNG encoder";
        return false;
    }
    // Lives in this frame, outside write_image, so error_number can still be read after the jump
    // has left write_image.
    Sink sink{f};
    png_set_write_fn(png, &sink, sink_write, sink_flush);
    const bool written = write_image(png, info, image);
    png_destroy_write_struct(&png, &info);
    // A recorded errno means the file failed. Otherwise libpng stopped for a reason of its own,
    // and only a general message is given.
    if (!written)
        error = sink.error_number ? path + ": write failed: " + system_reason(sink.error_number)
                                  : path + ": the PNG encoder failed";
    return written;
}
#else
// CRC-32 as PNG chunks use it, by a 256-entry table filled on the first call; the caller supplies
// the start value and the final inversion.
uint32_t crc_update(uint32_t crc, const uint8_t* p, size_t n)
{
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void put32(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x >> 24));
    v.push_back(uint8_t(x >> 16));
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

void chunk(std::FILE* f, const char* type, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out;
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and data but not the length, hence the start 4 bytes in; it starts
    // from all ones and is inverted at the end.
    const uint32_t crc = crc_update(0xFFFFFFFFu, out.data() + 4, out.size() - 4) ^ 0xFFFFFFFFu;
    put32(out, crc);
    std::fwrite(out.data(), 1, out.size(), f);
}

// Write failures are not seen here; they stay in the stream's error flag for encode_png to find.
bool encode(const Image& image, std::FILE* f, const std::string&, std::string&)
{
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::fwrite(sig, 1, 8, f);
    std::vector<uint8_t> ihdr;
    put32(ihdr, static_cast<uint32_t>(image.width));
    put32(ihdr, static_cast<uint32_t>(image.height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk(f, "IHDR", ihdr);

    // Raw scanlines (filter 0), in stored deflate blocks.
    std::vector<uint8_t> raw;
    const size_t stride = static_cast<size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
        // Each scanline starts with its filter byte, 0 for none, so a row takes width*3+1 bytes.
        raw.push_back(0);
        raw.insert(raw.end(), image.rgb.begin() + y * stride, image.rgb.begin() + (y + 1) * stride);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    // A stored block holds at most 65535 bytes, with LEN and its complement NLEN little-endian.
    // For a 100x300 image raw is 300*301 = 90300 bytes: one block of 65535, then a last one of
    // 24765. The off == 0 test still writes one empty last block when raw is empty.
    for (size_t off = 0; off < raw.size() || off == 0; off += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - off);
        const bool last = off + n >= raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + off, raw.begin() + off + n);
        if (last)
            break;
    }
    // Adler-32 of the uncompressed bytes, appended big-endian after the blocks as zlib requires.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    chunk(f, "IDAT", z);
    chunk(f, "IEND", {});
    return true;
}
#endif

}  // namespace

bool encode_png(const Image& image, std::FILE* file, const std::string& path, std::string& error)
{
    if (!encode(image, file, path, error))
        return false;
    errno = 0;
    // The flush pushes out buffered bytes so that their failure shows now. ferror also reports any
    // earlier failed write on the stream, because its error flag stays set.
    if (std::fflush(file) != 0 || std::ferror(file)) {
        error = path + ": write failed: " + system_reason(errno);
        return false;
    }
    return true;
}

bool write_png(const Image& image, const std::string& path, std::string& error)
{
    OutputFile out;
    // Short-circuits: commit runs only after the image was encoded and flushed without error.
    return out.open(path, error) && encode_png(image, out.file(), path, error) && out.commit(error);
}

}  // namespace shost
