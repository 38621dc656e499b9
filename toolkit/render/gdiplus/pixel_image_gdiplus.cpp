// PNG reading and writing for PixelImage through GDI+ (the Windows counterpart of the cairo
// one in render/cairo/pixel_image_cairo.cpp).

#include <cstring>
#include <memory>

#include "toolkit/base/pixel_image.h"
#include "toolkit/render/gdiplus/gdiplus_session.h"
// Last: the macros of the Windows and GDI+ headers must not reach the toolkit's own.
#include "toolkit/render/gdiplus/gdiplus_headers.h"

namespace toolkit {
namespace {

bool PngEncoder(CLSID& clsid) {
    UINT count = 0, bytes = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
    std::unique_ptr<char[]> buffer(new char[bytes]);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.get());
    if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (codecs[i].MimeType && std::wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

// Premultiplying and its inverse in the rounding cairo uses, so that a frame written and read
// back gives the same pixels on both systems.
uint32_t Premultiply(uint32_t argb) {
    const uint32_t a = argb >> 24;
    auto channel = [a](uint32_t c) {
        const uint32_t t = c * a + 0x80;
        return (t + (t >> 8)) >> 8;
    };
    return (a << 24) | (channel((argb >> 16) & 0xFF) << 16) | (channel((argb >> 8) & 0xFF) << 8) |
           channel(argb & 0xFF);
}

uint32_t Unpremultiply(uint32_t pargb) {
    const uint32_t a = pargb >> 24;
    if (a == 0) return 0;
    auto channel = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (channel((pargb >> 16) & 0xFF) << 16) | (channel((pargb >> 8) & 0xFF) << 8) |
           channel(pargb & 0xFF);
}

// Pixels of a bitmap GDI+ read, as straight ARGB from GDI+ and premultiplied here, into `out`
// (width x height of them, the bitmap's size).
bool CopyBitmap(Gdiplus::Bitmap& bitmap, uint32_t* out, int width, int height) {
    if (bitmap.GetLastStatus() != Gdiplus::Ok || width <= 0 || height <= 0 ||
        static_cast<int>(bitmap.GetWidth()) != width ||
        static_cast<int>(bitmap.GetHeight()) != height)
        return false;
    Gdiplus::BitmapData data{};
    data.Width = width;
    data.Height = height;
    data.Stride = width * 4;
    data.PixelFormat = PixelFormat32bppARGB;
    data.Scan0 = out;
    Gdiplus::Rect all(0, 0, width, height);
    // The caller's buffer receives the converted pixels directly.
    if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                        PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return false;
    bitmap.UnlockBits(&data);
    for (uint32_t* p = out; p != out + static_cast<size_t>(width) * height; ++p)
        *p = Premultiply(*p);
    return true;
}

std::optional<PixelImage> FromBitmap(Gdiplus::Bitmap& bitmap) {
    if (bitmap.GetLastStatus() != Gdiplus::Ok) return std::nullopt;
    PixelImage image;
    image.width = static_cast<int>(bitmap.GetWidth());
    image.height = static_cast<int>(bitmap.GetHeight());
    if (image.width <= 0 || image.height <= 0) return std::nullopt;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    if (!CopyBitmap(bitmap, image.pixels.data(), image.width, image.height)) return std::nullopt;
    return image;
}

bool IsPng(const std::string& bytes) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

// A memory stream over the bytes of a PNG; null for bytes that are none.
IStream* PngStream(const std::string& bytes) {
    // GDI+ reads many formats; these readers promise PNG only.
    if (!IsPng(bytes) || bytes.size() > 0x7FFFFFFF || !win::EnsureGdiplus()) return nullptr;
    return SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<UINT>(bytes.size()));
}

}  // namespace

bool PixelImage::SavePng(const std::string& path) const {
    if (width <= 0 || height <= 0 || !win::EnsureGdiplus()) return false;
    CLSID png;
    if (!PngEncoder(png)) return false;
    std::vector<uint32_t> copy(pixels.size());
    std::transform(pixels.begin(), pixels.end(), copy.begin(), Unpremultiply);
    Gdiplus::Bitmap bitmap(width, height, width * 4, PixelFormat32bppARGB,
                           reinterpret_cast<BYTE*>(copy.data()));
    if (bitmap.GetLastStatus() != Gdiplus::Ok) return false;
    std::wstring wide = win::WidePath(path);
    return bitmap.Save(wide.c_str(), &png, nullptr) == Gdiplus::Ok;
}

std::optional<PixelImage> PixelImage::LoadPng(const std::string& path) {
    if (!win::EnsureGdiplus()) return std::nullopt;
    std::wstring wide = win::WidePath(path);
    // Read through a copy in memory: GDI+ keeps a file it opened locked while the bitmap lives.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (1ll << 30)) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
            read != bytes.size())
            bytes.clear();
    }
    CloseHandle(file);
    return DecodePng(bytes);
}

std::optional<PixelImage> PixelImage::DecodePng(const std::string& bytes) {
    IStream* stream = PngStream(bytes);
    if (!stream) return std::nullopt;
    std::optional<PixelImage> image;
    {
        Gdiplus::Bitmap bitmap(stream);
        image = FromBitmap(bitmap);
    }
    stream->Release();
    return image;
}

bool PixelImage::DecodePngInto(const std::string& bytes, PixelImage& into, int top, int rows) {
    if (top < 0 || rows <= 0 || into.width <= 0 || rows > into.height - top ||
        into.pixels.size() != static_cast<size_t>(into.width) * into.height)
        return false;
    IStream* stream = PngStream(bytes);
    if (!stream) return false;
    bool ok = false;
    {
        Gdiplus::Bitmap bitmap(stream);
        ok = CopyBitmap(bitmap, into.pixels.data() + static_cast<size_t>(top) * into.width,
                        into.width, rows);
    }
    stream->Release();
    return ok;
}

}  // namespace toolkit
