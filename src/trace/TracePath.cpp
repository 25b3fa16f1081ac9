/*
 * Builds the POSIX paths that the call trace uses, working on string views and doing no
 * normalisation. The helpers find and add extensions, join a name under a folder, test whether a
 * path exists, and read the working folder and the IVI root. StylesheetPath chains them:
 * AddExtension names the file, Combine nests it under the root's Components folder, and Exists
 * chooses which of two folders there is used. FileUri then turns an absolute path into a
 * percent-encoded URI.
 */
#include "trace/TracePath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/ivicfg.h"
#include "resources/VersionInfo.h"

namespace qv::tracepath {

size_t FindExtension(std::string_view path) noexcept {
    // Only a '.' at or after the start of the last component counts, so "a.b/c" gives npos and
    // "a/b.c" gives 3; a leading dot, as in "x/.rc", counts as an extension.
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    return dot != std::string_view::npos && dot >= start ? dot : std::string_view::npos;
}

std::string AddExtension(std::string_view path, std::string_view extension) {
    std::string result(path);
    if (!HasExtension(path))
        result += extension;
    return result;
}

std::string Combine(std::string_view folder, std::string_view name) {
    // The empty-folder test also keeps result.back() below from reading an empty string.
    if (folder.empty() || !IsRelative(name))
        return std::string(name);
    std::string result(folder);
    if (result.back() != '/')
        result += '/';
    result += name;
    return result;
}

bool Exists(const std::string& path) noexcept {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string CurrentDirectory() {
    std::vector<char> buffer(256);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return std::string(buffer.data());
        // ERANGE means the buffer is too short, so it is doubled from 256 bytes; at 1 MiB, or on
        // any other error, the folder counts as unreadable.
        if (errno != ERANGE || buffer.size() >= (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string Absolute(std::string_view path) {
    // When the working folder cannot be read, Combine gets an empty folder and the path comes back
    // still relative.
    return IsRelative(path) ? Combine(CurrentDirectory(), path) : std::string(path);
}

std::string IviRootDir() {
    const char* root = std::getenv(kIviRootDirVariable);
    return root && *root ? std::string(root) : std::string(kIviRootDirDefault);
}

std::string StylesheetPath(std::string_view name) {
    const std::string file = AddExtension(name, ".xslt");
    const std::string components = Combine(IviRootDir(), "Components");
    std::string folder = Combine(components, kCompanyName);
    // The second folder is used without checking that it exists.
    if (!Exists(folder))
        folder = Combine(components, "Brenmoor Systems");
    return Combine(folder, file);
}

std::string FileUri(std::string_view absolutePath) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    uri.reserve(uri.size() + absolutePath.size());
    for (const char ch : absolutePath) {
        const auto c = static_cast<unsigned char>(ch);
        // Every other byte, including each byte of multi-byte UTF-8, is encoded on its own: a
        // space becomes %20, and é (C3 A9) becomes %C3%A9.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            uri += ch;
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        }
    }
    return uri;
}

} // namespace qv::tracepath
