// What the live window reads from the sizes the window manager gives it during a drag, replayed
// from sizes seen on an X server with openbox: the window answers each by the axis read, the
// picture's 16:9 kept inside a 5-pixel border, and the window manager takes every answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LiveOutsideSizes.h"

namespace {

// The window's answer to a size along an axis.
QSize Fit(const QSize& now, CLiveOutsideSizes::Axis axis)
{
    if (axis == CLiveOutsideSizes::Axis::Width) return QSize(now.width(), (now.width() - 10) * 9 / 16 + 10);
    return QSize((now.height() - 10) * 16 / 9 + 10, now.height());
}

struct Given {
    QSize size;
    bool step;  // the window manager announced a step of its drag
};

// Plays the sizes to a window at `start` (its own size) as the program does; the window's size
// after each.
std::vector<QSize> Replay(const QSize& start, const std::vector<Given>& given)
{
    CLiveOutsideSizes sizes;
    sizes.NoteOwn(start, false);
    QSize window = start;
    std::vector<QSize> after;
    for (const Given& g : given) {
        if (!sizes.IsOwn(g.size)) {
            sizes.Read(g.size, window, g.step);
            window = Fit(g.size, sizes.Pulled());
            sizes.NoteOwn(window, true);
            sizes.NoteAnswerTaken();
        }
        after.push_back(window);
    }
    return after;
}

std::string Text(const std::vector<QSize>& sizes)
{
    std::string text;
    for (const QSize& s : sizes)
        text += (text.empty() ? "" : " ") + std::to_string(s.width()) + "x" + std::to_string(s.height());
    return text;
}

}  // namespace

// A drag along one axis: each step pulls that axis, also when the window manager's step before
// carried the window's answer in the other axis (a busy machine) and the next step has that axis
// back where the drag began; the release gives the last step again.
TEST(LiveOutsideSizes, ADragStepKeepsItsAxisWhenTheStepBeforeCarriedTheAnswer)
{
    const struct {
        const char* what;
        QSize start;
        std::vector<Given> given;
        std::string want;
    } cases[] = {
        {"down, every step at the drag's width",
         {480, 274},
         {{{480, 298}, true}, {{480, 322}, true}, {{480, 346}, true}, {{480, 370}, true}, {{480, 370}, false}},
         "522x298 564x322 607x346 650x370 650x370"},
        {"down, the third step at the answer's width (seen on a busy machine)",
         {480, 274},
         {{{480, 298}, true},
          {{480, 322}, true},
          {{564, 346}, true},
          {{480, 370}, true},
          {{480, 394}, true},
          {{480, 394}, false}},
         "522x298 564x322 607x346 650x370 692x394 692x394"},
        {"out, the second step at the answer's height",
         {480, 274},
         {{{540, 274}, true}, {{600, 308}, true}, {{660, 274}, true}, {{660, 274}, false}},
         "540x308 600x341 660x375 660x375"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Text(Replay(c.start, c.given)), c.want);
    }
}
