#pragma once
// The helper's two sends on its one UDP socket, connected once to the main
// program's port on 127.0.0.1. Nothing is ever read back: a failed send (no
// receiver, a refused datagram) loses that datagram and nothing else.

#include "common/helper_datagram.hpp"

#include <span>
#include <string_view>

// Sends one status text (token, kind 1, the text).
void send_status_text(const HelperToken& token, int socket, std::string_view text);

// Sends one captured game payload through the reusable buffer; an empty
// payload or one above 65,535 bytes sends nothing.
void forward_game_payload(PayloadDatagram& buffer, int socket, std::span<const std::uint8_t> payload);
