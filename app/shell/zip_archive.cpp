/*
 * Builds a deflated zip archive in memory with libzip and returns its bytes, which
 * save_zip_archive passes to write_file_atomically. zip_archive_bytes checks the entry names
 * first, then opens an archive on an empty in-memory buffer source, adds one buffer source per
 * entry, and closes the archive so libzip writes into that source. read_source then copies the
 * finished bytes out. ZipError owns libzip's error record and Source releases our reference to the
 * buffer source on every return path.
 */
#include "app/shell/zip_archive.h"

#include <zip.h>

#include <memory>
#include <set>

#include "app/shell/atomic_file.h"

namespace tvk {

namespace {

struct ZipError {
  zip_error_t error;
  ZipError() { zip_error_init(&error); }
  ~ZipError() { zip_error_fini(&error); }
  ZipError(const ZipError&) = delete;
  ZipError& operator=(const ZipError&) = delete;
  std::string text() { return zip_error_strerror(&error); }
};

struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

// The whole content of an in-memory source the archive was written to.
bool read_source(zip_source_t* source, std::string& bytes, std::string& error) {
  if (zip_source_open(source) < 0) {
    error = zip_error_strerror(zip_source_error(source));
    return false;
  }
  // The size comes from seeking to the end and asking for the position, then seeking back to 0
  // before the single read.
  bool ok = zip_source_seek(source, 0, SEEK_END) == 0;
  const zip_int64_t size = ok ? zip_source_tell(source) : -1;
  ok = size >= 0 && zip_source_seek(source, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size));
    ok = zip_source_read(source, bytes.data(), static_cast<zip_uint64_t>(size)) == size;
  }
  if (!ok) error = zip_error_strerror(zip_source_error(source));
  zip_source_close(source);
  return ok;
}

}  // namespace

bool zip_archive_bytes(const std::vector<ArchiveEntry>& entries, std::string& archive, std::string& error) {
  archive.clear();
  error.clear();
  if (entries.empty()) {
    error = "An archive needs at least one file";
    return false;
  }
  std::set<std::string> names;
  for (const ArchiveEntry& e : entries) {
    // Names are checked before any libzip object exists, so these early returns have nothing to
    // release.
    if (e.name.empty() || !names.insert(e.name).second) {
      error = "Archive entry name empty or repeated: '" + e.name + "'";
      return false;
    }
  }

  ZipError failure;
  Source memory(zip_source_buffer_create(nullptr, 0, 0, &failure.error));
  if (!memory) {
    error = failure.text();
    return false;
  }
  // The archive writes into `memory` and frees its reference when closed;
  // ours keeps the bytes readable afterwards.
  zip_source_keep(memory.get());
  zip_t* zip = zip_open_from_source(memory.get(), ZIP_TRUNCATE, &failure.error);
  if (!zip) {
    zip_source_free(memory.get());  // the reference the archive did not take
    error = failure.text();
    return false;
  }
  for (const ArchiveEntry& e : entries) {
    // The entries outlive the archive, so libzip reads their bytes in place.
    zip_source_t* content = zip_source_buffer(zip, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t index =
        content ? zip_file_add(zip, e.name.c_str(), content, ZIP_FL_ENC_UTF_8) : zip_int64_t{-1};
    if (index < 0 || zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) < 0) {
      // Once zip_file_add succeeds the archive owns the entry source, so it is freed here only
      // when adding failed.
      if (content && index < 0) zip_source_free(content);
      error = std::string(zip_strerror(zip)) + ": " + e.name;
      zip_discard(zip);
      return false;
    }
  }
  if (zip_close(zip) < 0) {
    error = zip_strerror(zip);
    // A failed zip_close leaves the archive open, so it still has to be discarded.
    zip_discard(zip);
    return false;
  }
  // After this returns, `memory` drops the reference kept before opening, freeing the buffer
  // source.
  return read_source(memory.get(), archive, error);
}

std::string save_zip_archive(const std::string& path, const std::vector<ArchiveEntry>& entries) {
  std::string archive, error;
  if (!zip_archive_bytes(entries, archive, error)) return error;
  return write_file_atomically(path, archive);
}

}  // namespace tvk
