#pragma once
// The system's version as the program reports it: the kernel's.

#include <string>
#include <string_view>

// The first three numbers of a kernel release text such as
// "6.1.0-18-amd64"; missing numbers are 0.
std::string os_version_from_release(std::string_view release);

// The running kernel's, such as "6.1.0".
std::string os_version();
