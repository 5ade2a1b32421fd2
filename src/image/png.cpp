#include "image/png.h"

#include <dlfcn.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "io/input_file.h"
#include "text/error.h"
#include "image/picture_limits.h"

namespace korvane {

// libpng reports a failure by calling our error function, which must not
// return. It records the reason and jumps back to the setjmp of the step that
// called libpng. A C++ exception must never cross libpng's C frames, so every
// step below that calls libpng is a plain function without objects that have
// destructors; the Error is thrown by its caller once the step has returned.

namespace {

// libpng is loaded when a PNG is first read or written, not with the
// program: loading it and the libraries it needs was most of the start of a
// korvane-cli run, and most commands never touch a PNG. The libpng functions
// this file calls are pointers of the same names, which hide the library's
// own declarations; LoadLibpng fills them in.
#define KORVANE_LIBPNG_FUNCTIONS(X)                                                                            \
    X(png_create_info_struct) X(png_create_read_struct) X(png_create_write_struct) X(png_destroy_read_struct)  \
    X(png_destroy_write_struct) X(png_error) X(png_get_IHDR) X(png_get_PLTE) X(png_get_channels)               \
    X(png_get_error_ptr) X(png_get_io_ptr) X(png_get_rowbytes) X(png_get_tRNS) X(png_get_valid) X(png_longjmp) \
    X(png_read_end) X(png_read_info) X(png_read_row) X(png_read_update_info) X(png_set_IHDR) X(png_set_PLTE)   \
    X(png_set_chunk_cache_max) X(png_set_chunk_malloc_max) X(png_set_expand_gray_1_2_4_to_8)                   \
    X(png_set_gray_to_rgb) X(png_set_interlace_handling) X(png_set_longjmp_fn) X(png_set_packing)              \
    X(png_set_read_fn) X(png_set_scale_16) X(png_set_tRNS) X(png_set_tRNS_to_alpha) X(png_set_user_limits)     \
    X(png_set_write_fn) X(png_write_end) X(png_write_info) X(png_write_row)
#ifdef PNG_CHECK_FOR_INVALID_INDEX_SUPPORTED
#define KORVANE_LIBPNG_OPTIONAL(X) X(png_set_check_for_invalid_index)
#else
#define KORVANE_LIBPNG_OPTIONAL(X)
#endif

#define KORVANE_LIBPNG_POINTER(name) decltype(&::name) name = nullptr;
KORVANE_LIBPNG_FUNCTIONS(KORVANE_LIBPNG_POINTER)
KORVANE_LIBPNG_OPTIONAL(KORVANE_LIBPNG_POINTER)
#undef KORVANE_LIBPNG_POINTER

#define KORVANE_STRING(x) KORVANE_STRING_OF(x)
#define KORVANE_STRING_OF(x) #x

void LoadLibpng() {
    // Empty once every function has been found, else what went wrong.
    static const std::string failure = []() -> std::string {
        constexpr const char* file = "libpng" KORVANE_STRING(PNG_LIBPNG_VER_DLLNUM) ".so." KORVANE_STRING(PNG_LIBPNG_VER_SONUM);
        void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return ::dlerror();
#define KORVANE_LIBPNG_FIND(name)                                                    \
    name = reinterpret_cast<decltype(name)>(::dlsym(library, #name));               \
    if (name == nullptr) return ::dlerror();
        KORVANE_LIBPNG_FUNCTIONS(KORVANE_LIBPNG_FIND)
        KORVANE_LIBPNG_OPTIONAL(KORVANE_LIBPNG_FIND)
#undef KORVANE_LIBPNG_FIND
        return {};
    }();
    if (!failure.empty()) throw Error("Cannot load the PNG library: " + failure);
}

struct Context {
    std::span<const std::uint8_t> input;  // reading from memory
    const InputFile* file = nullptr;      // or from the file, as far as libpng asks
    std::size_t position = 0;
    std::string readError;  // the file's read failed: this is the message, not reason
    std::vector<std::uint8_t>* output = nullptr;  // writing
    char reason[200] = "";
};

Context& ContextOf(png_structp png) { return *static_cast<Context*>(png_get_error_ptr(png)); }

void OnError(png_structp png, png_const_charp message) {
    Context& c = ContextOf(png);
    std::snprintf(c.reason, sizeof c.reason, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadInput(png_structp png, png_bytep out, std::size_t count) {
    Context& c = *static_cast<Context*>(png_get_io_ptr(png));
    if (c.file != nullptr) {
        std::size_t got = 0;
        try {
            got = c.file->ReadAt(c.position, std::span(out, count));
        } catch (const Error& e) {
            c.readError = e.what();
        }
        // Out of the handler before libpng jumps away.
        if (!c.readError.empty()) png_error(png, "the file cannot be read");
        if (got < count) png_error(png, "the file ends early");
    } else {
        if (c.input.size() - c.position < count) png_error(png, "the file ends early");
        std::memcpy(out, c.input.data() + c.position, count);
    }
    c.position += count;
}

void WriteOutput(png_structp png, png_bytep data, std::size_t count) {
    Context& c = *static_cast<Context*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        c.output->insert(c.output->end(), data, data + count);
    } catch (...) {
        failed = true;
    }
    if (failed) png_error(png, "out of memory");
}

void FlushOutput(png_structp) {}

[[noreturn]] void NotValid(const std::string& reason) { throw Error("PNG image is not valid: " + reason); }

void CheckSize(std::uint64_t width, std::uint64_t height) {
    if (width * height > kMaxPicturePixels)
        NotValid("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels is more than the " + std::to_string(kMaxPicturePixels) + " pixels that are read");
}

struct Header {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_colorp plte = nullptr;
    int plteCount = 0;
    png_bytep trnsAlphas = nullptr;  // of a palette picture
    int trnsCount = 0;
    bool trns = false;
};

bool ReadHeader(png_structp png, png_infop info, Header& h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &h.width, &h.height, &h.depth, &h.colourType, &h.interlace, nullptr, nullptr);
    if (h.colourType == PNG_COLOR_TYPE_PALETTE) png_get_PLTE(png, info, &h.plte, &h.plteCount);
    h.trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (h.trns && h.colourType == PNG_COLOR_TYPE_PALETTE)
        png_get_tRNS(png, info, &h.trnsAlphas, &h.trnsCount, nullptr);
    return true;
}

// Sets the transforms that give one byte per index, or 8-bit red, green and
// blue with alpha after them when the file has alpha or tRNS, and reports
// the row size that they give.
bool PrepareRows(png_structp png, png_infop info, const Header& h, int& passes, std::size_t& rowBytes,
                 int& channels) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (h.colourType == PNG_COLOR_TYPE_PALETTE) {
        if (h.depth < 8) png_set_packing(png);
    } else {
        if (h.depth == 16) png_set_scale_16(png);
        if (!(h.colourType & PNG_COLOR_MASK_COLOR)) {
            if (h.depth < 8) png_set_expand_gray_1_2_4_to_8(png);
            png_set_gray_to_rgb(png);
        }
        if (h.trns) png_set_tRNS_to_alpha(png);
    }
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rowBytes = png_get_rowbytes(png, info);
    channels = png_get_channels(png, info);
    return true;
}

using RowFn = void (*)(void* sink, png_uint_32 y, const std::uint8_t* row);

// Every pass over every row. With stride 0 all rows go through the one row
// at base, and each is handed to onRow as it comes; otherwise row y lies at
// base + y x stride, as interlacing needs, since each pass fills in the row.
bool ReadRows(png_structp png, png_uint_32 height, int passes, std::uint8_t* base, std::size_t stride, RowFn onRow,
              void* sink) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            std::uint8_t* row = base + stride * y;
            png_read_row(png, row, nullptr);
            if (onRow != nullptr && pass == passes - 1) onRow(sink, y, row);
        }
    // The rest of the image data and IEND: a file cut short is refused even
    // when its rows happen to be whole.
    png_read_end(png, nullptr);
    return true;
}

struct ColourSink {
    Picture* picture;
    std::uint32_t channels;  // 3, or 4 with alpha
};

void ColourRow(void* sink, png_uint_32 y, const std::uint8_t* row) {
    const ColourSink& s = *static_cast<ColourSink*>(sink);
    Picture& picture = *s.picture;
    // Places outside the part that is held are dropped by SetPixel.
    for (std::uint32_t x = 0; x < picture.Width(); ++x) {
        const std::uint8_t* p = row + s.channels * x;
        picture.SetPixel(x, y, RgbColor(p[0], p[1], p[2]));
        if (s.channels == 4 && p[3] == 0) picture.SetTransparent(x, y);
    }
}

class ReadStructs {
public:
    explicit ReadStructs(Context& context) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
        if (info_ == nullptr) {
            png_destroy_read_struct(&png_, nullptr, nullptr);
            throw Error("PNG image cannot be read: out of memory");
        }
    }
    ~ReadStructs() { png_destroy_read_struct(&png_, &info_, nullptr); }
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

}  // namespace

