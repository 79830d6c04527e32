# Writes the raw RGBA pixels of toolbar_16x15.png (four 16x15 images: play, record, stop, list)
# to stdout; see README for the ffmpeg line that encodes them.
import sys

W, H = 64, 15
px = [[(0, 0, 0, 0)] * W for _ in range(H)]


def put(x, y, c):
    px[y][x] = c


for y in range(H):
    for x in range(W):
        # play: a green triangle with a darker edge
        if 4 <= x <= 12 and abs(y - 7) <= (12 - x) * 0.7:
            edge = abs(y - 7) > (12 - x) * 0.7 - 1 or x == 4
            put(x, y, (29, 107, 45, 255) if edge else (52, 168, 83, 255))
        # record: a red disc
        d = ((x - 24) ** 2 + (y - 7) ** 2) ** 0.5
        if d <= 5.0:
            put(x, y, (158, 36, 36, 255) if d > 4.0 else (224, 62, 62, 255))
        # stop: a slate square
        if 36 <= x <= 44 and 3 <= y <= 11:
            edge = x in (36, 44) or y in (3, 11)
            put(x, y, (47, 59, 72, 255) if edge else (84, 101, 120, 255))
        # list: a blue card with white lines
        if 50 <= x <= 61 and 2 <= y <= 12:
            edge = x in (50, 61) or y in (2, 12)
            line = y in (5, 8) and 52 <= x <= (59 if y == 5 else 57)
            put(x, y, (30, 85, 149, 255) if edge else (255, 255, 255, 255) if line else (47, 123, 214, 255))

sys.stdout.buffer.write(bytes(v for row in px for p in row for v in p))
