// Qt's side of icons and cursors.
#pragma once

#include <QCursor>
#include <QIcon>

#include "Icon.h"

// The icon behind a handle; a null icon for NULL or an unknown handle.
QIcon IconOf(HICON hIcon);
// The cursor shape behind a handle; Qt::ArrowCursor for NULL or an unknown handle.
Qt::CursorShape CursorShapeOf(HCURSOR hCursor);
