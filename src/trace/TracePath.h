// Path helpers of the call trace: the file name of a trace, where its stylesheet is looked for
// and how the stylesheet is referred to from the trace file. Paths are POSIX: '/' separates
// folders and a path is absolute when it starts with '/'.
#pragma once

#include <string>
#include <string_view>

namespace qv::tracepath {

// Where the extension ('.' and what follows) of the last path component starts; npos when the
// last component holds no '.'.
size_t FindExtension(std::string_view path) noexcept;
inline bool HasExtension(std::string_view path) noexcept {
    return FindExtension(path) != std::string_view::npos;
}
// The path with the extension appended when it has none.
std::string AddExtension(std::string_view path, std::string_view extension);
inline bool IsRelative(std::string_view path) noexcept {
    return path.empty() || path.front() != '/';
}
// A bare file name: no folder part at all.
inline bool IsFileSpec(std::string_view path) noexcept {
    return path.find('/') == std::string_view::npos;
}
// name below folder; an absolute name, or an empty folder, gives the name itself.
std::string Combine(std::string_view folder, std::string_view name);
// Something (file or folder) exists at the path.
bool Exists(const std::string& path) noexcept;
// The working folder; empty when it cannot be read.
std::string CurrentDirectory();
// The path made absolute against the working folder.
std::string Absolute(std::string_view path);

// The IVI root folder: $IVIROOTDIR, or /opt/ivi when that is unset or empty (the configuration
// store's root).
std::string IviRootDir();
// Where the stylesheet of that name is installed: ".xslt" is appended to a name without an
// extension; the folder is <IVI root>/Components/<company name> when it exists, else
// <IVI root>/Components/"Brenmoor Systems".
std::string StylesheetPath(std::string_view name);
// A "file://" URI for an absolute path, with every byte outside the URI's unreserved characters
// and '/' percent-encoded, so that a browser opens it and it needs no XML escaping.
std::string FileUri(std::string_view absolutePath);

} // namespace qv::tracepath
