#pragma once
// Saving the log pane to a text file.

#include <string>
#include <vector>

namespace tvk {

// The file's content: every line followed by "\r\n", byte for byte as given.
std::string log_file_bytes(const std::vector<std::string>& lines);

// Writes every line followed by "\r\n", byte for byte as given, replacing
// any earlier content of the file. The file is replaced atomically (see
// atomic_file.h), so a file that cannot be written keeps its old content.
// Returns an empty text on success, else the system's error text, for
// example "Cannot create file /x/y.txt: Permission denied".
std::string save_log_lines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace tvk
