#pragma once
// Update packages for tests: a minisign key pair with its files, signature
// files in both of the format's forms, and tar.gz archives built in memory.

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

inline std::string test_base64(const std::string& bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return text;
}

struct MinisignTestKey {
  std::array<unsigned char, 32> pk{};
  std::array<unsigned char, 64> sk{};
  std::string key_id = std::string("\x01\x02\x03\x04\x05\x06\x07\xf8", 8);

  explicit MinisignTestKey(unsigned char seed_byte = 9) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    std::array<unsigned char, 32> seed{};
    seed.fill(seed_byte);
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
  }

  // The configuration's form: Base64 of the public key file's text.
  std::string config_key() const {
    const std::string file = "untrusted comment: minisign public key F807060504030201\n" +
                             test_base64("Ed" + key_id + std::string(reinterpret_cast<const char*>(pk.data()), 32)) + "\n";
    return test_base64(file);
  }

  std::string sign_raw(const std::string& message) const {
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk.data());
    return std::string(reinterpret_cast<const char*>(sig), 64);
  }

  // A signature file for `data` with the trusted comment; prehashed ("ED")
  // as minisign signs by default, or over the data itself ("Ed").
  std::string signature_file(const std::string& data, const std::string& trusted, bool prehashed = true) const {
    std::string signed_data = data;
    if (prehashed) {
      unsigned char hash[64];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      signed_data.assign(reinterpret_cast<const char*>(hash), 64);
    }
    const std::string sig = sign_raw(signed_data);
    const std::string global = sign_raw(sig + trusted);
    return "untrusted comment: signature from minisign secret key\n" + test_base64((prehashed ? "ED" : "Ed") + key_id + sig) +
           "\ntrusted comment: " + trusted + "\n" + test_base64(global) + "\n";
  }
};

struct TarEntry {
  std::string path;
  char kind = 'f';  // 'f' file, 's' sparse file, 'd' folder, 'l' symbolic link, 'h' hard link, 'c' character device
  std::string content;  // a file's bytes (a sparse file's first bytes), a link's target
  int mode = 0644;
  std::int64_t sparse_size = 0;  // a sparse file's size: its content, then a hole
};

// A gzip-compressed tar archive of the entries, in order.
inline std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::vector<char> buffer(1 << 22);
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_memory(a, buffer.data(), buffer.size(), &used) != ARCHIVE_OK) throw std::runtime_error("archive");
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.kind) {
      case 'd': archive_entry_set_filetype(entry, AE_IFDIR); break;
      case 'l':
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case 'h':
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case 'c': archive_entry_set_filetype(entry, AE_IFCHR); break;
      case 's':
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, e.sparse_size);
        archive_entry_sparse_add_entry(entry, 0, static_cast<la_int64_t>(e.content.size()));
        break;
      default:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_write_header(a, entry);
    if (e.kind == 'f' || e.kind == 's') archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

inline std::vector<unsigned char> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }
