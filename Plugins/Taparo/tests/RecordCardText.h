#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

// A record card's channel and title lines are the top third of the card, its left half: how many
// of their pixels differ from the card's own colour, and how many must at least for text to show.
struct CardTextPixels {
    int differing = 0;
    int needed = 0;
};

inline CardTextPixels CountCardText(const QImage& shot, QPoint origin, int width, int height, double scale)
{
    const QRect text(QPoint(origin.x() + 4, origin.y() + 2) * scale, QSize(width / 2, height / 3) * scale);
    const QRgb card = shot.pixel(QPoint(origin.x() + width - 12, origin.y() + height / 6) * scale);
    CardTextPixels r;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x) r.differing += shot.pixel(x, y) != card;
    r.needed = text.width() * text.height() / 20;
    return r;
}
