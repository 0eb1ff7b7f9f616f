// zor-start: started at log-on for players who open the program with the
// game. Every two seconds it reads that option and looks for the game; when
// the game appears and the program does not run, it starts the program beside
// itself with --com-jogo. It ends when the option is off or the program is
// gone. No window, no output, no files; every way it ends has exit code 0.

#include <exception>

#include "launcher/launcher_system.hpp"

int main() {
  try {
    run_launcher();
  } catch (...) {
    // Nothing to tell anyone: the launcher has no output, and a failed
    // watch simply ends until the next log-on or switch of the option.
  }
  return 0;
}
