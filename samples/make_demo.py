#!/usr/bin/env python3
"""Makes the project's sample tape: demo.k7, a K7 image of nine blocks (a 5-byte
block ending in 0xFE, a 1-byte block, then seven 256-byte blocks of text and
pseudo-random bytes). Its recording demo.wav is bobinalix's own K7-to-WAV output:

    printf 'set 600 %s\\nradio 731\\nclick 1\\nclick 2\\n' "$PWD/demo.k7" | ../build/bin/dialog_driver

Enough data bits of both kinds that magnetrix finds the two bit periods too."""
import random

r = random.Random(1984)
text = b"BOBINALIX - cassette de demonstration, faite par le projet lui-meme. " * 4
blocks = [bytes([0x44, 0x45, 0x4D, 0x4F, 0xFE]), bytes([0x07])]
payload = text + bytes(r.randrange(256) for _ in range(1792 - len(text)))
for i in range(0, len(payload), 256):
    blocks.append(payload[i:i + 256])
with open("demo.k7", "wb") as out:
    for block in blocks:
        out.write(bytes([len(block) % 256]) + block)
