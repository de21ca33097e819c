#include "view/PreviewReaders.h"

#include "config/Language.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/BoundedImageDecoder.h"
#include "duic/widgets/PreviewFiles.h"
#include "platform/UniqueFd.h"
#include "platform/Utf.h"

#include <cerrno>
#include <unistd.h>

namespace {

// Reads until the end or until `limit` bytes are held, in chunks; false on a read error.
bool ReadChunks(int fd, size_t limit, size_t chunk, std::string& out, bool& cut) {
    out.clear();
    cut = false;
    while (out.size() < limit) {
        const size_t at = out.size();
        out.resize(at + chunk);
        const ssize_t n = ::read(fd, out.data() + at, chunk);
        if (n < 0) {
            out.resize(at);
            if (errno == EINTR) continue;
            return false;
        }
        out.resize(at + size_t(n));
        if (n == 0) return true;
    }
    // Something may follow; only then is a sequence at the end known to be incomplete.
    cut = true;
    return true;
}

// Length of an incomplete UTF-8 sequence at the very end, 0 when the end is whole.
size_t IncompleteTail(std::string_view s) {
    const size_t n = s.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = uint8_t(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;
        size_t need = 1;
        if ((c & 0xE0) == 0xC0)
            need = 2;
        else if ((c & 0xF0) == 0xE0)
            need = 3;
        else if ((c & 0xF8) == 0xF0)
            need = 4;
        return need > back ? back : 0;
    }
    return 0;
}

bool IsSvg(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return ext == ".svg";
}

} // namespace

std::u16string DecodeTextBytes(std::string_view bytes, size_t first, bool cut) {
    if (first >= bytes.size()) return {};
    std::string_view text = bytes.substr(first);
    if (cut) text.remove_suffix(IncompleteTail(text));
    return Utf8ToWide(text);
}

std::vector<std::u16string> SplitPreviewLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    std::u16string line;
    for (char16_t c : text) {
        if (c == u'\r') continue;
        if (c == u'\n') {
            lines.push_back(std::move(line));
            line.clear();
            if (lines.size() >= kTextPreviewLines) return lines;
            continue;
        }
        if (c == u'\t')
            line += u"    ";
        else if (c < 0x20 || c == 0x7F)
            line += u'\uFFFD'; // binary bytes in a text file; the text renderer takes no controls
        else
            line += c;
    }
    if (!line.empty() && lines.size() < kTextPreviewLines) lines.push_back(std::move(line));
    if (lines.empty()) lines.emplace_back();
    return lines;
}

void PreviewTextFile(const std::string& path, PreviewState& out) {
    out.isText = true;
    out.ready = true;
    platform::UniqueFd fd(duic::OpenRegularFile(path, nullptr));
    std::string bytes;
    bool cut = false;
    if (!fd || !ReadChunks(fd.get(), kTextPreviewBytes, kTextPreviewChunk, bytes, cut)) {
        out.ready = false;
        out.message = Tr("preview_cannot_open_file");
        return;
    }
    const size_t first = bytes.size() > 2 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    out.lines = SplitPreviewLines(DecodeTextBytes(bytes, first, cut));
}

void PreviewImageFile(duic::IRenderDevice* device, const std::string& path, int32_t maxWidth,
                      int32_t maxHeight, PreviewState& out) {
    out.isImage = true;
    out.ready = true;
    uint64_t size = 0;
    platform::UniqueFd fd(duic::OpenRegularFile(path, &size));
    if (!fd) {
        out.ready = false;
        out.message = Tr("preview_cannot_open_image");
        return;
    }
    if (size == 0 || size > kImagePreviewMaxBytes) return;
    std::string bytes;
    if (!duic::ReadHead(fd.get(), size_t(size), bytes) || bytes.empty() || !device) return;
    if (IsSvg(path)) {
        out.bitmap = device->RenderSvg(bytes.data(), bytes.size(), 0, kSvgPreviewHeight,
                                       duic::Color::Rgb(0, 0, 0), false);
        if (out.bitmap) {
            out.imageWidth = out.bitmap->Width();
            out.imageHeight = out.bitmap->Height();
        }
        return;
    }
    duic::BoundedImage image = duic::DecodeImageToFit(*device, bytes, maxWidth, maxHeight);
    // The size label needs a picture to sit on.
    if (!image.bitmap) return;
    out.bitmap = std::move(image.bitmap);
    out.imageWidth = image.width;
    out.imageHeight = image.height;
}
