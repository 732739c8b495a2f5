#pragma once
// The program's icon, drawn in code (the picture of dist/'s scalable icon) so that it is
// crisp at every size without an image plugin.
#include <QIcon>
#include <QPixmap>

QPixmap ProgramIconPixmap(int size, qreal devicePixelRatio = 1.0);
QIcon ProgramIcon();