bool HasPngSignature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof kPngSignature && std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin());
}

namespace {

// libpng takes a chunk's declared length in memory (and clears it) before it
// reads the chunk; a length beyond its limit is only a warning when reading.
// So the chunks up to IEND are walked first, through their headers alone,
// and one that claims more bytes than the input holds is refused: libpng
// would meet the end of the input inside it anyway. The walk stops where
// libpng would stop with an error of its own (a length beyond 2^31 - 1, a
// type that is not four letters).
void CheckChunkLengths(const Context& context) {
    const std::uint64_t size = context.file != nullptr ? context.file->size() : context.input.size();
    std::uint64_t at = sizeof kPngSignature;
    while (at <= size && size - at >= 8) {
        std::uint8_t header[8];
        if (context.file != nullptr) {
            if (context.file->ReadAt(at, header) < sizeof header) return;
        } else {
            std::copy_n(context.input.begin() + static_cast<std::ptrdiff_t>(at), sizeof header, header);
        }
        const std::uint32_t length =
            std::uint32_t{header[0]} << 24 | std::uint32_t{header[1]} << 16 | std::uint32_t{header[2]} << 8 | header[3];
        if (length > 0x7FFFFFFF) return;
        for (int i = 4; i < 8; ++i) {
            const auto c = header[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return;
        }
        if (std::uint64_t{length} + 12 > size - at) NotValid("the file ends early");
        if (std::equal(header + 4, header + 8, "IEND")) return;
        at += std::uint64_t{length} + 12;
    }
}

// start: the first 24 bytes of the input at least, where they exist.
std::variant<Picture, IndexedPicture> ReadPngInput(Context& context, std::span<const std::uint8_t> start,
                                                   std::uint32_t regionWidth, std::uint32_t regionHeight) {
    if (!HasPngSignature(start)) NotValid("no PNG signature");
    // IHDR comes first: the size is refused before libpng reads any further.
    auto u32 = [&start](std::size_t at) {
        return std::uint32_t{start[at]} << 24 | start[at + 1] << 16 | start[at + 2] << 8 | start[at + 3];
    };
    if (start.size() >= 24 && std::equal(start.begin() + 12, start.begin() + 16, "IHDR")) CheckSize(u32(16), u32(20));
    CheckChunkLengths(context);
    LoadLibpng();
    const auto failed = [&context]() {
        if (!context.readError.empty()) throw Error(context.readError);
        NotValid(context.reason);
    };
    ReadStructs s(context);
    png_structp png = s.png();
    png_set_read_fn(png, &context, ReadInput);
    // Our own pixel limit below is the one that counts.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_chunk_cache_max(png, 1000);
#ifdef PNG_CHECK_FOR_INVALID_INDEX_SUPPORTED
    png_set_check_for_invalid_index(png, 0);  // an index past the PLTE is still an index
#endif

    Header h;
    if (!ReadHeader(png, s.info(), h)) failed();
    CheckSize(h.width, h.height);

    int passes = 1, channels = 0;
    std::size_t rowBytes = 0;
    if (!PrepareRows(png, s.info(), h, passes, rowBytes, channels)) failed();

    if (h.colourType == PNG_COLOR_TYPE_PALETTE) {
        if (channels != 1 || rowBytes != h.width) NotValid("unexpected row layout");
        IndexedPicture picture(h.width, h.height);
        for (int i = 0; i < h.plteCount; ++i)
            picture.colours.push_back(RgbColor(h.plte[i].red, h.plte[i].green, h.plte[i].blue));
        if (h.trnsAlphas != nullptr) picture.alphas.assign(h.trnsAlphas, h.trnsAlphas + h.trnsCount);
        if (!ReadRows(png, h.height, passes, picture.indices.data(), h.width, nullptr, nullptr))
            failed();
        return picture;
    }

    if ((channels != 3 && channels != 4) || rowBytes != std::size_t{h.width} * static_cast<std::size_t>(channels))
        NotValid("unexpected row layout");
    Picture picture(h.width, h.height, regionWidth, regionHeight);
    const bool interlaced = passes > 1;
    std::vector<std::uint8_t> rows(interlaced ? rowBytes * h.height : rowBytes);
    ColourSink sink{&picture, static_cast<std::uint32_t>(channels)};
    if (!ReadRows(png, h.height, passes, rows.data(), interlaced ? rowBytes : 0, ColourRow, &sink))
        failed();
    return picture;
}

}  // namespace

std::variant<Picture, IndexedPicture> ReadPng(std::span<const std::uint8_t> bytes, std::uint32_t regionWidth,
                                              std::uint32_t regionHeight) {
    Context context;
    context.input = bytes;
    return ReadPngInput(context, bytes, regionWidth, regionHeight);
}

std::variant<Picture, IndexedPicture> ReadPngFile(const InputFile& file, std::uint32_t regionWidth,
                                                  std::uint32_t regionHeight) {
    std::uint8_t start[24] = {};
    const std::size_t got = file.ReadAt(0, start);
    Context context;
    context.file = &file;
    return ReadPngInput(context, std::span(start, got), regionWidth, regionHeight);
}

int PngDepthFor(std::uint32_t bpp) {
    if (bpp <= 1) return 1;
    if (bpp <= 2) return 2;
    if (bpp <= 4) return 4;
    return 8;
}

namespace {

bool WriteAll(png_structp png, png_infop info, const IndexedPicture& picture, int depth, const png_color* plte,
              int plteCount, const png_byte* alphas, int alphaCount) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, picture.width, picture.height, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, plte, plteCount);
    if (alphaCount > 0) png_set_tRNS(png, info, alphas, alphaCount, nullptr);
    png_write_info(png, info);
    if (depth < 8) png_set_packing(png);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        png_write_row(png, picture.indices.data() + std::size_t{y} * picture.width);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::vector<std::uint8_t> WritePng(const IndexedPicture& picture, int depth) {
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8)
        throw Error("A PNG palette picture has 1, 2, 4 or 8 bits per pixel, not " + std::to_string(depth));
    const std::size_t plteCount = picture.colours.size();
    if (plteCount < 1 || plteCount > (std::size_t{1} << depth))
        throw Error("A PNG palette of " + std::to_string(depth) + " bits holds 1 to " +
                    std::to_string(1 << depth) + " colours, not " + std::to_string(plteCount));
    if (picture.width == 0 || picture.height == 0 || picture.width > 0x7FFFFFFF || picture.height > 0x7FFFFFFF ||
        picture.indices.size() != std::size_t{picture.width} * picture.height)
        throw Error("A picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                    " pixels cannot be stored as a PNG");
    for (std::size_t i = 0; i < picture.indices.size(); ++i)
        if (picture.indices[i] >= plteCount)
            throw Error("Pixel (" + std::to_string(i % picture.width) + ", " + std::to_string(i / picture.width) +
                        ") has index " + std::to_string(picture.indices[i]) + ", past the " +
                        std::to_string(plteCount) + " colours of the palette");

    png_color plte[256];
    for (std::size_t i = 0; i < plteCount; ++i)
        plte[i] = {RedOf(picture.colours[i]), GreenOf(picture.colours[i]), BlueOf(picture.colours[i])};
    if (picture.alphas.size() > plteCount)
        throw Error("A PNG palette of " + std::to_string(plteCount) + " colours has no alpha for " +
                    std::to_string(picture.alphas.size()) + " entries");

    LoadLibpng();
    std::vector<std::uint8_t> out;
    Context context;
    context.output = &out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    struct Destroy {
        png_structp& png;
        png_infop& info;
        ~Destroy() { png_destroy_write_struct(&png, &info); }
    } destroy{png, info};
    if (info == nullptr) throw Error("PNG image cannot be written: out of memory");
    png_set_write_fn(png, &context, WriteOutput, FlushOutput);
    if (!WriteAll(png, info, picture, depth, plte, static_cast<int>(plteCount), picture.alphas.data(),
                  static_cast<int>(picture.alphas.size())))
        throw Error(std::string("PNG image cannot be written: ") + context.reason);
    return out;
}

}  // namespace korvane
