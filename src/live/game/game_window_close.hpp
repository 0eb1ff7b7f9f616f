#pragma once
// Asking the game to close its window, as the window's close button does.

namespace live {

// When the game runs and has a main window, sends that window the
// WM_DELETE_WINDOW request (Wine turns it into the game's own close); nothing
// otherwise.
void close_game_window();

}  // namespace live
