#pragma once
// Watches a staging folder's removal as it happens (inotify on the folder
// itself), to tell whether it was ever left in a state that says something
// else than what was decided: an entry removed while the folder still had
// its staging name and its record.

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

class StagingRemovalWatch {
 public:
  explicit StagingRemovalWatch(const std::filesystem::path& folder)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, folder.c_str(), IN_DELETE | IN_MOVE_SELF);
  }
  ~StagingRemovalWatch() { ::close(fd_); }
  StagingRemovalWatch(const StagingRemovalWatch&) = delete;
  StagingRemovalWatch& operator=(const StagingRemovalWatch&) = delete;

  // The entries removed while the folder still held its record under its
  // staging name, other than the record itself; empty when the removal
  // began by renaming the folder away or by removing the record.
  std::vector<std::string> removed_while_undecided() {
    std::vector<std::string> early;
    bool decided = false;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        if (event->mask & IN_MOVE_SELF) decided = true;
        if (!(event->mask & IN_DELETE) || decided) continue;
        const std::string name = event->len ? event->name : "";
        if (name == "troca.json") decided = true;
        else early.push_back(name);
      }
    }
    return early;
  }

 private:
  int fd_;
};
