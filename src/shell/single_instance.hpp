#pragma once
// Who runs as the single instance. The program's own lock decides, asked
// before the application registers on the session bus: each start may have
// reached a bus of its own (none set, a bus per session tool), and a bus
// name held by a program that is not the instance must not end the one that
// is. The bus decides only where the program cannot tell.

namespace shell {

enum class InstanceRole {
  primary,      // this start is the instance, whoever owns the name on the bus
  handed_over,  // another instance runs and was asked to show itself: this start ends with 0
  unknown,      // the program cannot tell: the bus's name decides
};

// Whether the application keeps its registration on the bus; otherwise it
// runs without a name there (GLib's non-unique application). A registration
// that found another owner of the name forwards this start to it and ends
// it, which only an instance the program cannot tell about may do.
constexpr bool keep_bus_registration(InstanceRole role, bool registered, bool name_owned_elsewhere) {
  if (!registered) return false;
  return role != InstanceRole::primary || !name_owned_elsewhere;
}

}  // namespace shell
