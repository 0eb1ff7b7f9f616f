"""Game payloads carrying planted position vectors, built bit by bit the way
the game packs them (fields least significant bit first): a game clock, the
header of a preceding vector, the position vector (x = C2, y = C1 and the
altitude C3, in hundredths) and the rotation behind it."""

import struct


def _put(bits, pos, value, width):
    for i in range(width):
        if (value >> i) & 1:
            bits[(pos + i) // 8] |= 1 << ((pos + i) % 8)


def position_payload(clock, x, y, alt, yaw_raw=16384, width=20):
    """One payload: `clock` (seconds, 0.01..250), the position x, y, alt (the
    page's units, hundredths in the packet) and a rotation whose second part
    is yaw_raw / 65536 of a turn."""
    out = bytearray(24)
    _put(out, 3, struct.unpack("<I", struct.pack("<f", clock))[0], 32)
    _put(out, 35, 64 + 1, 7)                # preceding vector, k = 1
    _put(out, 45, 64 + width, 7)            # the position vector's header
    for i, value in enumerate((round(y * 100), round(x * 100), round(alt * 100))):
        _put(out, 52 + width * i, value & ((1 << width) - 1), width)
    q = 52 + 3 * width
    _put(out, q + 1, 1, 1)
    _put(out, q + 2, yaw_raw, 16)
    return bytes(out)


def player_stream(count, interval_ms, x, y, alt, first_clock=10.0):
    """`count` payloads of one standing player whose game clock advances with
    the sending interval, so their phase against the wall clock stays put."""
    return [position_payload(first_clock + i * interval_ms / 1000.0, x, y, alt) for i in range(count)]
