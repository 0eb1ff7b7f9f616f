// Update packages on disk: what an archive may hold, unpacking exactly the
// verified bytes, and the atomic swap of the installation with the new
// program started before the old one is removed.

#include <sys/stat.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "gate/update/package_entry.hpp"
#include "gate/update/handover_record.hpp"
#include "gate/update/package_install.hpp"
#include "gate/update/staging_folder.hpp"
#include "platform/process.hpp"
#include "gate/update/package_unpack.hpp"
#include "support/temp_dir.hpp"
#include "staging_watch.hpp"
#include "update_fixtures.hpp"

namespace {

// A root folder entry, the program, a helper with mode 04755 (set-user-id), an uninstall script, a
// resources folder, index.html with mode 0666, renderer as a link to ".", which is resources
// itself, and app.js, whose folder resources/lib has no entry of its own. Entries given no mode
// get TarEntry's 0644.
std::vector<TarEntry> good_layout(const std::string& version) {
  return {{"./", 'd', "", 0755},
          {"./skarvel", 'f', "program " + version, 0755},
          {"./zor-helper", 'f', "helper", 04755},
          {"./uninstall", 'f', "#!/bin/sh\n", 0755},
          {"./resources/", 'd', "", 0755},
          {"./resources/index.html", 'f', "<html>" + version, 0666},
          {"./resources/renderer", 'l', "."},
          {"./resources/lib/app.js", 'f', "js"}};
}

// lstat reports a link's own mode, not its target's. The mask keeps the permission and set-id bits
// and drops the file type. If lstat fails, the zeroed stat gives 0.
int mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return static_cast<int>(st.st_mode & 07777);
}

// Every name below `dir`, to show nothing else was touched.
std::string listing(const fs::path& dir) {
  // Paths relative to dir, sorted and each ending in a newline, so two listings compare as plain
  // strings. A missing dir gives an empty string, and links to folders are listed but not entered.
  std::string out;
  std::vector<std::string> names;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  for (const auto& n : names) out += n + "\n";
  return out;
}

}  // namespace

