#!/usr/bin/env python3
"""Draws the program's icons and splash pictures (PNG) into this folder.

    python3 make_images.py

Plain Python (zlib only): every picture is a few filled shapes, antialiased by 4x4 supersampling.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # supersampling per axis


class Canvas:
    def __init__(self, w, h, back=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(back) for _ in range(w * h)]

    def blend(self, x, y, color, cover):
        if cover <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        r, g, b, a = color
        a = a / 255.0 * min(cover, 1.0)
        d = self.px[y * self.w + x]
        da = d[3] / 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        for i, c in enumerate((r, g, b)):
            d[i] = (c * a + d[i] * da * (1 - a)) / oa
        d[3] = oa * 255.0

    def fill(self, inside, color, box=None):
        """Fills the points for which inside(x, y) holds (x, y in pixel units)."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        x0, y0 = max(0, int(x0) - 1), max(0, int(y0) - 1)
        x1, y1 = min(self.w, int(math.ceil(x1)) + 1), min(self.h, int(math.ceil(y1)) + 1)
        for y in range(y0, y1):
            for x in range(x0, x1):
                n = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            n += 1
                if n:
                    self.blend(x, y, color, n / (SS * SS))

    def circle(self, cx, cy, r, color, inner=0.0):
        self.fill(lambda x, y: inner * inner <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r, color,
                  (cx - r, cy - r, cx + r, cy + r))

    def rect(self, x0, y0, x1, y1, color, radius=0.0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius + 1e-9
        self.fill(inside, color, (x0, y0, x1, y1))

    def polygon(self, pts, color):
        def inside(x, y):
            c = False
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    c = not c
                j = i
            return c
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        self.fill(inside, color, (min(xs), min(ys), max(xs), max(ys)))

    def line(self, x0, y0, x1, y1, width, color):
        dx, dy = x1 - x0, y1 - y0
        ln = math.hypot(dx, dy) or 1.0

        def inside(x, y):
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (ln * ln)))
            return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2
        self.fill(inside, color, (min(x0, x1) - width, min(y0, y1) - width, max(x0, x1) + width, max(y0, y1) + width))

    def arc(self, cx, cy, r, width, a0, a1, color):
        def inside(x, y):
            d = math.hypot(x - cx, y - cy)
            if abs(d - r) > width / 2:
                return False
            a = math.degrees(math.atan2(-(y - cy), x - cx)) % 360
            return (a0 <= a <= a1) if a0 <= a1 else (a >= a0 or a <= a1)
        self.fill(inside, color, (cx - r - width, cy - r - width, cx + r + width, cy + r + width))

    def gradient(self, top, bottom, left_shift=None):
        for y in range(self.h):
            t = y / max(1, self.h - 1)
            for x in range(self.w):
                c = [top[i] + (bottom[i] - top[i]) * t for i in range(3)]
                if left_shift:
                    u = x / max(1, self.w - 1)
                    c = [c[i] + (left_shift[i] - c[i]) * (1 - u) * 0.35 for i in range(3)]
                self.px[y * self.w + x] = [c[0], c[1], c[2], 255.0]

    def save(self, name):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                raw.extend(max(0, min(255, int(round(v)))) for v in self.px[y * self.w + x])

        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(png)


BLUE = (30, 90, 168, 255)
LIGHT = (120, 170, 230, 255)
WHITE = (255, 255, 255, 255)
RED = (214, 40, 40, 255)
GREEN = (46, 140, 70, 255)
GREY = (120, 120, 120, 255)
DARK = (50, 55, 60, 255)
GOLD = (240, 190, 40, 255)


def dish(c, s, body, accent, x0=0, y0=0):
    """The program's mark: a satellite dish with its arm, scaled to s pixels."""
    k = s / 32.0
    c.circle(x0 + 15 * k, y0 + 15 * k, 12.5 * k, body)
    c.circle(x0 + 15 * k, y0 + 15 * k, 9.0 * k, (255, 255, 255, 90))
    c.line(x0 + 15 * k, y0 + 15 * k, x0 + 26 * k, y0 + 5 * k, 2.2 * k, accent)
    c.circle(x0 + 26 * k, y0 + 5 * k, 2.6 * k, accent)
    c.polygon([(x0 + 12 * k, y0 + 26 * k), (x0 + 18 * k, y0 + 26 * k), (x0 + 22 * k, y0 + 31 * k), (x0 + 8 * k, y0 + 31 * k)], body)


def xmas_hat(c, s):
    k = s / 32.0
    c.polygon([(4 * k, 12 * k), (18 * k, 2 * k), (14 * k, 14 * k)], RED)
    c.circle(18 * k, 2.5 * k, 2.2 * k, WHITE)
    c.rect(3 * k, 11 * k, 15 * k, 14.5 * k, WHITE, 1.5 * k)


def app_icon(name, body, accent, badge=None, xmas=False):
    c = Canvas(32, 32)
    dish(c, 32, body, accent)
    if badge == "record":
        c.circle(25, 25, 6.5, WHITE)
        c.circle(25, 25, 5.0, RED)
    elif badge == "offline":
        c.circle(25, 25, 6.5, WHITE)
        c.line(21.5, 21.5, 28.5, 28.5, 2.4, RED)
        c.line(28.5, 21.5, 21.5, 28.5, 2.4, RED)
    if xmas:
        xmas_hat(c, 32)
    c.save(name)


