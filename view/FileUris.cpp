/*
 * Turns paths into file URIs built from their file-name bytes, and builds the three clipboard
 * forms of a copied file list.
 */
#include "view/FileUris.h"

#include "platform/PathCodec.h"
#include "platform/Utf.h"

#include <glib.h>

std::string FileUri(std::u16string_view path) {
    const std::string bytes = platform::WideToPath(path);
    // Relative paths and paths with an embedded NUL give an empty string, since g_filename_to_uri
    // needs an absolute C-string path.
    if (bytes.empty() || bytes[0] != '/' || bytes.find('\0') != std::string::npos) return {};
    gchar* uri = g_filename_to_uri(bytes.c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::string out(uri);
    g_free(uri);
    return out;
}

duic::ClipboardFileList MakeClipboardFileList(std::span<const std::u16string> paths) {
    duic::ClipboardFileList list;
    list.gnomeCopiedFiles = "copy";
    for (const std::u16string& path : paths) {
        const std::string uri = FileUri(path);
        // A path without a URI is left out of all three forms, so they stay in step.
        if (uri.empty()) continue;
        list.gnomeCopiedFiles += '\n';
        list.gnomeCopiedFiles += uri;
        list.uriList += uri;
        list.uriList += "\r\n";
        if (!list.text.empty()) list.text += '\n';
        list.text += WideToUtf8(path);
    }
    return list;
}
