// ::SetCursor lends its shape to the widget under the pointer; the next call gives it back there,
// wherever the pointer has gone meanwhile, and the arrow leaves every widget its own cursor.
#include <gtest/gtest.h>

#include <QtGui/QCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "Icon.h"

namespace {
void PointAt(QWidget& w) { QCursor::setPos(w.mapToGlobal(QPoint(w.width() / 2, w.height() / 2))); }
}  // namespace

TEST(Cursor, TheShapeGoesBackToTheWidgetThatGotIt)
{
    QWidget top;
    top.setGeometry(50, 50, 400, 200);
    QWidget plain(&top), edit(&top);
    plain.setGeometry(0, 0, 200, 200);
    edit.setGeometry(200, 0, 200, 200);
    edit.setCursor(Qt::IBeamCursor);
    top.show();
    QApplication::processEvents();
    const HCURSOR wait = LoadCursor(nullptr, MAKEINTRESOURCE(32514));
    const HCURSOR arrow = LoadCursor(nullptr, MAKEINTRESOURCE(32512));
    struct Case {
        const char* what;
        QWidget* busyOver;  // where the pointer is when the wait shape is set
        QWidget* idleOver;  // where it is when the arrow comes
    } cases[] = {{"pointer stays", &plain, &plain},
                 {"pointer moved on", &plain, &edit},
                 {"over a widget with its own cursor", &edit, &plain}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PointAt(*c.busyOver);
        ASSERT_EQ(QApplication::widgetAt(QCursor::pos()), c.busyOver);
        ::SetCursor(wait);
        EXPECT_EQ(c.busyOver->cursor().shape(), Qt::WaitCursor);
        PointAt(*c.idleOver);
        ::SetCursor(arrow);
        EXPECT_FALSE(plain.testAttribute(Qt::WA_SetCursor)) << "the plain widget keeps a shape";
        EXPECT_EQ(edit.cursor().shape(), Qt::IBeamCursor);
    }
    // Two raises in a row: the second gives the first back before it lends again.
    PointAt(plain);
    ::SetCursor(wait);
    PointAt(edit);
    ::SetCursor(wait);
    EXPECT_FALSE(plain.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(edit.cursor().shape(), Qt::WaitCursor);
    ::SetCursor(arrow);
    EXPECT_EQ(edit.cursor().shape(), Qt::IBeamCursor);
}
