#pragma once
// The launcher on the real system: files, /proc, the per-user locks and the
// start of the main program.

// Holds the watcher lock for the life of the process (and ends at once when
// another launcher holds it or it cannot be had), chooses the main program
// beside its own executable, then makes a pass every two seconds until a
// pass ends the watch. Every way out returns normally.
void run_launcher();