def tv(c, color=DARK, screen=LIGHT):
    c.rect(3, 6, 29, 24, color, 3)
    c.rect(5.5, 8.5, 26.5, 21.5, screen, 1.5)
    c.rect(12, 25, 20, 27.5, color, 1)
    c.rect(8, 27, 24, 29, color, 1)


def icon(name, draw):
    c = Canvas(32, 32)
    draw(c)
    c.save(name)


def splash(name, top, bottom, accent, dark_text):
    w, h = 480, 270
    c = Canvas(w, h)
    c.gradient(top, bottom, left_shift=accent)
    # orbit arcs and a satellite
    ink = (20, 30, 40, 70) if dark_text else (255, 255, 255, 60)
    c.arc(360, 330, 250, 3, 95, 175, ink)
    c.arc(360, 330, 200, 2, 100, 170, ink)
    c.rect(330, 40, 370, 56, (255, 255, 255, 210) if not dark_text else (40, 50, 60, 200), 2)
    c.rect(306, 44, 328, 52, (90, 140, 210, 230), 1)
    c.rect(372, 44, 394, 52, (90, 140, 210, 230), 1)
    # the dish, large, at the left
    dish(c, 150, (255, 255, 255, 235) if not dark_text else (30, 40, 55, 235), GOLD, 40, 60)
    c.save(name)


def main():
    app_icon("icon_128.png", BLUE, GOLD)
    app_icon("icon_129.png", BLUE, GOLD, badge="record")
    app_icon("icon_130.png", GREY, (200, 200, 200, 255), badge="offline")
    app_icon("icon_750.png", GREEN, GOLD, xmas=True)
    app_icon("icon_751.png", GREEN, GOLD, badge="record", xmas=True)
    app_icon("icon_752.png", GREY, (200, 200, 200, 255), badge="offline", xmas=True)

    def live(c):
        tv(c)
        c.polygon([(13, 11), (13, 19), (20, 15)], WHITE)
    icon("icon_574.png", live)
    icon("icon_246.png", live)

    def alert(c):
        c.circle(16, 16, 14, BLUE)
        c.rect(14.2, 13, 17.8, 24, WHITE, 1)
        c.circle(16, 9, 2.2, WHITE)
    icon("icon_520.png", alert)
    icon("icon_460.png", alert)

    def save(c):
        c.rect(4, 4, 28, 28, BLUE, 3)
        c.rect(9, 4, 23, 12, WHITE, 1)
        c.rect(18, 5.5, 21, 10.5, BLUE)
        c.rect(8, 17, 24, 28, (230, 236, 244, 255), 1)
    icon("icon_245.png", save)

    def mode(c):
        c.rect(3, 10, 29, 27, DARK, 3)
        c.circle(11, 18.5, 5, (200, 200, 200, 255))
        c.rect(19, 14, 26, 16, LIGHT)
        c.rect(19, 18, 26, 20, LIGHT)
        c.rect(19, 22, 26, 24, LIGHT)
        c.line(8, 10, 23, 3, 1.6, DARK)
    icon("icon_498.png", mode)

    def reboot(c):
        c.arc(16, 17, 10, 3.2, 120, 60, GREEN)
        c.line(16, 3, 16, 15, 3.2, GREEN)
    icon("icon_500.png", reboot)

    def record(c):
        c.circle(16, 16, 12, RED)
        c.circle(16, 16, 12, (255, 255, 255, 60), inner=10.5)
    icon("icon_247.png", record)

    def record_now(c):
        tv(c)
        c.circle(16, 15, 4.5, RED)
    icon("icon_248.png", record_now)

    def stop(c):
        c.rect(6, 6, 26, 26, DARK, 3)
    icon("icon_249.png", stop)

    def quit_(c):
        c.arc(16, 17, 10, 3.2, 125, 55, RED)
        c.line(16, 3, 16, 16, 3.2, RED)
    icon("icon_465.png", quit_)

    def heart(c, color):
        c.circle(11, 12, 6.5, color)
        c.circle(21, 12, 6.5, color)
        c.polygon([(4.8, 14.5), (27.2, 14.5), (16, 27)], color)
    icon("icon_586.png", lambda c: heart(c, (200, 60, 90, 255)))
    icon("icon_587.png", lambda c: heart(c, (240, 90, 120, 255)))

    c = Canvas(32, 32)
    dish(c, 32, WHITE, GOLD)
    c.save("bitmap_242.png")

    splash("splash_1.png", (24, 58, 110), (8, 22, 48), (60, 120, 200), False)
    splash("splash_2.png", (20, 90, 80), (6, 34, 30), (40, 150, 120), False)
    splash("splash_3.png", (236, 240, 246), (196, 210, 228), (255, 255, 255), True)
    splash("splash_4.png", (96, 34, 40), (34, 10, 14), (170, 60, 70), False)
    splash("splash_5.png", (248, 236, 204), (224, 196, 140), (255, 250, 235), True)
    splash("splash_6.png", (52, 40, 96), (16, 12, 36), (100, 80, 180), False)


if __name__ == "__main__":
    main()
