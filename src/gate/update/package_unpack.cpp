/*
 * Recreates a tar archive held in memory below an opened folder, using libarchive to read it. Each
 * header becomes a PackageEntry and passes check_package_entry. The entry's parent folders are
 * then opened one component at a time with openat, each relative to the previous descriptor. File
 * data is streamed in 64 KiB chunks, and a single UnpackBudget is asked first for every entry and
 * every chunk, together with the free space at that moment.
 */
#include "gate/update/package_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "gate/update/os_error.hpp"
#include "gate/update/package_entry.hpp"

namespace {

// Owns one descriptor and closes it when destroyed. It can be moved but not copied, so the folder
// walk can replace the current folder and the one it left is closed.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  // The self-move check keeps the descriptor from being closed and then kept.
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) ::close(fd);
      fd = other.fd;
      other.fd = -1;
    }
    return *this;
  }
};


EntryKind kind_of(archive_entry* entry) {
  // The link name is tested before the file type, so a hard link is never taken as a regular file
  // because of its type.
  if (archive_entry_hardlink(entry) != nullptr) return EntryKind::HardLink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG: return EntryKind::File;
    case AE_IFDIR: return EntryKind::Directory;
    case AE_IFLNK: return EntryKind::Symlink;
    default: return EntryKind::Other;
  }
}

// Opens (making it when missing) the folder `name` inside `parent`, never
// through a link.
std::expected<Fd, std::string> enter(int parent, const std::string& name) {
  // EEXIST is accepted because a folder is entered again by every entry below it. If the name
  // exists as a file, O_DIRECTORY makes the open fail; if it exists as a link, O_NOFOLLOW does.
  if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(os_error(name, errno));
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.fd < 0) return std::unexpected(os_error("pasta do pacote " + name, errno));
  return fd;
}

// What the file system holding `fd` has free for this user.
std::optional<std::uint64_t> free_bytes(int fd) {
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) != 0) return std::nullopt;
  // Free blocks times the fragment size: 1000 blocks of 4096 bytes give 4096000. The result is
  // nullopt when fstatvfs fails, and admit() receives it as it is.
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

std::expected<void, std::string> write_file(archive* reader, int parent, const std::string& name, mode_t mode,
                                            UnpackBudget& budget) {
  // O_EXCL makes a second entry with the same name fail instead of overwriting the first. The file
  // starts at 0600 so it can be written; its real mode is set once the contents are in.
  Fd out(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return std::unexpected(os_error("arquivo do pacote " + name, errno));
  std::vector<char> buffer(1 << 16);
  for (;;) {
    // Reads the current entry's data. A return of 0 ends the entry, and a negative one is an
    // archive error.
    const la_ssize_t n = archive_read_data(reader, buffer.data(), buffer.size());
    if (n < 0) return std::unexpected("pacote danificado: " + std::string(archive_error_string(reader)));
    if (n == 0) break;
    // The budget is asked before a chunk is written, so a refused chunk never reaches the disk.
    if (auto refused = budget.admit(static_cast<std::uint64_t>(n), free_bytes(out.fd)))
      return std::unexpected(*refused);
    // Short writes are continued from where they stopped, and a write cut off by EINTR is retried.
    for (la_ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(os_error("gravar " + name, errno));
      }
      done += w;
    }
  }
  // The mode is applied only after the contents are written, and fsync runs before success is
  // reported.
  if (::fchmod(out.fd, mode) != 0 || ::fsync(out.fd) != 0) return std::unexpected(os_error("gravar " + name, errno));
  return {};
}

}  // namespace

std::expected<void, std::string> unpack_package(std::span<const unsigned char> bytes, const fs::path& into,
                                                UnpackLimits limits) {
  // The target folder itself may not be a link. Every later step is relative to this descriptor.
  Fd root(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.fd < 0) return std::unexpected(os_error("pasta de preparo", errno));

  // The reader is freed on every return path.
  const std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
  if (!reader) return std::unexpected(std::string("sem memoria para ler o pacote"));
  // Built-in decompressors only: libarchive runs outside programs for some others.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_xz(reader.get());
  archive_read_support_format_tar(reader.get());
  // The archive is read straight from the span, so no on-disk copy exists to be changed.
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return std::unexpected("pacote ilegivel: " + std::string(archive_error_string(reader.get())));

  UnpackBudget budget(limits);
  // This is set for any header, including one that is only the root folder, so an archive holding
  // just "./" does not count as empty.
  bool any = false;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return std::unexpected("pacote danificado: " + std::string(archive_error_string(reader.get())));
    any = true;
    if (auto refused = budget.admit_entry()) return std::unexpected(*refused);

    PackageEntry checked_entry;
    const char* path = archive_entry_pathname(entry);
    checked_entry.path = path != nullptr ? path : "";
    checked_entry.kind = kind_of(entry);
    const char* target = checked_entry.kind == EntryKind::HardLink ? archive_entry_hardlink(entry)
                                                                   : archive_entry_symlink(entry);
    checked_entry.link_target = target != nullptr ? target : "";
    checked_entry.sparse = archive_entry_sparse_count(entry) > 0;
    const auto parts = check_package_entry(checked_entry);
    if (!parts) return std::unexpected(parts.error());
    if (parts->empty()) continue;  // the package's own root folder

    // Walk down to the entry's folder, one component at a time.
    Fd folder(::dup(root.fd));
    // Enters every component except the last. For {"a","b","f"} it enters a and then b; for {"f"}
    // it enters nothing and writes into the copy of the root. The dup keeps root open while folder
    // is replaced.
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
      auto next = enter(folder.fd, (*parts)[i]);
      if (!next) return std::unexpected(next.error());
      folder = std::move(*next);
    }
    const std::string& name = parts->back();
    // Masking with 0755 drops set-id, sticky and group/other write bits: 04775 becomes 0755.
    // Folders ignore this value, since enter() makes them with 0755.
    const auto mode = static_cast<mode_t>(archive_entry_perm(entry) & 0755);
    switch (checked_entry.kind) {
      case EntryKind::Directory: {
        auto made = enter(folder.fd, name);
        if (!made) return std::unexpected(made.error());
        break;
      }
      case EntryKind::File: {
        // Adding 0600 keeps a file readable and writable by its owner: 0444 becomes 0644.
        const auto written = write_file(reader.get(), folder.fd, name, mode | 0600, budget);
        if (!written) return written;
        break;
      }
      case EntryKind::Symlink:
        // This fails with EEXIST when the name already exists, so a link never replaces an earlier
        // entry.
        if (::symlinkat(checked_entry.link_target.c_str(), folder.fd, name.c_str()) != 0)
          return std::unexpected(os_error("link do pacote " + name, errno));
        break;
      default:
        return std::unexpected("tipo de entrada recusado no pacote: " + checked_entry.path);
    }
  }
  // An archive that ends before any header is refused.
  if (!any) return std::unexpected(std::string("pacote vazio"));
  return {};
}
