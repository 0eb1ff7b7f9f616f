#pragma once
// The domain lines signed ahead of a policy's payload text. The policy
// service and the fallback file use different lines, so a reply of one can
// never pass as the other. The maker's service signs with the same lines.

#include <string_view>

inline constexpr std::string_view policy_api_prefix = "skarvel-politica\n";
inline constexpr std::string_view policy_file_prefix = "skarvel-politica-arquivo\n";

static_assert(policy_api_prefix.size() == 17);
static_assert(policy_file_prefix.size() == 25);
