/*
 * Fills a PreviewState for the preview pane from a file path. The text reader takes a bounded head
 * of the file, decodes it from the offset Utf8TextStart gives, and splits it into display lines.
 * The image reader reads the whole file within a size limit, then either has the device render an
 * SVG or decodes a raster picture to fit. Each reader sets its kind flag and ready first, and
 * clears ready with a translated message only when the file cannot be opened.
 */
#include "view/PreviewReaders.h"

#include "config/Language.h"
#include "duic/render/BoundedImageDecoder.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/PreviewFiles.h"
#include "platform/Utf.h"

namespace {

// Only the text after the last dot is compared, lowercased in ASCII, so "A.SVG" matches but
// "a.svg.txt" does not.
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
    // A start offset at or past the end gives empty text, which the splitter turns into one empty
    // line.
    if (first >= bytes.size()) return {};
    const std::string_view text = bytes.substr(first);
    return Utf8ToWide(cut ? duic::TrimCutUtf8(text) : text);
}

std::vector<std::u16string> SplitPreviewLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    std::u16string line;
    for (char16_t c : text) {
        // Dropping CR makes CRLF text give the same lines as LF text.
        if (c == u'\r') continue;
        if (c == u'\n') {
            lines.push_back(std::move(line));
            line.clear();
            // Reading stops once the limit is reached, so at most kTextPreviewLines lines are
            // returned.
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
    // A last line without a newline is kept, while text ending in "\n" adds no empty line after
    // it.
    if (!line.empty() && lines.size() < kTextPreviewLines) lines.push_back(std::move(line));
    if (lines.empty()) lines.emplace_back();
    return lines;
}

void PreviewTextFile(const std::string& path, PreviewState& out) {
    out.isText = true;
    out.ready = true;
    const std::optional<duic::FileHead> head = duic::ReadFileHead(path, kTextPreviewBytes);
    // ready is set to true before the read, so this is its only path back to false.
    if (!head) {
        out.ready = false;
        out.message = Tr("preview_cannot_open_file");
        return;
    }
    const std::string& bytes = head->bytes;
    out.lines = SplitPreviewLines(DecodeTextBytes(bytes, duic::Utf8TextStart(bytes), head->Cut()));
}

void PreviewImageFile(duic::IRenderDevice* device, const std::string& path, int32_t maxWidth,
                      int32_t maxHeight, PreviewState& out) {
    out.isImage = true;
    out.ready = true;
    bool opened = false;
    const std::optional<std::string> file = duic::ReadSmallFile(path, kImagePreviewMaxBytes, &opened);
    if (!opened) {
        out.ready = false;
        out.message = Tr("preview_cannot_open_image");
        return;
    }
    // An empty or over-limit file, or no device, leaves ready true with no bitmap.
    if (!file || file->empty() || !device) return;
    const std::string& bytes = *file;
    if (IsSvg(path)) {
        // The SVG is rendered to a fixed height, and the width is derived from that; the size
        // label shows the rendered bitmap's size.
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
    // The size comes from the decoder, not from the bitmap, which may be smaller.
    out.imageWidth = image.width;
    out.imageHeight = image.height;
}
