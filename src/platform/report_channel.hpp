#pragma once
// A private line from a started program back to the one that started it: a
// connected socket pair whose one end only that program inherits. What
// arrives on it can come from nobody else, unlike anything in a shared place
// such as a lock or a file.

#include <chrono>
#include <expected>

struct ReportChannel {
  int keep = -1;  // ours: read the report here
  int give = -1;  // the started program's; close ours once it is started
};

// Both ends close-on-exec; the errno of the failure.
std::expected<ReportChannel, int> make_report_channel();

enum class ReportNews { Nothing, Reported, Closed };

// Waits up to the time for the report on our end: Reported when it came,
// Closed when the other end went without it (every copy closed).
ReportNews wait_report(int fd, std::chrono::milliseconds ms);

// Sends the report on a given end; false when nobody reads it any more.
// Never raises SIGPIPE.
bool send_report(int fd);

// The other way: the starting program tells the started one that it may go
// on (it has recorded what it started). Never raises SIGPIPE.
bool send_go_ahead(int fd);

// Waits up to the time for the go-ahead on the given end: Reported when it
// came, Closed when the starter went without sending it, Nothing on time out.
ReportNews wait_go_ahead(int fd, std::chrono::milliseconds ms);