TEST(UpdatePackage, EntriesThatCouldLeaveThePackageAreRefused) {
  struct Case {
    PackageEntry entry;
    bool ok;
  };
  // Allowed entries: a leading "./", nested paths, "./" as a folder, and links whose target stays
  // inside ("." and "sub/file"). "a/.." is refused even though it ends at the root, so a ".."
  // component is refused wherever it leads. Hard links, devices, an empty path and "./" as a file
  // are refused too.
  const Case cases[] = {
      {{"./skarvel", EntryKind::File, ""}, true},
      {{"resources/lib/x.js", EntryKind::File, ""}, true},
      {{"./", EntryKind::Directory, ""}, true},
      {{"resources/renderer", EntryKind::Symlink, "."}, true},
      {{"resources/lib/up", EntryKind::Symlink, "sub/file"}, true},
      {{"/etc/passwd", EntryKind::File, ""}, false},
      {{"../outside", EntryKind::File, ""}, false},
      {{"a/../../outside", EntryKind::File, ""}, false},
      {{"a/..", EntryKind::Directory, ""}, false},
      {{"link", EntryKind::Symlink, "/etc"}, false},
      {{"link", EntryKind::Symlink, "../x"}, false},
      {{"a/link", EntryKind::Symlink, "b/../../x"}, false},
      {{"link", EntryKind::Symlink, ""}, false},
      {{"hard", EntryKind::HardLink, "skarvel"}, false},
      {{"dev", EntryKind::Other, ""}, false},
      {{"", EntryKind::File, ""}, false},
      {{"./", EntryKind::File, ""}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_package_entry(c.entry).has_value(), c.ok) << c.entry.path << " -> " << c.entry.link_target;
  // On success the path comes back as its components: the leading "./", the empty part between
  // "//" and the inner "." are all dropped.
  EXPECT_EQ(*check_package_entry({"./a//b/./c", EntryKind::File, ""}), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(UpdatePackage, UnpacksFilesFoldersAndInnerLinksWithSafeModes) {
  TempDir dir;
  // Built from the same layout a real package would have.
  const auto archive = make_tar_gz(good_layout("2.7.1"));
  ASSERT_TRUE(unpack_package(bytes_of(archive), dir.path())) << "unpack";
  EXPECT_EQ(slurp(dir / "skarvel"), "program 2.7.1");
  // Read through the renderer link, which points at resources, so the link must have been created
  // as a link.
  EXPECT_EQ(slurp(dir / "resources/renderer/index.html"), "<html>2.7.1");
  EXPECT_EQ(slurp(dir / "resources/lib/app.js"), "js");  // its folder made on the way
  EXPECT_EQ(mode_of(dir / "skarvel"), 0755);
  EXPECT_EQ(mode_of(dir / "zor-helper"), 0755);  // no set-id bit
  EXPECT_EQ(mode_of(dir / "resources/index.html"), 0644);  // no group or other write
}

// Each archive is unpacked into a fresh into folder. The listing covers the whole temp folder, so
// a name containing "escaped" written beside into is caught as well.
TEST(UpdatePackage, HostileOrDamagedArchivesWriteNothingOutside) {
  TempDir dir;
  const fs::path into = dir / "into";
  const auto truncated = make_tar_gz(good_layout("x"));
  // "write through an inner link" refuses a file under "in" even though in points at d inside the
  // package. A name given twice is refused, and so is the first half of a valid archive.
  const std::pair<const char*, std::string> cases[] = {
      {"climbing path", make_tar_gz({{"skarvel", 'f', "x"}, {"../escaped", 'f', "x"}})},
      {"absolute path", make_tar_gz({{"/tmp/escaped", 'f', "x"}})},
      {"link out", make_tar_gz({{"out", 'l', "/"}, {"out/escaped", 'f', "x"}})},
      {"write through an inner link", make_tar_gz({{"d", 'd', ""}, {"in", 'l', "d"}, {"in/file", 'f', "x"}})},
      {"file twice", make_tar_gz({{"a", 'f', "x"}, {"a", 'f', "y"}})},
      {"hard link", make_tar_gz({{"a", 'f', "x"}, {"b", 'h', "a"}})},
      {"device", make_tar_gz({{"dev", 'c', ""}})},
      {"truncated", truncated.substr(0, truncated.size() / 2)},
      {"not an archive", std::string(500, 'z')},
      {"empty", ""},
  };
  for (const auto& [what, bytes] : cases) {
    fs::remove_all(into);
    fs::create_directory(into);
    EXPECT_FALSE(unpack_package(bytes_of(bytes), into)) << what;
    EXPECT_EQ(listing(dir.path()).find("escaped"), std::string::npos) << what;
  }
  // The absolute-path case would have written here, outside the temp folder.
  EXPECT_FALSE(fs::exists("/tmp/escaped"));
}

// The limits are, in order: a byte cap, a second value that gives "pouco espaco livre" when set to
// UINT64_MAX, and an entry bound. Cases given only two values leave the bound at its default.
TEST(UpdatePackage, UnpackingStopsAtTheCapOrALowDiskAndRefusesSparseFiles) {
  TempDir dir;
  const fs::path into = dir / "into";
  const std::uint64_t cap = 64 * 1024;
  const std::string zeros(cap, '\0');
  const struct {
    const char* what;
    std::string archive;
    UnpackLimits limits;
    const char* error;  // nothing: unpacks
  } cases[] = {
      {"exactly the cap and the entry bound",
       make_tar_gz({{"a", 'f', zeros.substr(0, cap / 2)}, {"b", 'f', zeros.substr(cap / 2)}}), {cap, 0, 2}, nullptr},
      {"one entry past the bound", make_tar_gz({{"a", 'f', ""}, {"b", 'f', ""}, {"c", 'f', ""}}), {cap, 0, 2},
       "mais de 2 entradas"},
      {"empty folders past the bound", make_tar_gz({{"d", 'd', ""}, {"d/e", 'd', ""}, {"d/e/f", 'd', ""}}),
       {cap, 0, 2}, "mais de 2 entradas"},
      {"one file past the cap", make_tar_gz({{"a", 'f', zeros + "x"}}), {cap, 0}, "se expande a mais de"},
      {"files adding up past the cap",
       make_tar_gz({{"a", 'f', zeros.substr(0, cap / 2)}, {"b", 'f', zeros.substr(cap / 2)}, {"c", 'f', "x"}}),
       {cap, 0}, "se expande a mais de"},
      {"disk running low", make_tar_gz({{"a", 'f', "x"}}), {cap, UINT64_MAX}, "pouco espaco livre"},
      {"sparse file of 8 GiB", make_tar_gz({{"big", 's', "data", 0644, std::int64_t{8} << 30}}), {cap, 0}, "esparso"},
      {"small sparse file", make_tar_gz({{"small", 's', "data", 0644, 4096}}), {cap, 0}, "esparso"},
  };
  for (const auto& c : cases) {
    fs::remove_all(into);
    fs::create_directory(into);
    const auto unpacked = unpack_package(bytes_of(c.archive), into, c.limits);
    if (!c.error) {
      ASSERT_TRUE(unpacked) << c.what << ": " << unpacked.error();
      // Both files arrived whole, adding up to exactly the cap.
      EXPECT_EQ(fs::file_size(into / "a") + fs::file_size(into / "b"), cap) << c.what;
      continue;
    }
    EXPECT_FALSE(unpacked) << c.what;
    // EXPECT_FALSE does not stop the test, so error() is read only on a failed result.
    if (!unpacked) {
      EXPECT_NE(unpacked.error().find(c.error), std::string::npos) << c.what << ": " << unpacked.error();
    }
    // Nothing past the cap reached the disk.
    std::uintmax_t written = 0;
    for (const auto& e : fs::recursive_directory_iterator(into))
      if (e.is_regular_file()) written += e.file_size();
    EXPECT_LE(written, cap) << c.what;
  }
}

class UpdateInstall : public ::testing::Test {
 protected:
  // The installation holds 2.7.0 with its program, uninstall and resources, mode 0755. Staging is
  // preferred under a home-like folder, and the new program is to receive the given arguments.
  void SetUp() override {
    install_ = dir_ / "prefix/lib/skarvel";
    fs::create_directories(install_ / "resources");
    spit(install_ / "skarvel", "program 2.7.0");
    spit(install_ / "uninstall", "#!/bin/sh\n");
    spit(install_ / "resources/index.html", "<html>2.7.0");
    ::chmod(install_.c_str(), 0755);
    target_.program_dir = install_;
    target_.preferred_staging = dir_ / "home/.local/share/app/atualizacao";
    target_.arguments = {"--de", "42"};
    before_ = listing(dir_.path());
  }
  // The start check: what it saw, and its answer.
  StartCheck recording_check(std::expected<void, std::string> result) {
    return [this, result](const fs::path& program) {
      checked_ = program;
      checked_content_ = slurp(program);
      installed_at_check_ = slurp(install_ / "skarvel");
      return result;
    };
  }
  // Returns a StartProgram that records what the record, folder identity and staging folder look
  // like when the new program is started, then answers with result.
  StartProgram recording_start(std::expected<void, std::string> result) {
    return [this, result](const fs::path& program, const std::vector<std::string>& args, const HandoverStart& site) {
      // The record is there before the new program runs, naming the new folder.
      record_at_start_ = parse_handover_record(slurp(site.folder / staging_record));
      // The identity of the folder holding the started program, which the record must name.
      identity_at_start_ = folder_identity(program.parent_path());
      // With break_record_, the record file is replaced by a folder, so rewriting it with the pid
      // must fail.
      if (break_record_) {
        fs::remove(site.folder / staging_record);
        fs::create_directory(site.folder / staging_record);
      }
      // Accepted only if the installer gave a callback and it reported the record written for this
      // test's own pid.
      record_accepted_ = site.record_started && site.record_started(::getpid());
      if (!break_record_) record_after_start_ = parse_handover_record(slurp(site.folder / staging_record));
      // Plays the part of the new program: it writes the confirmation mark, then watches what is
      // removed from the folder from then on.
      if (plays_new_program_) {
        // As the new program does once set up, watched from then on.
        spit(site.folder / staging_confirmed, "");
        watch_.emplace(site.folder);
      }
      started_ = program;
      start_args_ = args;
      seen_at_start_ = slurp(program);
      // The old installation is still there while the new program starts.
      staging_entries_at_start_ = listing(target_.preferred_staging);
      return result;
    };
  }
  // No staging folder or partial file stays behind.
  bool staging_empty() const { return !fs::exists(target_.preferred_staging) || fs::is_empty(target_.preferred_staging); }

  TempDir dir_;
  fs::path install_;
  InstallTarget target_;
  std::string before_;
  fs::path started_;
  std::vector<std::string> start_args_;
  std::string seen_at_start_;
  std::string staging_entries_at_start_;
  std::optional<HandoverRecord> record_at_start_, record_after_start_;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> identity_at_start_;
  // Set by a test to make the record impossible to rewrite at start.
  bool break_record_ = false;
  bool record_accepted_ = false;
  // When set, the start behaves like a new program that confirms itself.
  bool plays_new_program_ = false;
  std::optional<StagingRemovalWatch> watch_;
  fs::path checked_;
  std::string checked_content_, installed_at_check_;
};

TEST_F(UpdateInstall, SwapsStartsTheNewProgramThenRemovesTheOld) {
  const auto archive = make_tar_gz(good_layout("2.7.1"));
  plays_new_program_ = true;
  const auto installed = install_package(bytes_of(archive), target_, recording_check({}), recording_start({}));
  ASSERT_TRUE(installed) << installed.error();
  // Checked before the swap, where it was unpacked.
  EXPECT_EQ(checked_content_, "program 2.7.1");
  EXPECT_EQ(installed_at_check_, "program 2.7.0");
  // The checked program's grandparent carries the staging prefix, so it was checked inside a
  // staging folder before the swap.
  EXPECT_TRUE(has_name_prefix(checked_.parent_path().parent_path(), staging_prefix)) << checked_;
  EXPECT_EQ(started_, install_ / "skarvel");
  EXPECT_EQ(start_args_, (std::vector<std::string>{"--de", "42"}));
  EXPECT_EQ(seen_at_start_, "program 2.7.1");
  // The swapped-out installation, under "nova", still lies in staging while the new program
  // starts.
  EXPECT_NE(staging_entries_at_start_.find("nova/uninstall"), std::string::npos) << staging_entries_at_start_;
  ASSERT_TRUE(record_at_start_);
  EXPECT_EQ(record_at_start_->installation, install_);
  // Before the start, the record names the installation and the new folder's device and inode, but
  // no process yet.
  EXPECT_EQ((std::pair{record_at_start_->new_device, record_at_start_->new_inode}), identity_at_start_);
  EXPECT_FALSE(record_at_start_->pid);
  EXPECT_TRUE(record_accepted_);
  // After record_started, the record holds the pid the start reported (here this test process) and
  // that process's start ticks.
  ASSERT_TRUE(record_after_start_ && record_after_start_->pid);
  EXPECT_EQ(*record_after_start_->pid, ::getpid());
  EXPECT_EQ(record_after_start_->start_ticks, process_start_ticks(::getpid()));
  EXPECT_EQ(slurp(install_ / "resources/renderer/index.html"), "<html>2.7.1");
  EXPECT_EQ(mode_of(install_), 0755);  // the installation's mode, not the staging folder's
  // The preferred staging folder is created with mode 0700.
  EXPECT_EQ(mode_of(target_.preferred_staging), 0700);
  EXPECT_TRUE(staging_empty());
  // Confirmed and done: the clean-up never leaves the folder reading as a
  // hand-over recorded and unconfirmed, whenever it is cut short.
  ASSERT_TRUE(watch_);
  EXPECT_EQ(watch_->removed_while_undecided(), std::vector<std::string>{});
}

// The new program goes on only once the record names it (that is what lets
// a later start end it); a record that cannot be rewritten stops it there.
TEST_F(UpdateInstall, TheStartedProgramIsRefusedWhenTheRecordCannotNameIt) {
  // Rewriting the record fails, the start itself answers with an error, and the old program must
  // stay installed.
  break_record_ = true;
  const auto installed = install_package(bytes_of(make_tar_gz(good_layout("2.7.1"))), target_, recording_check({}),
                                         recording_start(std::unexpected(std::string("registro"))));
  EXPECT_FALSE(record_accepted_);
  ASSERT_FALSE(installed);
  EXPECT_EQ(slurp(install_ / "skarvel"), "program 2.7.0");
}

TEST_F(UpdateInstall, AnyFailureLeavesTheInstallationAsItWas) {
  const auto good = make_tar_gz(good_layout("2.7.1"));
  const struct {
    const char* what;
    std::string archive;
    std::expected<void, std::string> start;
    const char* error;
  } cases[] = {
      {"hostile archive", make_tar_gz({{"skarvel", 'f', "x", 0755}, {"../x", 'f', "x"}}), {}, "caminho com .."},
      {"no program", make_tar_gz({{"uninstall", 'f', "x", 0755}}), {}, "nao tem o programa skarvel"},
      {"program not executable", make_tar_gz({{"skarvel", 'f', "x", 0644}}), {}, "nao tem o programa skarvel"},
      {"new program does not start", good, std::unexpected(std::string("Exec format error")), "nao iniciou"},
      {"new program fails its start check", good, {}, "a versao nova nao inicia: saiu com o codigo 127"},
      {"expands past the cap", make_tar_gz({{"skarvel", 'f', std::string(1 << 20, '\0'), 0755}}), {},
       "se expande"},
  };
  // 256 KiB, so the 1 MiB program in the last case expands past the cap.
  target_.unpack_limits.max_bytes = 256 * 1024;
  for (const auto& c : cases) {
    // Cleared so that a start recorded in an earlier case cannot count for this one.
    started_.clear();
    // The only case whose start check answers with a failure; every other case's check passes.
    const bool check_fails = std::string_view(c.what) == "new program fails its start check";
    const auto check = recording_check(check_fails ? std::expected<void, std::string>(std::unexpected(std::string(
                                                         "saiu com o codigo 127")))
                                                   : std::expected<void, std::string>{});
    const auto installed = install_package(bytes_of(c.archive), target_, check, recording_start(c.start));
    ASSERT_FALSE(installed) << c.what;
    // A failed check must stop the install before any start.
    if (check_fails) {
      EXPECT_TRUE(started_.empty()) << "a version that fails its check was started";
    }
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.what << ": " << installed.error();
    EXPECT_EQ(slurp(install_ / "skarvel"), "program 2.7.0") << c.what;
    EXPECT_TRUE(staging_empty()) << c.what;
    // The installation tree under prefix matches the fixture's original names exactly, with
    // nothing added or left behind.
    EXPECT_EQ(listing(dir_ / "prefix"), "lib\nlib/skarvel\nlib/skarvel/resources\nlib/skarvel/resources/index.html\n"
                                        "lib/skarvel/skarvel\nlib/skarvel/uninstall\n")
        << c.what;
  }
}

TEST_F(UpdateInstall, AProgramRunFromItsBuildFolderIsNeverSwapped) {
  // Without installation_marker the folder is refused as not installed, before any check or start.
  fs::remove(install_ / installation_marker);
  const auto installed = install_package(bytes_of(make_tar_gz(good_layout("2.7.1"))), target_, recording_check({}), recording_start({}));
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("nao esta instalado"), std::string::npos) << installed.error();
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(slurp(install_ / "skarvel"), "program 2.7.0");
}

TEST_F(UpdateInstall, AnInstallationOfThePackageManagerIsLeftToIt) {
  // Writable here (tests run as root): only the package's own file tells.
  spit(install_ / package_manager_marker, "skarvel\n");
  const auto installed = install_package(bytes_of(make_tar_gz(good_layout("2.7.1"))), target_, recording_check({}), recording_start({}));
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("gerenciador de pacotes"), std::string::npos) << installed.error();
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(slurp(install_ / "skarvel"), "program 2.7.0");
  EXPECT_TRUE(staging_empty());
}

TEST_F(UpdateInstall, StagesBesideTheInstallationWhenThePreferredFolderCannotBeMade) {
  // A file in the way of the preferred folder (tests run as root, so no modes).
  fs::create_directories(dir_ / "home/.local/share/app");
  // A regular file where the staging folder should be, so that folder cannot be created.
  spit(target_.preferred_staging, "in the way");
  const auto installed = install_package(bytes_of(make_tar_gz(good_layout("2.7.1"))), target_, recording_check({}), recording_start({}));
  // The install still succeeds, staged beside the installation instead.
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(slurp(install_ / "skarvel"), "program 2.7.1");
  EXPECT_EQ(listing(dir_ / "prefix/lib").find(".skarvel-atualizacao"), std::string::npos);  // removed after
}
