#pragma once
// The toolbar's pictures, drawn at whatever size and scale they are shown, so they stay
// crisp on any screen.
#include <QIcon>

enum class EToolPicture { StartStop, Up, Down, Menu, Animal, Speed };

QIcon ToolIcon(EToolPicture picture);
